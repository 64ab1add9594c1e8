// The TUN alias reader: any configuration text names an interface.
#include "engine/engine_config.h"
#include "fuzz_input.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::require(!tunAliasFromConfig(fuzz::text(data, size)).trimmed().isEmpty(), "an alias is never blank");
    return 0;
}
