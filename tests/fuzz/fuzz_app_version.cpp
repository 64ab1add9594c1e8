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
    // The version's parts read back to the same version; so does what is shown,
    // unless the build number is negative (a build-number text may give one).
    const std::optional<AppVersion> again = AppVersion::tryParse(parsed->versionName(), QString::number(parsed->build));
    fuzz::require(again && *again == *parsed, "the version's parts read back");
    if (parsed->build >= 0) {
        const std::optional<AppVersion> shown = AppVersion::tryParse(parsed->display(), QString());
        fuzz::require(shown && *shown == *parsed, "the display form reads back");
    }
    return 0;
}
