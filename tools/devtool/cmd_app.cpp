// Subcommands for the controller's pure texts: the diagnostics report.
#include "devtool.h"

#include "app/diagnostics_report.h"
#include "app/home_fields.h"

#include <QDateTime>

namespace lumora::devtool {
namespace {

// The name serves only the error message, so that a caller who sends many fields learns which one
// has the wrong type.
QString text(const Json& value, const std::string& name)
{
    if (!value.is_string())
        throw BadArgument("field \"" + name + "\" must be a string");
    return QString::fromStdString(value.get<std::string>());
}

// There is no coercion: 0, 1 and "true" are refused like any other value that is not a boolean.
bool flag(const Json& value, const std::string& name)
{
    if (!value.is_boolean())
        throw BadArgument("field \"" + name + "\" must be a boolean");
    return value.get<bool>();
}

// Home-state fields by their names; absent fields keep their initial values.
HomeFields fieldsFrom(const Json& json)
{
    if (!json.is_object())
        throw BadArgument("argument \"fields\" must be an object");
    HomeFields f;
    // Pairs of JSON name and pointer to member let one loop fill all the boolean fields. A further
    // bool field needs only a row here; the same holds for the QString table below.
    const std::pair<const char*, bool HomeFields::*> flags[] = {
        {"busy", &HomeFields::busy},
        {"accessActive", &HomeFields::accessActive},
        {"appCodeLinked", &HomeFields::appCodeLinked},
        {"trialUsed", &HomeFields::trialUsed},
        {"hasVpnConfig", &HomeFields::hasVpnConfig},
        {"connected", &HomeFields::connected},
        {"connecting", &HomeFields::connecting},
        {"trafficVerified", &HomeFields::trafficVerified},
        {"updateAvailable", &HomeFields::updateAvailable},
        {"updateCheckStarted", &HomeFields::updateCheckStarted},
        {"diagnosticsUnlocked", &HomeFields::diagnosticsUnlocked},
        {"cancelRequested", &HomeFields::cancelRequested},
    };
    const std::pair<const char*, QString HomeFields::*> texts[] = {
        {"deviceId", &HomeFields::deviceId},
        {"authToken", &HomeFields::authToken},
        {"vpnSubscriptionUrl", &HomeFields::vpnSubscriptionUrl},
        {"accessUntil", &HomeFields::accessUntil},
        {"connectionDuration", &HomeFields::connectionDuration},
        {"vpnStatus", &HomeFields::vpnStatus},
        {"connectionStageText", &HomeFields::connectionStageText},
        {"lastError", &HomeFields::lastError},
        {"trafficCheckText", &HomeFields::trafficCheckText},
        {"ipBeforeVpn", &HomeFields::ipBeforeVpn},
        {"ipAfterVpn", &HomeFields::ipAfterVpn},
        {"selectedServerCode", &HomeFields::selectedServerCode},
        {"lastConnectedServer", &HomeFields::lastConnectedServer},
        {"lastSuccessfulNodeTag", &HomeFields::lastSuccessfulNodeTag},
        {"singBoxVersion", &HomeFields::singBoxVersion},
        {"apiStatus", &HomeFields::apiStatus},
        {"adminRightsText", &HomeFields::adminRightsText},
    };
    // The loop walks the members that were sent, not the fields that exist, which is why fields
    // left out keep the values f was built with. For {"connected": true} the flags loop finds the
    // "connected" row and sets f.connected; no other field is touched.
    for (const auto& [name, value] : json.items()) {
        // Set by whichever branch takes the name; if it is still false at the end of the pass,
        // nothing recognised the field.
        bool known = false;
        for (const auto& [fieldName, member] : flags)
            if (name == fieldName) {
                f.*member = flag(value, name);
                known = true;
            }
        for (const auto& [fieldName, member] : texts)
            if (name == fieldName) {
                f.*member = text(value, name);
                known = true;
            }
        // These two stay out of the tables because their types differ: versionTapCount is read as
        // an int, connectAttempt as a qint64.
        if (name == "versionTapCount" || name == "connectAttempt") {
            if (!value.is_number_integer())
                throw BadArgument("field \"" + name + "\" must be an integer");
            if (name == "versionTapCount")
                f.versionTapCount = value.get<int>();
            else
                f.connectAttempt = value.get<qint64>();
            known = true;
        }
        if (name == "appVersion") {
            // "1.4.2+17", or "" for a version not read yet.
            const QString version = text(value, name);
            // The build is part of the text here, so tryParse gets an empty build argument. Text
            // it cannot read gives the same default AppVersion as "", without an error.
            f.appVersion = version.isEmpty() ? AppVersion{} : AppVersion::tryParse(version, QString()).value_or(AppVersion{});
            known = true;
        }
        if (name == "stageTimings") {
            // Timings are appended in the order of the list, so the caller decides the order of
            // the stages in the report's input.
            if (!value.is_array())
                throw BadArgument("field \"stageTimings\" must be a list of {stage, microseconds}");
            for (const Json& entry : value) {
                // The order of these tests matters: operator[] on a const JSON value requires an
                // object that has the key, so both are established before "microseconds" is looked
                // at.
                if (!entry.is_object() || !entry.contains("stage") || !entry.contains("microseconds") ||
                    !entry["microseconds"].is_number_integer())
                    throw BadArgument("field \"stageTimings\" must be a list of {stage, microseconds}");
                // The type of "stage" is not covered by the check above; text() throws if it is
                // not a string.
                f.stageTimings.append(ConnectionStageTiming{text(entry["stage"], "stage"),
                                                            std::chrono::microseconds(entry["microseconds"].get<long long>())});
            }
            known = true;
        }
        // Refusing unknown names keeps a misspelt field from passing unnoticed and yielding a
        // report built on the initial value.
        if (!known)
            throw BadArgument("unknown home-state field \"" + name + "\"");
    }
    return f;
}

// A missing list and an empty list differ: without "serverOptions" the built-in options are used,
// while [] gives a report with no options. An explicit null is refused, since it is not an array.
QList<ServerOption> serverOptionsFrom(const Json& args)
{
    const auto it = args.find("serverOptions");
    if (it == args.end())
        return builtInServerOptions();
    if (!it->is_array())
        throw BadArgument("argument \"serverOptions\" must be a list of {code, title, subtitle}");
    QList<ServerOption> options;
    for (const Json& entry : *it) {
        // The subtitle is optional and becomes a null QString when left out; code and title are
        // required, and text() checks that they are strings.
        if (!entry.is_object() || !entry.contains("code") || !entry.contains("title"))
            throw BadArgument("argument \"serverOptions\" must be a list of {code, title, subtitle}");
        options.append(ServerOption{text(entry["code"], "code"), text(entry["title"], "title"),
                                    entry.contains("subtitle") ? text(entry["subtitle"], "subtitle") : QString()});
    }
    return options;
}

// {"fields": {...}, "serverOptions"?: [...], "logDirectory"?: "...", "now"?: "2025-03-05T09:04:07"}
Json report(const Json& args)
{
    const HomeFields fields = fieldsFrom(anyArg(args, "fields"));
    // The defaults for the folder and the time are constants rather than values from the machine
    // and its clock, so a call that leaves them out passes the same inputs on each run.
    const QString logDirectory = args.contains("logDirectory") ? stringArg(args, "logDirectory")
                                                                : QStringLiteral("C:\\Users\\user\\AppData\\Local\\LumoraVPN\\logs");
    const QString nowText = args.contains("now") ? stringArg(args, "now") : QStringLiteral("2025-03-05T09:04:07");
    // Text without an offset is taken as local time: "2025-03-05T09:04:07" means 09:04:07 on 5
    // March in the zone of the machine. Text that does not parse gives an invalid QDateTime,
    // caught below.
    const QDateTime now = QDateTime::fromString(nowText, Qt::ISODate);
    if (!now.isValid())
        throw BadArgument("argument \"now\" must be a local ISO-8601 date-time");
    return {{"text", toJson(diagnosticsReport(fields, serverOptionsFrom(args), logDirectory, now))}};
}

} // namespace

LUMORA_DEVTOOL_COMMAND("report", report);

} // namespace lumora::devtool
