/*
 * Checks a configuration document and reads the tunnel settings and chosen node from it.
 * checkDocument() tests the shape of the sections and startProblem() tests how outbounds refer to
 * one another; both return the first problem as text, or an empty string if they find none.
 * startProblem() and tunInbound() use at(), which throws when a section is absent, so
 * checkDocument() has to pass first. tunRoutes() works on the result of tunInbound(). The
 * functions share no state beyond the document they are given.
 */
#include "core_config.h"

#include <QSet>

namespace lumora::simcore {

namespace {

// An absent member, one of another type and an empty string all give an empty result, so callers
// report all three as missing. A server of 5, for example, is reported as a missing server
// address.
QString text(const Json& j, const char* key)
{
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString checkTun(const Json& in, int index)
{
    const QString where = QStringLiteral("inbounds[%1]").arg(index);
    if (text(in, "interface_name").trimmed().isEmpty())
        return where + ": missing interface_name";
    auto addr = in.find("address");
    // A single string or a non-empty array is accepted; the address text itself is not parsed
    // here.
    if (addr == in.end() || !(addr->is_string() || (addr->is_array() && !addr->empty())))
        return where + ": missing address";
    if (text(in, "stack").isEmpty())
        return where + ": missing stack";
    // The flags must be present and boolean, but false is as good as true.
    for (const char* flag : {"auto_route", "strict_route", "endpoint_independent_nat"}) {
        auto it = in.find(flag);
        if (it == in.end() || !it->is_boolean())
            return where + ": missing " + flag;
    }
    return {};
}

QString checkVless(const Json& out, int index)
{
    const QString where = QStringLiteral("outbounds[%1]").arg(index);
    if (text(out, "server").isEmpty())
        return where + ": missing server address";
    auto port = out.find("server_port");
    // A port in quotes, such as "443", is refused because only a JSON integer counts.
    if (port == out.end() || !port->is_number_integer())
        return where + ": missing server_port";
    if (text(out, "uuid").isEmpty())
        return where + ": missing uuid";
    auto tls = out.find("tls");
    // The tls member may be left out, but if present it must be an object; even null is refused.
    if (tls != out.end() && !tls->is_object())
        return where + ".tls: json: cannot unmarshal into TLS options";
    return {};
}

} // namespace

QString checkDocument(const Json& doc)
{
    if (!doc.is_object())
        return "decode config: json: cannot unmarshal into Go value of type option._Options";
    auto inbounds = doc.find("inbounds");
    if (inbounds == doc.end() || !inbounds->is_array())
        return "missing inbounds";
    // Inbounds of other types need no more than a type, yet at least one must be a tun. The index
    // counts from zero over all inbounds, so a message points at the position in the document.
    bool tunSeen = false;
    int index = 0;
    for (const Json& in : *inbounds) {
        if (!in.is_object() || text(in, "type").isEmpty())
            return QStringLiteral("inbounds[%1]: missing type").arg(index);
        if (text(in, "type") == "tun") {
            tunSeen = true;
            if (QString problem = checkTun(in, index); !problem.isEmpty())
                return problem;
        }
        ++index;
    }
    if (!tunSeen)
        return "missing tun inbound";
    auto outbounds = doc.find("outbounds");
    if (outbounds == doc.end() || !outbounds->is_array() || outbounds->empty())
        return "missing outbounds";
    index = 0;
    for (const Json& out : *outbounds) {
        if (!out.is_object() || text(out, "type").isEmpty())
            return QStringLiteral("outbounds[%1]: missing type").arg(index);
        if (text(out, "type") == "vless")
            if (QString problem = checkVless(out, index); !problem.isEmpty())
                return problem;
        ++index;
    }
    // Both sections are optional; only a wrong type is a problem.
    for (const char* section : {"route", "dns"}) {
        auto it = doc.find(section);
        if (it != doc.end() && !it->is_object())
            return QString(section) + ": json: cannot unmarshal into object";
    }
    return {};
}

QString startProblem(const Json& doc)
{
    // All tags are gathered in a first pass, so a group may name an outbound that stands later in
    // the list.
    QSet<QString> tags;
    int index = 0;
    for (const Json& out : doc.at("outbounds")) {
        const QString tag = text(out, "tag");
        // Outbounds without a tag may repeat. Tags a, b, a fail at outbound[2], the second use.
        if (!tag.isEmpty() && tags.contains(tag))
            return QStringLiteral("initialize outbound[%1]: duplicate outbound/endpoint tag: %2").arg(index).arg(tag);
        tags.insert(tag);
        ++index;
    }
    index = 0;
    for (const Json& out : doc.at("outbounds")) {
        const QString type = text(out, "type");
        if (type == "selector" || type == "urltest") {
            auto members = out.find("outbounds");
            if (members != out.end() && members->is_array())
                for (const Json& m : *members)
                    if (m.is_string() && !tags.contains(QString::fromStdString(m.get<std::string>())))
                        return QStringLiteral("initialize outbound[%1]: dependency[%2] not found for outbound[%3]")
                            .arg(index)
                            .arg(QString::fromStdString(m.get<std::string>()), text(out, "tag"));
            const QString def = text(out, "default");
            if (!def.isEmpty() && !tags.contains(def))
                return QStringLiteral("initialize outbound[%1]: default outbound not found: %2").arg(index).arg(def);
        }
        // The index moves on for every outbound, not just for groups, to keep the messages in step
        // with the document.
        ++index;
    }
    return {};
}

TunInbound tunInbound(const Json& doc)
{
    TunInbound tun;
    for (const Json& in : doc.at("inbounds")) {
        if (!in.is_object() || text(in, "type") != "tun")
            continue;
        tun.interfaceName = text(in, "interface_name").trimmed();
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
        // Only an explicit false turns the automatic routes off.
        tun.autoRoute = route == in.end() || !route->is_boolean() || route->get<bool>();
        // The search ends at the first tun inbound that has a name; one without a name is passed
        // over if another follows.
        if (!tun.interfaceName.isEmpty())
            break;
    }
    if (tun.address.isEmpty())
        tun.address = "172.19.0.1/30";
    return tun;
}

// A selector's default comes first, then its first member. A selector with neither gives way to
// the next, and when none helps the first vless outbound supplies its tag. The result is empty if
// nothing fits.
QString selectedNodeTag(const Json& doc)
{
    auto outbounds = doc.find("outbounds");
    if (outbounds == doc.end() || !outbounds->is_array())
        return {};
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
    // An address without a prefix is treated as /30.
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
