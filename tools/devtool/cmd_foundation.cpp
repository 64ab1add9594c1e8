// Subcommands for logging, versions, stage texts and the device identifier.
#include "devtool.h"

#include "app/connection_stage_timing.h"
#include "app/status_texts.h"
#include "device/device_id.h"
#include "logging/safe_log_sanitizer.h"
#include "version/app_version.h"

namespace lumora::devtool {
namespace {

Json redact(const Json& args) { return {{"text", toJson(SafeLogSanitizer::redact(stringArg(args, "text")))}}; }

Json versionParse(const Json& args)
{
    // "build" must be present even when there is none, in which case it is null and buildText
    // stays a null QString. The integer 17 and the string "17" lead to the same text.
    const Json& build = anyArg(args, "build");
    QString buildText;
    if (build.is_string())
        buildText = QString::fromStdString(build.get<std::string>());
    else if (build.is_number_integer())
        buildText = QString::number(build.get<long long>());
    else if (!build.is_null())
        throw BadArgument("argument \"build\" must be a string, an integer or null");
    const auto v = AppVersion::tryParse(stringArg(args, "version"), buildText);
    // A version that cannot be parsed is a valid outcome: the command prints null and exits with
    // 0, while arguments of the wrong type throw.
    if (!v)
        return nullptr;
    return {{"major", v->major}, {"minor", v->minor}, {"patch", v->patch}, {"build", v->build}};
}

Json stageValue(const Json& args)
{
    const long long us = intArg(args, "microseconds");
    if (us < 0)
        throw BadArgument("argument \"microseconds\" must not be negative");
    // The stage name is left empty because only the formatted duration from value() is returned.
    return {{"value", toJson(ConnectionStageTiming{QString(), std::chrono::microseconds(us)}.value())}};
}

Json lastError(const Json& args) { return {{"text", toJson(diagnosticLastError(stringArg(args, "text")))}}; }

Json deviceIdFromGuid(const Json& args)
{
    const auto id = deviceIdFromMachineGuid(stringArg(args, "guid"));
    // A GUID that yields no identifier gives a null "id", not an error.
    return {{"id", id ? toJson(*id) : Json(nullptr)}};
}

Json deviceIdUsable(const Json& args) { return {{"usable", isUsableWindowsDeviceId(stringArg(args, "id"))}}; }

Json regValue(const Json& args)
{
    // The output of reg is passed in as text, so the parsing can be tried without touching a
    // registry.
    return {{"value", toJson(registryValueFromRegOutput(stringArg(args, "output"), stringArg(args, "name")))}};
}

} // namespace

LUMORA_DEVTOOL_COMMAND("redact", redact);
LUMORA_DEVTOOL_COMMAND("version-parse", versionParse);
LUMORA_DEVTOOL_COMMAND("stage-value", stageValue);
LUMORA_DEVTOOL_COMMAND("last-error", lastError);
LUMORA_DEVTOOL_COMMAND("device-id-from-guid", deviceIdFromGuid);
LUMORA_DEVTOOL_COMMAND("device-id-usable", deviceIdUsable);
LUMORA_DEVTOOL_COMMAND("reg-value", regValue);

} // namespace lumora::devtool
