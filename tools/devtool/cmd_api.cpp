// devtool subcommands of the service client's pure functions.
#include "devtool.h"

#include "api/api_envelope.h"
#include "api/api_helpers.h"
#include "api/app_profile.h"
#include "api/endpoint_answers.h"
#include "api/tariff_plan.h"
#include "platform/failure.h"
#include "version/app_update_info.h"

namespace lumora::devtool {
namespace {

// A JSON argument given either as a JSON value or as text holding JSON.
Json jsonArg(const Json& args, const char* name)
{
    // A string counts as JSON text and gets parsed, so "{\"a\":1}" and {"a":1} give the same
    // result. To pass a JSON string as the value itself, it has to be quoted again inside the
    // text.
    const Json& value = anyArg(args, name);
    if (!value.is_string())
        return value;
    // With exceptions switched off, parse marks bad text as discarded, which lets the error below
    // name the argument at fault.
    Json parsed = Json::parse(value.get<std::string>(), nullptr, false);
    if (parsed.is_discarded())
        throw BadArgument(std::string("argument \"") + name + "\" is not JSON");
    return parsed;
}

// A LumoraApiException is an expected outcome here: its message becomes the "error" member of a
// normal result, so the process still exits with 0. Only unusable arguments end as BadArgument.
Json envelope(const Json& args)
{
    const long long status = intArg(args, "status");
    const QByteArray contentType = stringArg(args, "contentType").toLatin1();
    // The body travels as Base64 because a JSON string cannot carry arbitrary bytes, and malformed
    // bodies must be testable too.
    const QByteArray body = QByteArray::fromBase64(stringArg(args, "bodyBase64").toLatin1());
    try {
        return {{"object", decodeApiAnswer(static_cast<int>(status), contentType, body)}};
    } catch (const LumoraApiException& e) {
        return {{"error", toJson(e.message)}};
    }
}

Json profile(const Json& args)
{
    const Json json = jsonArg(args, "json");
    // Unlike a BadArgument, this error is returned as the command's result, in the same form as
    // the parse failures caught below.
    if (!json.is_object())
        return {{"error", "profile must be a JSON object"}};
    try {
        const AppProfile p = AppProfile::fromJson(json);
        // subscriptionUntil is optional; when it is not set the member is still present, holding
        // JSON null.
        return {{"accessActive", p.accessActive},
                {"trialUsed", p.trialUsed},
                {"hasVpnConfig", p.hasVpnConfig},
                {"appCodeLinked", p.appCodeLinked},
                {"subscriptionUntil", p.subscriptionUntil ? Json(p.subscriptionUntil->toStdString()) : Json()}};
    } catch (const std::exception& e) {
        return {{"error", toJson(failureText(e))}};
    }
}

Json tariffs(const Json& args)
{
    const Json answer = jsonArg(args, "answer");
    Json list = Json::array();
    // An answer that is not an object, such as a list or null, is replaced by an empty object, so
    // tariffsFromAnswer is handed an object in every case.
    for (const TariffPlan& plan : tariffsFromAnswer(answer.is_object() ? answer : Json::object())) {
        list.push_back({{"id", toJson(plan.id)},
                        {"title", toJson(plan.title)},
                        {"days", plan.days},
                        {"priceRub", plan.priceRub},
                        {"badge", toJson(plan.badge)},
                        {"priceLabel", toJson(plan.priceLabel())}});
    }
    return list;
}

Json vpnConfigValue(const Json& args)
{
    const Json answer = jsonArg(args, "answer");
    return {{"value", toJson(vpnConfigValueFromAnswer(answer.is_object() ? answer : Json::object()))}};
}

Json appCode(const Json& args) { return {{"code", toJson(normalizeAppCode(stringArg(args, "code")))}}; }

Json shortDate(const Json& args)
{
    const Json& iso = anyArg(args, "iso");
    // The type is checked here because stringArg rejects null, while null is a valid input: it
    // reaches shortDateFromIso as nullopt, which stays distinct from an empty string.
    if (!iso.is_null() && !iso.is_string())
        throw BadArgument("argument \"iso\" must be a string or null");
    const std::optional<QString> text = iso.is_null() ? std::nullopt : std::optional<QString>(stringArg(args, "iso"));
    return {{"text", toJson(shortDateFromIso(text))}};
}

Json asIntCommand(const Json& args)
{
    // Leaving out "fallback" means 0, but a fallback that is given must be an integer; null is
    // refused.
    const qint64 fallback = args.contains("fallback") ? intArg(args, "fallback") : 0;
    return {{"value", asInt(anyArg(args, "value"), fallback)}};
}

Json updateInfo(const Json& args)
{
    const Json manifest = jsonArg(args, "manifest");
    if (!manifest.is_object())
        throw BadArgument("argument \"manifest\" must be a JSON object");
    const AppUpdateInfo info = AppUpdateInfo::fromJson(manifest);
    // The installed build may be an integer or a string: 17 becomes "17". A missing or null build
    // gives a null QString, and any other type throws.
    const QString installedBuild = args.contains("installedBuild") && anyArg(args, "installedBuild").is_number_integer()
        ? QString::number(intArg(args, "installedBuild"))
        : optionalStringArg(args, "installedBuild");
    // An installed version that tryParse does not accept is no error; isNewer is then worked out
    // against a default AppVersion.
    const AppVersion installed =
        AppVersion::tryParse(optionalStringArg(args, "installedVersion"), installedBuild).value_or(AppVersion{});
    Json notes = Json::array();
    for (const QString& note : info.notes)
        notes.push_back(toJson(note));
    return {{"version", toJson(info.version)},
            {"build", info.build},
            {"downloadUrl", toJson(info.downloadUrl)},
            {"sha256", toJson(info.sha256)},
            {"sizeBytes", info.sizeBytes},
            {"notes", notes},
            {"displayVersion", toJson(info.displayVersion())},
            {"displaySize", toJson(info.displaySize())},
            {"isNewer", info.isNewerThan(installed)}};
}

} // namespace

// Each line defines a static Registrar whose constructor adds the function to the registry during
// static initialisation. The variable's name is built from __LINE__, so two registrations must not
// share a source line.
LUMORA_DEVTOOL_COMMAND("envelope", envelope);
LUMORA_DEVTOOL_COMMAND("profile", profile);
LUMORA_DEVTOOL_COMMAND("tariffs", tariffs);
LUMORA_DEVTOOL_COMMAND("vpn-config-value", vpnConfigValue);
LUMORA_DEVTOOL_COMMAND("app-code", appCode);
LUMORA_DEVTOOL_COMMAND("short-date", shortDate);
LUMORA_DEVTOOL_COMMAND("as-int", asIntCommand);
LUMORA_DEVTOOL_COMMAND("update-info", updateInfo);

} // namespace lumora::devtool
