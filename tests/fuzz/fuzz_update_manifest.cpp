// The update manifest as the update check reads it: the body by its
// Content-Type (the input's first line), then the record and its display forms.
#include "api/api_envelope.h"
#include "fuzz_input.h"
#include "version/app_update_info.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [contentType, body] = fuzz::splitFirstLine(fuzz::bytes(data, size));
    const std::optional<Json> manifest = parseHttpJsonBody(contentType, body);
    if (!manifest)
        return 0;
    const AppUpdateInfo info = AppUpdateInfo::fromJson(*manifest);
    info.displayVersion();
    info.displaySize();
    info.offersUpdateOver(AppVersion{1, 0, 0, 1});
    info.isNewerThan(AppVersion{});
    return 0;
}
