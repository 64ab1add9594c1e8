// The configuration reader: any text either fails to parse or reads to a value
// that writes and reads back to the same text.
#include "config/config_json.h"
#include "fuzz_input.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<Json> value = parseConfigJson(input);
    if (!value)
        return 0;
    const std::string written = writeConfigJson(*value);
    const std::optional<Json> again = parseConfigJson(written);
    fuzz::require(again.has_value(), "written configuration reads back");
    fuzz::require(writeConfigJson(*again) == written, "written configuration is stable");
    return 0;
}
