#pragma once
// What the stand-in core reads from a configuration: the checks the real core
// makes that the client relies on, the TUN inbound and the selected node.
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace lumora::simcore {

using Json = nlohmann::ordered_json;

struct TunInbound {
    QString interfaceName;
    QString address; // first IPv4 prefix, "172.19.0.1/30"
    bool autoRoute = true;
};

// "" when the document passes `check`, else the explanation.
QString checkDocument(const Json& doc);
// "" when `run` can build every outbound, else the start error (dangling group
// members, duplicate tags).
QString startProblem(const Json& doc);
TunInbound tunInbound(const Json& doc);
// The node tag the configuration selects: the selector's default or first member,
// else the first VLESS outbound.
QString selectedNodeTag(const Json& doc);
// Routes the core puts on its interface.
QStringList tunRoutes(const TunInbound& tun);

} // namespace lumora::simcore
