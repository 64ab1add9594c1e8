/*
 * Derives the values the core runs on from the configuration document and the simulated state. The
 * document readers treat a wrongly typed field as absent and fall back to defaults. Nothing is
 * kept between calls: the switch mode lives in the state, where setDeprecatedSwitches writes it
 * and checkEnvironment reads it back. tunRoutes works on the result of tunInbound.
 */
#include "core_config.h"


namespace lumora::simcore {

namespace {

QString text(const Json& j, const char* key)
{
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

} // namespace

DeprecatedSwitches deprecatedSwitches(const simwin::SimState& state)
{
    const Json all = state.read();
    auto core = all.find("core");
    if (core == all.end() || !core->is_object())
        return DeprecatedSwitches::Strict;
    auto mode = core->find(deprecatedSwitchesStateKey);
    // Only the exact text "honour" counts; any other value is strict.
    return mode != core->end() && mode->is_string() && mode->get<std::string>() == "honour" ? DeprecatedSwitches::Honour
                                                                                              : DeprecatedSwitches::Strict;
}

void setDeprecatedSwitches(simwin::SimState& state, DeprecatedSwitches mode)
{
    state.update([mode](Json& all) {
        // Indexing a non-object by key would throw, so such a value is replaced first.
        if (!all.contains("core") || !all["core"].is_object())
            all["core"] = Json::object();
        // Strict is stored as the absence of the key.
        if (mode == DeprecatedSwitches::Honour)
            all["core"][deprecatedSwitchesStateKey] = "honour";
        else
            all["core"].erase(deprecatedSwitchesStateKey);
    });
}

CheckEnvironment checkEnvironment(const simwin::SimState& state)
{
    CheckEnvironment env;
    env.switches = deprecatedSwitches(state);
    // Set in both modes; a variable is looked up only when this is called.
    env.variable = [](const QString& name) { return qEnvironmentVariable(name.toLocal8Bit().constData()); };
    return env;
}

TunInbound tunInbound(const Json& doc)
{
    TunInbound tun;
    auto inbounds = doc.find("inbounds");
    // A missing or wrongly typed list becomes an empty one, so the loop is skipped.
    for (const Json& in : inbounds != doc.end() && inbounds->is_array() ? *inbounds : Json::array()) {
        if (!in.is_object() || text(in, "type") != "tun")
            continue;
        tun.interfaceName = text(in, "interface_name").trimmed();
        // A single text is taken as it is; in a list the first entry with a dot wins, which passes
        // over IPv6 prefixes.
        auto addr = in.find("address");
        if (addr != in.end() && addr->is_string())
            tun.address = QString::fromStdString(addr->get<std::string>());
        else if (addr != in.end() && addr->is_array())
            for (const Json& a : *addr)
                if (a.is_string() && QString::fromStdString(a.get<std::string>()).contains(u'.')) {
                    tun.address = QString::fromStdString(a.get<std::string>());
                    break;
                }
        auto route = in.find("auto_route");
        // Only an explicit false turns the routes off.
        tun.autoRoute = route == in.end() || !route->is_boolean() || route->get<bool>();
        // An unnamed TUN inbound does not end the search; the first named one does.
        if (!tun.interfaceName.isEmpty())
            break;
    }
    if (tun.address.isEmpty())
        tun.address = "172.19.0.1/30";
    return tun;
}

QString selectedNodeTag(const Json& doc)
{
    auto outbounds = doc.find("outbounds");
    if (outbounds == doc.end() || !outbounds->is_array())
        return {};
    // A selector with neither a default nor a text as first member is passed over for the next.
    for (const Json& out : *outbounds) {
        if (!out.is_object() || text(out, "type") != "selector")
            continue;
        if (const QString def = text(out, "default"); !def.isEmpty())
            return def;
        auto members = out.find("outbounds");
        if (members != out.end() && members->is_array() && !members->empty() && (*members)[0].is_string())
            return QString::fromStdString((*members)[0].get<std::string>());
    }
    for (const Json& out : *outbounds)
        if (out.is_object() && text(out, "type") == "vless")
            return text(out, "tag");
    return {};
}

QStringList tunRoutes(const TunInbound& tun)
{
    // The interface's own subnet, and the two halves of the default route.
    const QStringList parts = tun.address.split(u'/');
    QStringList octets = parts.value(0).split(u'.');
    // An address without a prefix length counts as /30.
    const int prefix = parts.value(1, "30").toInt();
    QString subnet = tun.address;
    if (octets.size() == 4 && prefix >= 24) {
        const int mask = prefix >= 32 ? 255 : (0xFF << (32 - prefix)) & 0xFF;
        octets[3] = QString::number(octets[3].toInt() & mask);
        subnet = octets.join(u'.') + "/" + QString::number(prefix);
    }
    QStringList routes = {subnet};
    if (tun.autoRoute)
        routes << "0.0.0.0/1" << "128.0.0.0/1";
    return routes;
}

} // namespace lumora::simcore
