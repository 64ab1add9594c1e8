#pragma once
// What the stand-in core reads from a configuration (the TUN inbound and the
// selected node), and how it sees the deprecated-feature switches.
#include "check_rules.h"
#include "sim_state.h"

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

// Whether the stand-in honours the ENABLE_DEPRECATED_* variables, from the
// simulated state ({"core": {"deprecatedSwitches": "honour"}}); strict when unset.
DeprecatedSwitches deprecatedSwitches(const simwin::SimState& state);
void setDeprecatedSwitches(simwin::SimState& state, DeprecatedSwitches mode);
// The check's view of this process: the state's mode and the real environment.
CheckEnvironment checkEnvironment(const simwin::SimState& state);
TunInbound tunInbound(const Json& doc);
// The node tag the configuration selects: the selector's default or first member,
// else the first VLESS outbound.
QString selectedNodeTag(const Json& doc);
// Routes the core puts on its interface.
QStringList tunRoutes(const TunInbound& tun);

} // namespace lumora::simcore
