// The version text and the build-number text (the input's first line and the rest).
#include "fuzz_input.h"
#include "version/app_version.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [version, build] = fuzz::splitFirstLine(fuzz::bytes(data, size));
    const std::optional<AppVersion> parsed = AppVersion::tryParse(QString::fromUtf8(version), QString::fromUtf8(build));
    if (!parsed)
        return 0;
    // What is shown reads back to the same version.
    const std::optional<AppVersion> again = AppVersion::tryParse(parsed->display(), QString());
    fuzz::require(again && *again == *parsed && again->build == parsed->build, "the display form reads back");
    return 0;
}
