/*
 * Rewrites a parsed sing-box document in place, section by section: route, DNS, inbounds, then
 * outbounds. The direct outbound's tag is looked up first because the route step needs it together
 * with the node tag. A missing or non-object route is replaced by a fresh object, while inbounds
 * or outbounds that are not arrays, and entries in them that are not objects, are left as they
 * are.
 */
#include "config/windows_normalization.h"

#include "config/routing_rules.h"

namespace lumora {

namespace {

// Keeps a present, non-null value in its place; otherwise the default goes last.
void keepOrDefault(Json& object, const char* name, Json fallback)
{
    Json* current = findMember(object, name);
    if (!current || current->is_null())
        object[name] = std::move(fallback);
}

void normalizeRoute(Json& config, const std::string& directTag, const std::string& nodeTag)
{
    // An existing route object is moved out, edited and moved back, so its other settings and
    // rules reach addSplitRouteRules.
    Json* existing = findMember(config, "route");
    Json route = existing && existing->is_object() ? std::move(*existing) : Json::object();
    route["auto_detect_interface"] = true;
    route.erase("override_android_vpn");
    addSplitRouteRules(route, directTag, nodeTag);
    config["route"] = std::move(route);
}

void normalizeTunInbound(Json& inbound)
{
    keepOrDefault(inbound, "tag", "tun-in");
    keepOrDefault(inbound, "interface_name", "lumora0");
    inbound["auto_route"] = true;
    inbound["strict_route"] = true;
    keepOrDefault(inbound, "stack", "mixed");
    keepOrDefault(inbound, "address", Json::array({"172.19.0.1/30"}));
    inbound.erase("inet4_address");
    inbound.erase("inet6_address");
    inbound["endpoint_independent_nat"] = true;
}

void normalizeInbounds(Json& config)
{
    Json* inbounds = findMember(config, "inbounds");
    if (!inbounds || !inbounds->is_array())
        return;
    for (Json& inbound : *inbounds) {
        if (!inbound.is_object())
            continue;
        // These three go from every inbound object, whatever its type; only the tun ones get the
        // further rewrite.
        inbound.erase("sniff");
        inbound.erase("sniff_override_destination");
        inbound.erase("domain_strategy");
        if (memberEquals(inbound, "type", "tun"))
            normalizeTunInbound(inbound);
    }
}

void forceFirefoxFingerprint(Json& tls)
{
    // Other members of an existing utls object survive; only the two set below are forced.
    Json* existing = findMember(tls, "utls");
    Json utls = existing && existing->is_object() ? std::move(*existing) : Json::object();
    utls["enabled"] = true;
    utls["fingerprint"] = "firefox";
    tls["utls"] = std::move(utls);
}

void normalizeOutbounds(Json& config, const std::string& nodeTag)
{
    Json* outbounds = findMember(config, "outbounds");
    if (!outbounds || !outbounds->is_array())
        return;
    for (Json& outbound : *outbounds) {
        if (!outbound.is_object())
            continue;
        if (memberEquals(outbound, "type", "vless")) {
            Json* tls = findMember(outbound, "tls");
            // A VLESS node without a tls object stays without one, so this step never turns TLS
            // on.
            if (tls && tls->is_object())
                forceFirefoxFingerprint(*tls);
        } else if (memberEquals(outbound, "type", "selector")) {
            // The old member list is replaced as a whole, so no selector still names another node,
            // and the default is always a member of its own list.
            outbound["outbounds"] = Json::array({nodeTag});
            outbound["default"] = nodeTag;
        }
    }
}

} // namespace

void normalizeSingBoxForWindows(Json& config, const std::string& nodeTag)
{
    if (!config.is_object())
        return;
    const std::string directTag = directOutboundTag(config);
    normalizeRoute(config, directTag, nodeTag);
    addRussianDirectDnsRules(config);
    normalizeInbounds(config);
    normalizeOutbounds(config, nodeTag);
}

} // namespace lumora
