/*
 * Builds the DNS and route rule objects and splices them into a configuration's existing rule
 * arrays. Rules are tried in order, so position decides which one wins: the DNS rule goes to the
 * very front, the route block behind the leading setup rules. Both insertions move the old array
 * out, extend it and store it back, and neither looks for an earlier insertion, so each should run
 * once per document. The tag lookups here supply the direct outbound name and recognise nodes to
 * leave out.
 */
#include "config/routing_rules.h"

#include "config/domain_lists.h"

#include <algorithm>
#include <cctype>

namespace lumora {

namespace {

// N comes from the table's type, so the reserve is exact and the array never regrows while it is
// filled.
template <std::size_t N> Json domainArray(const std::array<std::string_view, N>& list)
{
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(N);
    for (auto domain : list)
        array.push_back(std::string(domain));
    return array;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes of non-ASCII tags can be where char is signed.
std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

Json directDnsRule()
{
    Json rule = Json::object();
    rule["domain"] = domainArray(russianDirectDomains);
    rule["domain_suffix"] = domainArray(russianDirectSuffixes);
    rule["server"] = "local";
    return rule;
}

// The same table serves exact and suffix matching, so subdomains follow the listed name to the
// node.
Json proxyRouteRule(const std::string& nodeTag)
{
    Json rule = Json::object();
    rule["domain"] = domainArray(proxiedDomains);
    rule["domain_suffix"] = domainArray(proxiedDomains);
    rule["outbound"] = nodeTag;
    return rule;
}

Json directRouteRule(const std::string& directTag)
{
    Json rule = Json::object();
    rule["domain"] = domainArray(russianDirectDomains);
    rule["domain_suffix"] = domainArray(russianDirectSuffixes);
    rule["outbound"] = directTag;
    return rule;
}

Json privateAddressRouteRule(const std::string& directTag)
{
    Json rule = Json::object();
    rule["ip_is_private"] = true;
    rule["outbound"] = directTag;
    return rule;
}

// Leaves the document as it is unless "dns" is an object whose "servers" array has the tag
// "local": the inserted rule names that server, and a rule naming an absent one would dangle.
void addRussianDirectDnsRules(Json& config)
{
    Json* dns = findMember(config, "dns");
    if (!dns || !dns->is_object())
        return;
    const Json* servers = findMember(*dns, "servers");
    if (!servers || !servers->is_array())
        return;
    const bool hasLocal = std::any_of(servers->begin(), servers->end(),
                                      [](const Json& server) { return memberEquals(server, "tag", "local"); });
    if (!hasLocal)
        return;
    Json* existing = findMember(*dns, "rules");
    // A missing or non-array "rules" is replaced by a fresh array holding just the new rule.
    Json rules = existing && existing->is_array() ? std::move(*existing) : Json::array();
    auto& list = rules.get_ref<Json::array_t&>();
    list.insert(list.begin(), directDnsRule());
    (*dns)["rules"] = std::move(rules);
}

bool isRouteSetupRule(const Json& rule)
{
    if (!rule.is_object())
        return false;
    const std::string action = memberTextForm(rule, "action");
    if (action == "sniff" || action == "hijack-dns")
        return true;
    if (memberEquals(rule, "protocol", "dns"))
        return true;
    // The comparison is numeric, so 53 and 53.0 both count.
    const Json* port = findMember(rule, "port");
    if (port) {
        auto number = jsonNumber(*port);
        if (number && *number == 53)
            return true;
    }
    return false;
}

void addSplitRouteRules(Json& route, const std::string& directTag, const std::string& nodeTag)
{
    Json* existing = findMember(route, "rules");
    Json rules = existing && existing->is_array() ? std::move(*existing) : Json::array();
    auto& list = rules.get_ref<Json::array_t&>();

    // The proxy rule comes before the direct one, so a name that both match goes to the node.
    std::vector<Json> block;
    if (!nodeTag.empty())
        block.push_back(proxyRouteRule(nodeTag));
    block.push_back(directRouteRule(directTag));
    block.push_back(privateAddressRouteRule(directTag));

    // Only the unbroken run of setup rules at the start is skipped. With [sniff, port 53, other,
    // hijack-dns] the block lands before "other", and the later hijack-dns stays behind it.
    auto insertAt = std::find_if_not(list.begin(), list.end(), isRouteSetupRule);
    list.insert(insertAt, std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    route["rules"] = std::move(rules);
}

// Two passes, so a tag spelled "direct" in any case wins over an earlier outbound that merely has
// that type. The tag is returned as the document spells it, for example "Direct", because
// references to it must match exactly.
std::string directOutboundTag(const Json& config)
{
    const Json* outbounds = findMember(config, "outbounds");
    if (!outbounds || !outbounds->is_array())
        return "direct";
    for (const Json& outbound : *outbounds) {
        if (!outbound.is_object())
            continue;
        std::string tag = memberTextForm(outbound, "tag");
        if (lowerAscii(tag) == "direct")
            return tag;
    }
    for (const Json& outbound : *outbounds) {
        if (!outbound.is_object() || !memberEquals(outbound, "type", "direct"))
            continue;
        std::string tag = memberTextForm(outbound, "tag");
        if (!tag.empty())
            return tag;
    }
    return "direct";
}

// "NL", "nl-2" and "EU-NL-Reality" match. A plain search for "nl" would also hit "finland", hence
// the anchored forms.
bool isRetiredNodeTag(std::string_view tag)
{
    const std::string lower = lowerAscii(tag);
    return lower == "nl" || lower.starts_with("nl-") || lower.find("nl-reality") != std::string::npos
        || lower.find("nether") != std::string::npos;
}

} // namespace lumora
