#include "config/core_dialect.h"

#include "config/routing_rules.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

// Each rewrite names the sing-box 1.13.2 source it follows; docs/migration.md
// gives the old and new form of most of them.
namespace lumora {

namespace {

using Members = std::vector<std::pair<std::string, Json>>;

Json* objectMember(Json& object, std::string_view name)
{
    Json* member = findMember(object, name);
    return member && member->is_object() ? member : nullptr;
}

Json* arrayMember(Json& object, std::string_view name)
{
    Json* member = findMember(object, name);
    return member && member->is_array() ? member : nullptr;
}

std::string stringMember(const Json& object, std::string_view name)
{
    const Json* member = findMember(object, name);
    return member && member->is_string() ? member->get<std::string>() : std::string();
}

// A listable option: one string or an array of strings.
std::vector<std::string> stringList(const Json* value)
{
    std::vector<std::string> list;
    if (!value)
        return list;
    if (value->is_string())
        list.push_back(value->get<std::string>());
    else if (value->is_array())
        for (const Json& item : *value)
            if (item.is_string())
                list.push_back(item.get<std::string>());
    return list;
}

bool isTrue(const Json& object, std::string_view name)
{
    const Json* member = findMember(object, name);
    return member && member->is_boolean() && member->get<bool>();
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Puts the replacement members where name stood; the old member and any
// other member of a replacement's name go.
void replaceMember(Json& object, std::string_view name, Members replacement)
{
    Json rebuilt = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        if (key == name) {
            for (auto& [newKey, newValue] : replacement)
                rebuilt[newKey] = std::move(newValue);
        } else if (std::none_of(replacement.begin(), replacement.end(),
                                [&key](const auto& member) { return member.first == key; })) {
            rebuilt[key] = std::move(it.value());
        }
    }
    object = std::move(rebuilt);
}

// Appends the string values to a listable member, making it an array; what
// is not a string was never an address.
void appendList(Json& object, const char* name, const Json& values)
{
    Json list = Json::array();
    auto take = [&](const Json& value) {
        if (value.is_array()) {
            for (const Json& item : value)
                if (item.is_string())
                    list.push_back(item);
        } else if (value.is_string()) {
            list.push_back(value);
        }
    };
    if (const Json* existing = findMember(object, name))
        take(*existing);
    take(values);
    if (list.empty())
        object.erase(name);
    else
        object[name] = std::move(list);
}

std::string ruleName(std::string_view section, std::size_t index)
{
    return std::string(section) + " rule " + std::to_string(index + 1);
}

// ---- rule items ---------------------------------------------------------

// The items of one rule that sing-box ORs together (route/rule/rule_default.go:
// the destination-address group, the IP group, the source-IP group); a group
// left empty by a removal would make the rule match far more than it did.
struct ItemGroup {
    std::vector<const char*> members;
    const char* geoMember;
    const char* privateMember; // what "private" of the geo member becomes, or nullptr
};

const ItemGroup kItemGroups[] = {
    {{"domain", "domain_suffix", "domain_keyword", "domain_regex"}, "geosite", nullptr},
    {{"ip_cidr", "ip_is_private"}, "geoip", "ip_is_private"},
    {{"source_ip_cidr", "source_ip_is_private"}, "source_geoip", "source_ip_is_private"},
};

enum class RuleFate { Keep, Remove };

// Geosite and GeoIP were removed in 1.12 (docs/migration.md "Migrate GeoIP /
// Geosite to rule-sets"; route/rule/rule_default.go refuses them). Their
// databases are gone, so only "private" has a current form (ip_is_private).
RuleFate dropGeoItems(Json& rule, const std::string& name, DialectNotes& notes)
{
    for (const ItemGroup& group : kItemGroups) {
        Json* geo = findMember(rule, group.geoMember);
        if (!geo)
            continue;
        std::vector<std::string> codes = stringList(geo);
        bool hadOther = false;
        for (const char* member : group.members)
            hadOther = hadOther || findMember(rule, member) != nullptr;
        const bool privateCode = group.privateMember
            && std::find(codes.begin(), codes.end(), "private") != codes.end();
        if (privateCode && !findMember(rule, group.privateMember))
            replaceMember(rule, group.geoMember, Members{{group.privateMember, true}});
        else
            rule.erase(group.geoMember);
        if (privateCode) {
            rule[group.privateMember] = true;
            notes.migrated(name + ": " + group.geoMember + " private became " + group.privateMember);
            codes.erase(std::remove(codes.begin(), codes.end(), "private"), codes.end());
        }
        if (codes.empty() && (hadOther || privateCode))
            continue;
        std::string list;
        for (const std::string& code : codes)
            list += (list.empty() ? "" : ",") + code;
        if (!hadOther && !privateCode) {
            notes.leftOut(name + " removed: its " + group.geoMember + " " + list + " has no current form");
            return RuleFate::Remove;
        }
        notes.leftOut(name + ": " + group.geoMember + " " + list + " left out, no current form");
    }
    return RuleFate::Keep;
}

// A logical rule's inner rules: an "and" fails with any of them gone, an "or"
// loses only that branch.
RuleFate dropGeoItemsInLogical(Json& rule, const std::string& name, DialectNotes& notes)
{
    Json* inner = arrayMember(rule, "rules");
    if (!inner)
        return RuleFate::Keep;
    const bool all = stringMember(rule, "mode") != "or";
    Json kept = Json::array();
    for (std::size_t i = 0; i < inner->size(); ++i) {
        Json& sub = (*inner)[i];
        const std::string subName = name + "." + std::to_string(i + 1);
        RuleFate fate = RuleFate::Keep;
        if (memberEquals(sub, "type", "logical"))
            fate = dropGeoItemsInLogical(sub, subName, notes);
        else if (sub.is_object())
            fate = dropGeoItems(sub, subName, notes);
        if (fate == RuleFate::Remove && all)
            return RuleFate::Remove;
        if (fate == RuleFate::Keep)
            kept.push_back(std::move(sub));
    }
    if (kept.empty())
        return RuleFate::Remove;
    *inner = std::move(kept);
    return RuleFate::Keep;
}

RuleFate dropGeo(Json& rule, const std::string& name, DialectNotes& notes)
{
    if (memberEquals(rule, "type", "logical"))
        return dropGeoItemsInLogical(rule, name, notes);
    return dropGeoItems(rule, name, notes);
}

bool mentionsMember(const Json& rule, std::string_view member)
{
    if (!rule.is_object())
        return false;
    if (findMember(rule, member))
        return true;
    if (const Json* inner = findMember(rule, "rules"); inner && inner->is_array())
        return std::any_of(inner->begin(), inner->end(), [&](const Json& sub) { return mentionsMember(sub, member); });
    return false;
}

// Actions that route to a tag; others (reject, sniff, hijack-dns, ...) name none.
bool routesToTag(const Json& rule)
{
    const std::string action = stringMember(rule, "action");
    return action.empty() || action == "route";
}

// ---- DNS ----------------------------------------------------------------

struct HostPort {
    std::string host;
    long long port = 0;
    bool valid = false;
};

// M.ParseSocksaddr: "host", "host:port", "[v6]:port" or a bare IPv6 address.
HostPort parseHostPort(const std::string& text)
{
    HostPort result;
    std::string host = text;
    std::string port;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos)
            return result;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':')
                return result;
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
        const auto colon = host.find(':');
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty())
        return result;
    if (!port.empty()) {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return result;
        result.port = std::stoll(port);
        if (result.port < 1 || result.port > 65535)
            return result;
    }
    result.host = host;
    result.valid = true;
    return result;
}

bool isIpLiteral(const std::string& host)
{
    if (host.find(':') != std::string::npos)
        return true;
    return std::count(host.begin(), host.end(), '.') == 3
        && std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

// DNS response codes of the legacy rcode:// servers, by name in the current form
// (option/dns.go Upgrade; dns.RcodeToString gives the written names).
const std::map<std::string, std::string> kRcodes = {
    {"success", "NOERROR"},      {"format_error", "FORMERR"}, {"server_failure", "SERVFAIL"},
    {"name_error", "NXDOMAIN"}, {"not_implemented", "NOTIMP"}, {"refused", "REFUSED"},
};

struct LegacyServerFacts {
    std::string tag;
    Json strategy;     // moved to the rules that use the server
    Json clientSubnet; // likewise
};

struct DnsFacts {
    std::set<std::string> serverTags;          // servers that remain
    std::map<std::string, std::string> rcodes; // removed rcode servers -> code
    std::vector<LegacyServerFacts> legacy;
    std::string anyOutboundResolver;           // from {"outbound": "any", "server": X}
    std::map<std::string, std::string> outboundResolvers;
    std::string defaultResolver;               // for route.default_domain_resolver
};

// A legacy server (no "type", or "legacy") as a typed one: option/dns.go,
// DNSServerOptions.Upgrade, and docs/migration.md "Migrate to new DNS server
// formats". Empty when the address has no current form.
std::optional<Json> typedServer(const Json& legacy, const Json* fakeip, DnsFacts& facts, std::string& why)
{
    const std::string address = stringMember(legacy, "address");
    std::string scheme;
    std::string rest = address;
    if (const auto sep = address.find("://"); sep != std::string::npos) {
        scheme = lower(address.substr(0, sep));
        rest = address.substr(sep + 3);
    }
    std::string host = rest.substr(0, rest.find_first_of("/?#"));
    std::string path = host.size() < rest.size() && rest[host.size()] == '/'
        ? rest.substr(host.size(), rest.find_first_of("?#", host.size()) - host.size())
        : std::string();
    if (const auto at = host.rfind('@'); at != std::string::npos)
        host = host.substr(at + 1);

    Members head;
    head.reserve(4);
    if (scheme.empty() && (address == "local" || address == "fakeip")) {
        head.emplace_back("type", address);
    } else if (scheme == "rcode") {
        const auto code = kRcodes.find(host);
        if (code == kRcodes.end()) {
            why = "unknown rcode " + host;
            return std::nullopt;
        }
        facts.rcodes[stringMember(legacy, "tag")] = code->second;
        why.clear();
        return std::nullopt;
    } else if (scheme == "dhcp") {
        head.emplace_back("type", "dhcp");
        if (!host.empty() && host != "auto")
            head.emplace_back("interface", host);
    } else {
        const std::string type = scheme.empty() ? "udp" : scheme;
        long long defaultPort = 0;
        if (type == "udp" || type == "tcp")
            defaultPort = 53;
        else if (type == "tls" || type == "quic")
            defaultPort = 853;
        else if (type == "https" || type == "h3")
            defaultPort = 443;
        else {
            why = "unsupported scheme " + scheme;
            return std::nullopt;
        }
        const HostPort server = parseHostPort(scheme.empty() ? address : host);
        if (!server.valid) {
            why = "invalid server address";
            return std::nullopt;
        }
        head.emplace_back("type", type);
        head.emplace_back("server", server.host);
        if (server.port != 0 && server.port != defaultPort)
            head.emplace_back("server_port", server.port);
        if ((type == "https" || type == "h3") && !path.empty() && path != "/dns-query")
            head.emplace_back("path", path);
    }

    const std::string type = head.front().second.get<std::string>();
    Json server = Json::object();
    LegacyServerFacts moved;
    moved.tag = stringMember(legacy, "tag");
    const Json* addressStrategy = findMember(legacy, "address_strategy");
    for (const auto& [key, value] : legacy.items()) {
        if (key == "address") {
            for (auto& [newKey, newValue] : head)
                server[newKey] = newValue;
        } else if (key == "type") {
            continue;
        } else if (type == "fakeip") {
            if (key == "tag")
                server[key] = value; // a fakeip server has no dial fields
        } else if (key == "address_resolver") {
            if (addressStrategy && addressStrategy->is_string() && !addressStrategy->get_ref<const std::string&>().empty())
                server["domain_resolver"] = Json{{"server", value}, {"strategy", *addressStrategy}};
            else
                server["domain_resolver"] = value;
        } else if (key == "address_strategy") {
            continue;
        } else if (key == "address_fallback_delay") {
            server["fallback_delay"] = value;
        } else if (key == "strategy") {
            moved.strategy = value;
        } else if (key == "client_subnet") {
            moved.clientSubnet = value;
        } else {
            server[key] = value;
        }
    }
    // dns.fakeip's ranges move into the fakeip server (option/dns.go, LegacyDNSFakeIPOptions).
    if (type == "fakeip" && fakeip && isTrue(*fakeip, "enabled")) {
        for (const char* range : {"inet4_range", "inet6_range"})
            if (const Json* value = findMember(*fakeip, range))
                server[range] = *value;
    }
    if (!moved.strategy.is_null() || !moved.clientSubnet.is_null())
        facts.legacy.push_back(std::move(moved));
    return server;
}

bool isLegacyServer(const Json& server)
{
    const Json* type = findMember(server, "type");
    return !type || type->is_null() || (type->is_string() && (type->get_ref<const std::string&>().empty()
                                                              || type->get_ref<const std::string&>() == "legacy"));
}

// A typed server that needs no resolver of its own to reach: an IP literal or the system.
bool resolvesWithoutHelp(const Json& server)
{
    const std::string type = stringMember(server, "type");
    if (type == "local" || type == "dhcp" || type == "fakeip" || type == "hosts")
        return true;
    const std::string host = stringMember(server, "server");
    return host.empty() || isIpLiteral(host);
}

void migrateServers(Json& dns, DnsFacts& facts, DialectNotes& notes)
{
    Json* servers = arrayMember(dns, "servers");
    const Json* fakeip = objectMember(dns, "fakeip");
    if (servers) {
        Json kept = Json::array();
        for (std::size_t i = 0; i < servers->size(); ++i) {
            Json& server = (*servers)[i];
            const std::string name = "DNS server " + (stringMember(server, "tag").empty() ? std::to_string(i + 1)
                                                                                          : stringMember(server, "tag"));
            if (!server.is_object()) {
                notes.leftOut(name + " left out: not an object");
                continue;
            }
            if (!isLegacyServer(server)) {
                kept.push_back(std::move(server));
                continue;
            }
            std::string why;
            if (std::optional<Json> typed = typedServer(server, fakeip, facts, why)) {
                notes.migrated(name + ": legacy address became type " + stringMember(*typed, "type"));
                kept.push_back(std::move(*typed));
            } else if (why.empty()) {
                notes.migrated(name + ": rcode server became a predefined rule action");
            } else {
                notes.leftOut(name + " left out: " + why);
            }
        }
        *servers = std::move(kept);
        // A domain-named server needs a resolver since 1.12 (common/dialer/dialer.go,
        // "missing domain resolver for domain server address").
        std::string helper;
        for (const Json& server : *servers)
            if (server.is_object() && resolvesWithoutHelp(server) && !stringMember(server, "tag").empty()
                && stringMember(server, "type") != "fakeip") {
                helper = stringMember(server, "tag");
                break;
            }
        const bool needsHelp = std::any_of(servers->begin(), servers->end(), [](const Json& server) {
            return !resolvesWithoutHelp(server) && !findMember(server, "domain_resolver");
        });
        if (needsHelp && helper.empty()) {
            // Nothing else can resolve the name: the system resolver can.
            helper = "system-resolver";
            servers->push_back(Json{{"type", "local"}, {"tag", helper}});
        }
        for (Json& server : *servers) {
            if (resolvesWithoutHelp(server) || findMember(server, "domain_resolver"))
                continue;
            if (helper == stringMember(server, "tag"))
                continue;
            server["domain_resolver"] = helper;
            notes.migrated("DNS server " + stringMember(server, "tag") + ": its name is resolved by " + helper);
        }
        for (const Json& server : *servers)
            if (const std::string tag = stringMember(server, "tag"); !tag.empty())
                facts.serverTags.insert(tag);
    }
    if (fakeip) {
        dns.erase("fakeip");
        notes.migrated("dns.fakeip moved into the fakeip server");
    }
}

// One DNS rule: outbound items, Geo items, rcode servers, missing servers.
RuleFate migrateDnsRule(Json& rule, const std::string& name, DnsFacts& facts, DialectNotes& notes)
{
    if (!rule.is_object())
        return RuleFate::Keep;
    // The outbound item only chose the resolver of an outbound's own server
    // name; 1.12 says that with domain_resolver (docs/migration.md "Migrate
    // outbound DNS rule items to domain resolver", route/rule/rule_item_outbound.go).
    if (mentionsMember(rule, "outbound")) {
        const std::string server = stringMember(rule, "server");
        if (!server.empty())
            for (const std::string& outbound : stringList(findMember(rule, "outbound"))) {
                if (outbound == "any") {
                    if (facts.anyOutboundResolver.empty())
                        facts.anyOutboundResolver = server;
                } else {
                    facts.outboundResolvers.emplace(outbound, server);
                }
            }
        notes.migrated(name + ": outbound item became a domain resolver");
        return RuleFate::Remove;
    }
    if (dropGeo(rule, name, notes) == RuleFate::Remove)
        return RuleFate::Remove;
    if (!routesToTag(rule))
        return RuleFate::Keep;
    const Json* serverMember = findMember(rule, "server");
    if (!serverMember)
        return RuleFate::Keep;
    const std::string server = textFormOf(serverMember);
    if (auto code = facts.rcodes.find(server); code != facts.rcodes.end()) {
        replaceMember(rule, "server", Members{{"action", "predefined"}, {"rcode", code->second}});
        return RuleFate::Keep;
    }
    if (!facts.serverTags.count(server)) {
        notes.leftOut(name + " removed: no DNS server is tagged " + server);
        return RuleFate::Remove;
    }
    return RuleFate::Keep;
}

// The legacy per-server strategy and client subnet now belong to the rules
// using the server, and to dns itself for the default server (docs/migration.md
// "Servers with strategy", "Servers with client subnet").
void moveServerOptions(Json& dns, const DnsFacts& facts)
{
    if (facts.legacy.empty())
        return;
    std::string defaultServer = stringMember(dns, "final");
    if (defaultServer.empty())
        if (const Json* servers = findMember(dns, "servers"); servers && servers->is_array() && !servers->empty())
            defaultServer = stringMember(servers->front(), "tag");
    Json dnsLevel = Json::object(); // added after the rules: an insertion moves dns's members
    Json* rules = arrayMember(dns, "rules");
    for (const LegacyServerFacts& server : facts.legacy) {
        const std::pair<const char*, const Json*> options[] = {{"strategy", &server.strategy},
                                                               {"client_subnet", &server.clientSubnet}};
        for (const auto& [option, value] : options) {
            if (value->is_null())
                continue;
            if (rules)
                for (Json& rule : *rules)
                    if (rule.is_object() && memberEquals(rule, "server", server.tag) && !findMember(rule, option))
                        rule[option] = *value;
            if (!server.tag.empty() && server.tag == defaultServer && !findMember(dns, option))
                dnsLevel[option] = *value;
        }
    }
    for (auto& [option, value] : dnsLevel.items())
        dns[option] = std::move(value);
}

DnsFacts migrateDns(Json& config, DialectNotes& notes)
{
    DnsFacts facts;
    Json* dns = objectMember(config, "dns");
    if (!dns)
        return facts;
    // A list that is not a list is refused whole by the core's decoder.
    for (const char* list : {"servers", "rules"})
        if (const Json* member = findMember(*dns, list); member && !member->is_array()) {
            notes.leftOut(std::string("dns.") + list + " left out: not a list");
            dns->erase(list);
        }
    migrateServers(*dns, facts, notes);
    if (Json* rules = arrayMember(*dns, "rules")) {
        Json kept = Json::array();
        for (std::size_t i = 0; i < rules->size(); ++i)
            if (migrateDnsRule((*rules)[i], ruleName("DNS", i), facts, notes) == RuleFate::Keep)
                kept.push_back(std::move((*rules)[i]));
        *rules = std::move(kept);
    }
    moveServerOptions(*dns, facts);
    if (const Json* finalTag = findMember(*dns, "final"); finalTag && !facts.serverTags.count(textFormOf(finalTag))) {
        notes.leftOut("dns.final removed: no DNS server is tagged " + textFormOf(finalTag));
        dns->erase("final");
    }
    // Who resolves the outbounds' own server names, as the legacy rules said:
    // the "outbound any" rule's server, else the default server.
    if (facts.serverTags.count(facts.anyOutboundResolver))
        facts.defaultResolver = facts.anyOutboundResolver;
    else if (const std::string finalTag = stringMember(*dns, "final"); facts.serverTags.count(finalTag))
        facts.defaultResolver = finalTag;
    else if (const Json* servers = findMember(*dns, "servers"); servers && servers->is_array())
        for (const Json& server : *servers)
            if (const std::string tag = stringMember(server, "tag"); !tag.empty() && !memberEquals(server, "type", "fakeip")) {
                facts.defaultResolver = tag;
                break;
            }
    return facts;
}

// ---- outbounds ----------------------------------------------------------

struct OutboundFacts {
    std::set<std::string> dnsTags;     // removed "dns" outbounds: their rules hijack DNS
    std::set<std::string> removedTags; // every removed outbound
    // Outbounds and endpoints that remain; views into the document, which
    // keeps them while the migration runs.
    std::unordered_set<std::string_view> tags;
};

void migrateDomainStrategy(Json& outbound, const std::string& name, const std::string& resolverTag, DialectNotes& notes)
{
    const Json* strategy = findMember(outbound, "domain_strategy");
    if (!strategy)
        return;
    Json value = *strategy;
    Json* resolver = findMember(outbound, "domain_resolver");
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
        outbound.erase("domain_strategy");
        return;
    }
    // docs/migration.md "Migrate outbound domain strategy option to domain
    // resolver"; without it 1.13 stops (common/dialer/dialer.go,
    // deprecated.OptionLegacyDomainStrategyOptions).
    if (resolver && resolver->is_string()) {
        *resolver = Json{{"server", *resolver}, {"strategy", value}};
        outbound.erase("domain_strategy");
    } else if (resolver && resolver->is_object()) {
        if (!findMember(*resolver, "strategy"))
            (*resolver)["strategy"] = value;
        outbound.erase("domain_strategy");
    } else if (!resolverTag.empty()) {
        replaceMember(outbound, "domain_strategy", Members{{"domain_resolver", Json{{"server", resolverTag}, {"strategy", value}}}});
    } else {
        outbound.erase("domain_strategy");
        notes.leftOut(name + ": domain_strategy left out, the document has no DNS server to resolve with");
        return;
    }
    notes.migrated(name + ": domain_strategy became domain_resolver");
}

OutboundFacts migrateOutboundList(Json& config, const DnsFacts& dns, DialectNotes& notes)
{
    OutboundFacts facts;
    Json* outbounds = arrayMember(config, "outbounds");
    if (!outbounds)
        return facts;
    auto& list = outbounds->get_ref<Json::array_t&>();
    std::size_t next = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Json& outbound = list[i];
        if (!outbound.is_object()) {
            if (next != i)
                list[next] = std::move(outbound);
            ++next;
            continue;
        }
        const std::string tag = stringMember(outbound, "tag");
        const std::string type = stringMember(outbound, "type");
        const std::string name = "outbound " + tag;
        if (type == "dns") {
            // protocol/dns is no longer registered (include/registry.go); its
            // rules become the hijack-dns action (docs/migration.md 1.11.0).
            facts.dnsTags.insert(tag);
            facts.removedTags.insert(tag);
            notes.migrated(name + ": dns outbound became the hijack-dns action");
            continue;
        }
        if (type == "wireguard" || type == "shadowsocksr") {
            // Stubs that refuse to start (include/registry.go registerStubForRemovedOutbounds).
            facts.removedTags.insert(tag);
            notes.leftOut(name + " left out: the " + type + " outbound type was removed");
            continue;
        }
        // The server a legacy "outbound" DNS rule named for this outbound, else the default.
        const auto own = dns.outboundResolvers.find(tag);
        const bool hasOwn = own != dns.outboundResolvers.end() && dns.serverTags.count(own->second);
        migrateDomainStrategy(outbound, name, hasOwn ? own->second : dns.defaultResolver, notes);
        if (hasOwn && !findMember(outbound, "domain_resolver"))
            outbound["domain_resolver"] = own->second;
        if (next != i)
            list[next] = std::move(outbound);
        ++next;
    }
    list.resize(next);
    // Groups lose the names of removed outbounds, or the core would refuse them.
    if (!facts.removedTags.empty())
        for (Json& outbound : *outbounds)
            if (Json* members = arrayMember(outbound, "outbounds")) {
                Json cleaned = Json::array();
                for (Json& member : *members)
                    if (!member.is_string() || !facts.removedTags.count(member.get<std::string>()))
                        cleaned.push_back(std::move(member));
                *members = std::move(cleaned);
            }
    // Our own direct and private-address rules name the direct outbound; it must exist.
    const std::string directTag = directOutboundTag(config);
    const bool hasDirect = std::any_of(outbounds->begin(), outbounds->end(),
                                       [&](const Json& outbound) { return memberEquals(outbound, "tag", directTag); });
    if (!hasDirect) {
        outbounds->push_back(Json{{"type", "direct"}, {"tag", directTag}});
        notes.migrated("outbound " + directTag + " added for the direct routes");
    }
    for (const char* member : {"outbounds", "endpoints"})
        if (const Json* items = findMember(config, member); items && items->is_array()) {
            facts.tags.reserve(facts.tags.size() + items->size());
            for (const Json& item : *items)
                if (const Json* tag = findMember(item, "tag"); tag && tag->is_string())
                    facts.tags.insert(tag->get_ref<const std::string&>());
        }
    return facts;
}

// A direct outbound with no dial option: a typed DNS server may not detour to
// it (common/dialer/detour.go, "detour to an empty direct outbound makes no sense").
bool isEmptyDirect(const Json& config, const std::string& tag)
{
    const Json* outbounds = findMember(config, "outbounds");
    if (!outbounds || !outbounds->is_array())
        return false;
    for (const Json& outbound : *outbounds) {
        if (!memberEquals(outbound, "tag", tag))
            continue;
        if (!memberEquals(outbound, "type", "direct"))
            return false;
        for (const auto& [key, value] : outbound.items())
            if (key != "type" && key != "tag" && !value.is_null())
                return false;
        return true;
    }
    return false;
}

void pruneServerDetours(Json& config, const OutboundFacts& outbounds, DialectNotes& notes)
{
    Json* dns = objectMember(config, "dns");
    Json* servers = dns ? arrayMember(*dns, "servers") : nullptr;
    if (!servers)
        return;
    for (Json& server : *servers) {
        const Json* detour = findMember(server, "detour");
        if (!detour)
            continue;
        const std::string tag = textFormOf(detour);
        const std::string name = "DNS server " + stringMember(server, "tag");
        if (isEmptyDirect(config, tag)) {
            server.erase("detour");
            notes.migrated(name + ": detour to the plain direct outbound dropped (the same dial)");
        } else if (!outbounds.tags.count(tag)) {
            server.erase("detour");
            notes.leftOut(name + ": detour " + tag + " left out, no such outbound");
        }
    }
}

// ---- inbounds -----------------------------------------------------------

// Returns whether an inbound asked for sniffing.
bool migrateInboundList(Json& config, DialectNotes& notes)
{
    bool sniffed = false;
    Json* inbounds = arrayMember(config, "inbounds");
    if (!inbounds)
        return false;
    for (Json& inbound : *inbounds) {
        if (!inbound.is_object())
            continue;
        const std::string tag = stringMember(inbound, "tag");
        const std::string name = "inbound " + (tag.empty() ? stringMember(inbound, "type") : tag);
        sniffed = sniffed || isTrue(inbound, "sniff");
        // Legacy inbound fields were removed in 1.13 (option/outbound.go, "legacy
        // inbound fields are deprecated ..."); sniffing is a rule action now, and
        // the PROXY protocol fields went with 1.6 (option/inbound.go).
        for (const char* field : {"sniff", "sniff_override_destination", "sniff_timeout", "domain_strategy",
                                  "udp_disable_domain_unmapping", "proxy_protocol", "proxy_protocol_accept_no_header"})
            inbound.erase(field);
        if (!memberEquals(inbound, "type", "tun"))
            continue;
        // protocol/tun/inbound.go refuses these since 1.12 (and 1.13.0 panics on
        // them); docs/migration.md 1.10.0 "TUN address fields are merged".
        const std::pair<const char*, const char*> merged[] = {
            {"inet4_route_address", "route_address"},
            {"inet6_route_address", "route_address"},
            {"inet4_route_exclude_address", "route_exclude_address"},
            {"inet6_route_exclude_address", "route_exclude_address"},
        };
        for (const auto& [old, current] : merged) {
            const Json* value = findMember(inbound, old);
            if (!value)
                continue;
            const Json values = *value;
            inbound.erase(old);
            appendList(inbound, current, values);
            notes.migrated(name + ": " + old + " merged into " + current);
        }
        if (findMember(inbound, "gso")) {
            // The core picks GSO itself since 1.12.
            inbound.erase("gso");
            notes.migrated(name + ": gso dropped, the core chooses it");
        }
    }
    return sniffed;
}

// ---- route --------------------------------------------------------------

RuleFate migrateRouteRule(Json& rule, const std::string& name, const OutboundFacts& outbounds, DialectNotes& notes)
{
    if (!rule.is_object())
        return RuleFate::Keep;
    if (dropGeo(rule, name, notes) == RuleFate::Remove)
        return RuleFate::Remove;
    const Json* outbound = findMember(rule, "outbound");
    if (!outbound || !routesToTag(rule))
        return RuleFate::Keep;
    const std::string tag = textFormOf(outbound);
    if (outbounds.dnsTags.count(tag)) {
        if (findMember(rule, "action")) {
            rule["action"] = "hijack-dns";
            rule.erase("outbound");
        } else {
            replaceMember(rule, "outbound", Members{{"action", "hijack-dns"}});
        }
        notes.migrated(name + ": route to the dns outbound became hijack-dns");
        return RuleFate::Keep;
    }
    if (!outbounds.tags.count(tag)) {
        notes.leftOut(name + " removed: no outbound is tagged " + tag);
        return RuleFate::Remove;
    }
    return RuleFate::Keep;
}

bool isSniffAction(const Json& rule) { return memberEquals(rule, "action", "sniff"); }

void migrateRoute(Json& config, const DnsFacts& dns, const OutboundFacts& outbounds, bool sniffed, DialectNotes& notes)
{
    Json* route = objectMember(config, "route");
    Json* rules = route ? arrayMember(*route, "rules") : nullptr;
    if (rules) {
        Json kept = Json::array();
        for (std::size_t i = 0; i < rules->size(); ++i)
            if (migrateRouteRule((*rules)[i], ruleName("route", i), outbounds, notes) == RuleFate::Keep)
                kept.push_back(std::move((*rules)[i]));
        *rules = std::move(kept);
    }
    // Protocols are known only after sniffing, which inbounds no longer do
    // themselves: the sniff action must come first (docs/migration.md 1.11.0).
    const auto firstProtocol = rules ? std::find_if(rules->begin(), rules->end(),
                                                    [](const Json& rule) { return mentionsMember(rule, "protocol"); })
                                     : Json::iterator();
    const bool needsSniff = sniffed || (rules && firstProtocol != rules->end());
    if (needsSniff && !(rules && std::any_of(rules->begin(), firstProtocol, isSniffAction))) {
        if (!route) {
            config["route"] = Json::object();
            route = objectMember(config, "route");
        }
        if (!rules) {
            (*route)["rules"] = Json::array();
            rules = arrayMember(*route, "rules");
        }
        auto& list = rules->get_ref<Json::array_t&>();
        list.insert(list.begin(), Json{{"action", "sniff"}});
        notes.migrated("route: sniffing became the first rule's action");
    }
    if (!route && !dns.defaultResolver.empty()) {
        config["route"] = Json::object();
        route = objectMember(config, "route");
    }
    if (!route)
        return;
    for (const char* removed : {"geoip", "geosite"})
        if (findMember(*route, removed)) {
            route->erase(removed);
            notes.leftOut(std::string("route.") + removed + " left out, its database was removed");
        }
    if (const Json* finalTag = findMember(*route, "final"); finalTag && !outbounds.tags.count(textFormOf(finalTag))) {
        notes.leftOut("route.final removed: no outbound is tagged " + textFormOf(finalTag));
        route->erase("final");
    }
    // Since 1.12 a server name is resolved by a named DNS server
    // (deprecated.OptionMissingDomainResolver, common/dialer/dialer.go).
    if (!dns.defaultResolver.empty() && !findMember(*route, "default_domain_resolver")) {
        (*route)["default_domain_resolver"] = dns.defaultResolver;
        notes.migrated("route.default_domain_resolver set to " + dns.defaultResolver);
    }
}

// ---- experimental -------------------------------------------------------

void migrateExperimental(Json& config, DialectNotes& notes)
{
    Json* experimental = objectMember(config, "experimental");
    Json* clash = experimental ? objectMember(*experimental, "clash_api") : nullptr;
    if (!clash)
        return;
    // The cache moved out of the control API in 1.8 (docs/migration.md "Migrate
    // cache file from Clash API to independent options"; option/experimental.go).
    const bool cached = isTrue(*clash, "store_selected") || isTrue(*clash, "store_mode")
        || isTrue(*clash, "store_fakeip") || findMember(*clash, "cache_file") || findMember(*clash, "cache_id");
    if (cached && !findMember(*experimental, "cache_file")) {
        Json cache = Json{{"enabled", true}};
        if (const std::string path = stringMember(*clash, "cache_file"); !path.empty())
            cache["path"] = path;
        if (const std::string id = stringMember(*clash, "cache_id"); !id.empty())
            cache["cache_id"] = id;
        if (isTrue(*clash, "store_fakeip"))
            cache["store_fakeip"] = true;
        (*experimental)["cache_file"] = std::move(cache);
        notes.migrated("experimental.clash_api cache options moved to experimental.cache_file");
    }
    // The service's control API would listen without a secret for any web
    // origin and fetch a web UI; the client runs its own when it needs one.
    experimental->erase("clash_api");
    notes.migrated("experimental.clash_api of the service removed");
}

} // namespace

void migrateToCurrentDialect(Json& config, DialectNotes& notes)
{
    if (!config.is_object())
        return;
    const DnsFacts dns = migrateDns(config, notes);
    const OutboundFacts outbounds = migrateOutboundList(config, dns, notes);
    pruneServerDetours(config, outbounds, notes);
    const bool sniffed = migrateInboundList(config, notes);
    migrateRoute(config, dns, outbounds, sniffed, notes);
    migrateExperimental(config, notes);
}

} // namespace lumora
