// Engine subcommands: foreign-VPN parsing, interface name, route lines, scripts.
#include "devtool.h"
#include "engine/engine_config.h"
#include "engine/engine_scripts.h"
#include "engine/foreign_vpn_listing.h"

#include <map>

namespace lumora::devtool {
namespace {

// When no interface is found, "name" is JSON null, so the caller can tell that from an interface
// whose name is empty.
Json ipconfigVpn(const Json& args)
{
    const auto name = connectedForeignVpnInterfaceFromIpconfig(stringArg(args, "listing"), stringArg(args, "own"));
    return {{"name", name ? toJson(*name) : Json()}};
}

Json tunAlias(const Json& args) { return {{"name", toJson(tunAliasFromConfig(stringArg(args, "config")))}}; }

Json routeLines(const Json& args) { return {{"count", routeLineCount(stringArg(args, "text"))}}; }

Json psScript(const Json& args)
{
    // The script builders share one signature, taking a name and returning the text, so a plain
    // table of function pointers can choose between them. For example, kind "routes" calls
    // routeListingScript with the "name" argument. The script is only returned as text here, not
    // run.
    static const std::map<std::string, QString (*)(const QString&)> kinds = {
        {"ready-wait", readinessWaitScript},        {"ready-once", readinessOnceScript},
        {"release-wait", releaseWaitScript},        {"routes", routeListingScript},
        {"remove-routes", routeRemovalScript},      {"stop-owned", stopOwnedProcessesScript},
        {"count-owned", countOwnedProcessesScript}, {"foreign-sing-box", foreignSingBoxScript}};
    const std::string kind = stringArg(args, "kind").toStdString();
    // The kind is looked up before "name" is read, so an unknown kind is reported even when the
    // name is missing too.
    const auto it = kinds.find(kind);
    if (it == kinds.end())
        throw BadArgument("unknown script kind \"" + kind + "\"");
    return {{"script", toJson(it->second(stringArg(args, "name")))}};
}

LUMORA_DEVTOOL_COMMAND("ipconfig-vpn", ipconfigVpn);
LUMORA_DEVTOOL_COMMAND("tun-alias", tunAlias);
LUMORA_DEVTOOL_COMMAND("route-line-count", routeLines);
LUMORA_DEVTOOL_COMMAND("ps-script", psScript);

} // namespace
} // namespace lumora::devtool
