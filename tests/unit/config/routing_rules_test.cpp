/*
 * Checks the domain lists and the functions that insert split-routing and DNS rules into a
 * configuration. The table tests parse small configurations whose own rules carry a "name", let a
 * function edit them in place, and turn the resulting rule array into short labels, so the
 * position of inserted rules can be compared at a glance. The remaining tests cover the choice of
 * the direct outbound tag and the recognition of retired node tags.
 */
#include "config/domain_lists.h"
#include "config/routing_rules.h"

#include <gtest/gtest.h>
#include <set>

namespace lumora {
namespace {

// Text that cannot be parsed is reported as a failure and replaced by a null value, so the test
// can go on.
Json parse(const char* text)
{
    auto parsed = parseConfigJson(std::string(text));
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : Json();
}

// A rule as a short label: inserted rules by kind, others by their "name".
std::vector<std::string> labels(const Json& rules)
{
    std::vector<std::string> out;
    for (const Json& rule : rules) {
        // Rules are recognised by comparing whole objects, so the tests have to insert them with
        // exactly the tags "node" and "direct". An entry that is not an object ends up with an
        // empty label.
        if (rule == proxyRouteRule("node"))
            out.push_back("proxy");
        else if (rule == directRouteRule("direct"))
            out.push_back("direct");
        else if (rule == privateAddressRouteRule("direct"))
            out.push_back("private");
        else if (rule == directDnsRule())
            out.push_back("dns");
        else
            out.push_back(memberTextForm(rule, "name"));
    }
    return out;
}

// Checks that no entry is empty, starts with a dot or contains a space. Duplicates shrink the set,
// so its size equals N only if the entries are all different.
template <std::size_t N> bool allDistinctDomains(const std::array<std::string_view, N>& list)
{
    std::set<std::string_view> seen(list.begin(), list.end());
    for (auto domain : list) {
        if (domain.empty() || domain.front() == '.' || domain.find(' ') != std::string_view::npos)
            return false;
    }
    return seen.size() == N;
}

TEST(DomainLists, CountsOrderAndShape)
{
    EXPECT_TRUE(allDistinctDomains(russianDirectDomains));
    EXPECT_TRUE(allDistinctDomains(russianDirectSuffixes));
    EXPECT_TRUE(allDistinctDomains(proxiedDomains));
    EXPECT_EQ(russianDirectSuffixes[0], "ru");
    EXPECT_EQ(russianDirectSuffixes[1], "su");
    EXPECT_EQ(russianDirectSuffixes[2], "xn--p1ai");
    // The suffix list is the three zones followed by the domain list in the same order, so suffix
    // 3 equals domain 0, gosuslugi.ru.
    for (std::size_t i = 0; i < russianDirectDomains.size(); ++i)
        EXPECT_EQ(russianDirectSuffixes[i + 3], russianDirectDomains[i]);
    // Landmarks of the fixed order.
    EXPECT_EQ(russianDirectDomains[0], "gosuslugi.ru");
    EXPECT_EQ(russianDirectDomains[10], "tbank.ru");
    EXPECT_EQ(russianDirectDomains[11], "tinkoff.ru");
    EXPECT_EQ(russianDirectDomains[26], "yandex.ru");
    EXPECT_EQ(russianDirectDomains[36], "vk.com");
    EXPECT_EQ(russianDirectDomains[63], "yoomoney.ru");
    EXPECT_EQ(proxiedDomains[0], "youtube.com");
    EXPECT_EQ(proxiedDomains[6], "telegram.org");
    EXPECT_EQ(proxiedDomains[49], "claude.ai");
    EXPECT_EQ(proxiedDomains[57], "github.com");
}

TEST(RoutingRules, InsertedRuleObjectsHaveTheirMembersInOrder)
{
    EXPECT_EQ(writeConfigJson(privateAddressRouteRule("bypass")),
              "{\n  \"ip_is_private\": true,\n  \"outbound\": \"bypass\"\n}");
    const Json proxy = proxyRouteRule("de-1");
    EXPECT_EQ(std::vector<std::string>({"domain", "domain_suffix", "outbound"}),
              std::vector<std::string>({proxy.begin().key(), std::next(proxy.begin()).key(),
                                        std::next(proxy.begin(), 2).key()}));
    // The same names appear as full domains and as suffixes, so a rule covers a name and its
    // subdomains.
    EXPECT_EQ(proxy["domain"], proxy["domain_suffix"]);
    EXPECT_EQ(proxy["domain"].size(), 61u);
    EXPECT_EQ(directRouteRule("direct")["domain_suffix"].size(), 67u);
    EXPECT_EQ(directDnsRule()["server"], "local");
}

TEST(RoutingRules, DirectDnsRuleNeedsALocalServer)
{
    struct Case {
        const char* name;
        const char* config;
        // An empty text means that the configuration must stay exactly as it was; otherwise it
        // lists the rule labels in order, separated by spaces.
        const char* expected;
    };
    // The rule is added when the server array has an entry tagged "local". The last case puts a
    // plain string before that entry to show that it is passed over; a "rules" member of the wrong
    // type is replaced by an array.
    const Case cases[] = {
        {"no local server", R"({"dns":{"servers":[{"tag":"remote"}],"rules":[{"name":"a"}]}})", ""},
        {"servers not an array", R"({"dns":{"servers":{"tag":"local"}}})", ""},
        {"dns not an object", R"({"dns":[{"tag":"local"}]})", ""},
        {"no rules", R"({"dns":{"servers":[{"tag":"local"}]}})", "dns"},
        {"rules not an array", R"({"dns":{"servers":[{"tag":"local"}],"rules":"x"}})", "dns"},
        {"three rules", R"({"dns":{"servers":["x",{"tag":"local"}],"rules":[{"name":"a"},{"name":"b"},{"name":"c"}]}})",
         "dns a b c"},
    };
    for (const Case& c : cases) {
        Json config = parse(c.config);
        // The function edits its argument, so a copy is needed to prove that nothing changed.
        const Json before = config;
        addRussianDirectDnsRules(config);
        if (std::string(c.expected).empty()) {
            EXPECT_EQ(config, before) << c.name;
            continue;
        }
        std::string joined;
        for (const auto& label : labels(config["dns"]["rules"]))
            joined += (joined.empty() ? "" : " ") + label;
        EXPECT_EQ(joined, c.expected) << c.name;
    }
    // "rules" keeps its place when it existed.
    Json config = parse(R"({"dns":{"rules":[],"servers":[{"tag":"local"}],"final":"local"}})");
    addRussianDirectDnsRules(config);
    EXPECT_EQ(config["dns"].begin().key(), "rules");
}

// Inserted rules go after the unbroken run of setup rules at the start: sniff, hijack-dns, port 53
// or protocol dns. In the second case A comes first, so that run is empty and the later sniff rule
// stays behind A.
TEST(RoutingRules, SplitRulesGoAfterTheLeadingSetupRules)
{
    struct Case {
        const char* name;
        const char* rules;
        // An empty tag leaves the proxy rule out; the direct and private rules are still inserted.
        const char* nodeTag;
        std::vector<std::string> expected;
    };
    // Types matter when a setup rule is recognised: the numbers 53 and 53.0 count, but the string
    // "53" and the list ["dns"] do not.
    const Case cases[] = {
        {"sniff and hijack first",
         R"([{"name":"sniff","action":"sniff"},{"name":"hijack","action":"hijack-dns"},{"name":"A"},{"name":"B"}])",
         "node", {"sniff", "hijack", "proxy", "direct", "private", "A", "B"}},
        {"setup rule after an ordinary one", R"([{"name":"A"},{"name":"sniff","action":"sniff"}])", "node",
         {"proxy", "direct", "private", "A", "sniff"}},
        {"port 53 first", R"([{"name":"dns53","port":53},{"name":"A"}])", "node",
         {"dns53", "proxy", "direct", "private", "A"}},
        {"port 53 as a string", R"([{"name":"s53","port":"53"}])", "node", {"proxy", "direct", "private", "s53"}},
        {"protocol dns", R"([{"name":"p","protocol":"dns"}])", "node", {"p", "proxy", "direct", "private"}},
        {"protocol as a list", R"([{"name":"p","protocol":["dns"]}])", "node", {"proxy", "direct", "private", "p"}},
        {"only setup rules", R"([{"name":"s","action":"sniff"},{"name":"h","port":53.0}])", "node",
         {"s", "h", "proxy", "direct", "private"}},
        {"non-object first", R"(["x",{"name":"A"}])", "node", {"proxy", "direct", "private", "", "A"}},
        {"empty node tag", R"([{"name":"A"}])", "", {"direct", "private", "A"}},
    };
    for (const Case& c : cases) {
        Json route = Json::object();
        route["rules"] = parse(c.rules);
        addSplitRouteRules(route, "direct", c.nodeTag);
        EXPECT_EQ(labels(route["rules"]), c.expected) << c.name;
    }
    // Without a "rules" member the array is created and placed after the existing members.
    Json route = parse(R"({"final":"proxy"})");
    addSplitRouteRules(route, "direct", "node");
    EXPECT_EQ(labels(route["rules"]), std::vector<std::string>({"proxy", "direct", "private"}));
    EXPECT_EQ(std::next(route.begin()).key(), "rules");
}

TEST(RoutingRules, DirectOutboundTag)
{
    struct Case {
        const char* config;
        const char* expected;
    };
    // A tag equal to "direct" in any letter case wins, whatever its type or position, and is
    // returned in its own spelling. Next comes the first outbound of type direct with a non-empty
    // tag, where the number 5 is read as "5". If neither exists, or the structure is not usable,
    // the result is "direct".
    const Case cases[] = {
        {R"({"outbounds":[{"type":"direct","tag":"bypass"},{"type":"selector","tag":"Direct"}]})", "Direct"},
        {R"({"outbounds":[{"type":"vless","tag":"x"},{"type":"direct","tag":"bypass"}]})", "bypass"},
        {R"({"outbounds":[{"type":"direct"},{"type":"direct","tag":""},{"type":"direct","tag":"b2"}]})", "b2"},
        {R"({"outbounds":[{"type":"vless","tag":"x"}]})", "direct"},
        {R"({"outbounds":{"type":"direct","tag":"bypass"}})", "direct"},
        {R"({"outbounds":["direct",{"type":"direct","tag":5}]})", "5"},
        {R"([])", "direct"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(directOutboundTag(parse(c.config)), c.expected) << c.config;
}

TEST(RoutingRules, RetiredNodeTags)
{
    // Letter case is ignored. The tag may be "nl" alone or start with "nl-"; "nl-reality" and
    // "nether" also count further inside, as in de-nl-reality-1 and the-NETHER.
    for (const char* tag : {"NL", "nl", "nl-2", "NL-Reality-2", "de-nl-reality-1", "Netherlands-1", "the-NETHER"})
        EXPECT_TRUE(isRetiredNodeTag(tag)) << tag;
    // Near misses: "nl" followed by something other than a hyphen, as in nl2, nld and nl_1, does
    // not count, nor does a plain "nl" at the end, as in de-nl.
    for (const char* tag : {"finland-1", "", "nl2", "nld", "de-nl", "nl_1", "Нидерланды"})
        EXPECT_FALSE(isRetiredNodeTag(tag)) << tag;
}

} // namespace
} // namespace lumora
