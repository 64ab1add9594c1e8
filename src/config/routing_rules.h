#pragma once
// DNS and split-routing rules every candidate receives, the lookup of the
// document's direct outbound, and the rule that recognises retired nodes.
#include "config/config_json.h"

#include <string>
#include <string_view>

namespace lumora {

// Puts the direct DNS rule first in "dns" -> "rules" when a server is tagged "local".
void addRussianDirectDnsRules(Json& config);

// Inserts the proxy (when nodeTag is not empty), direct and private-address
// rules after the leading setup rules of the route object.
void addSplitRouteRules(Json& route, const std::string& directTag, const std::string& nodeTag);

// A rule that must stay ahead of the inserted ones (sniffing, DNS hijacking).
bool isRouteSetupRule(const Json& rule);

std::string directOutboundTag(const Json& config);

// Netherlands nodes are retired and never offered.
bool isRetiredNodeTag(std::string_view tag);

// The inserted rule objects themselves, for the rewrite and its tests.
Json directDnsRule();
Json proxyRouteRule(const std::string& nodeTag);
Json directRouteRule(const std::string& directTag);
Json privateAddressRouteRule(const std::string& directTag);

} // namespace lumora
