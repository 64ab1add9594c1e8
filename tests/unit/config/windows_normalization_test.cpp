/*
 * Runs the in-place rewrite of a sing-box config on small JSON literals and compares the outcome
 * with hand-written JSON. Each literal goes through parse, then normalizeSingBoxForWindows with a
 * node tag, and the changed document is inspected member by member. Much of the checking is about
 * position as well as content: keys() lists member names in document order, and comparing the
 * written text makes a moved member a mismatch. The last test feeds shapes that do not fit, where
 * the rewrite must neither throw nor stop.
 */
#include "config/routing_rules.h"
#include "config/windows_normalization.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// A failed parse is recorded without ending the test, and the caller goes on with a null document.
// The source text is printed because many literals pass through here.
Json parse(const std::string& text)
{
    auto parsed = parseConfigJson(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : Json();
}

// Names come out in iteration order, so comparing with a Keys list checks where a member stands as
// well as that it exists.
std::vector<std::string> keys(const Json& object)
{
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.push_back(it.key());
    return out;
}

using Keys = std::vector<std::string>;

// The default tag is the one the DNS and split-rule test expects inside proxyRouteRule, so change
// both together.
Json normalized(const std::string& text, const std::string& tag = "de-1")
{
    Json config = parse(text);
    normalizeSingBoxForWindows(config, tag);
    return config;
}

TEST(WindowsNormalization, RouteIsAddedLastOrFixedInPlace)
{
    Json config = normalized(R"({"inbounds":[],"outbounds":[],"log":{}})");
    EXPECT_EQ(keys(config), Keys({"inbounds", "outbounds", "log", "route"}));
    EXPECT_EQ(keys(config["route"]), Keys({"auto_detect_interface", "rules"}));
    EXPECT_EQ(config["route"]["auto_detect_interface"], true);
    EXPECT_EQ(config["route"]["rules"].size(), 3u);

    // An existing route keeps its place ahead of dns. Inside it, auto_detect_interface turns true
    // where it stood, override_android_vpn is dropped, final stays, and the missing rules member
    // goes to the end.
    config = normalized(R"({"route":{"auto_detect_interface":false,"override_android_vpn":true,"final":"x"},"dns":{}})");
    EXPECT_EQ(keys(config), Keys({"route", "dns"}));
    EXPECT_EQ(keys(config["route"]), Keys({"auto_detect_interface", "final", "rules"}));
    EXPECT_EQ(config["route"]["auto_detect_interface"], true);

    // A route of the wrong type is replaced in its place.
    config = normalized(R"({"route":[1],"log":{}})");
    EXPECT_EQ(keys(config), Keys({"route", "log"}));
    EXPECT_TRUE(config["route"].is_object());
}

TEST(WindowsNormalization, TunInboundMembersAndPlacement)
{
    struct Case {
        const char* name;
        const char* inbound;
        const char* expected; // the inbound after the rewrite
    };
    const Case cases[] = {
        {"bare tun", R"({"type":"tun"})",
         R"({"type":"tun","tag":"tun-in","interface_name":"lumora0","auto_route":true,"strict_route":true,"stack":"mixed","address":["172.19.0.1/30"],"endpoint_independent_nat":true})"},
        {"named interface and system stack kept in place",
         R"({"stack":"system","type":"tun","interface_name":"wg-x","strict_route":false,"tag":null})",
         R"({"stack":"system","type":"tun","interface_name":"wg-x","strict_route":true,"tag":"tun-in","auto_route":true,"address":["172.19.0.1/30"],"endpoint_independent_nat":true})"},
        {"older address members",
         R"({"type":"tun","tag":"t","inet4_address":"10.0.0.1/30","inet6_address":"fd00::1/126","address":null,"sniff":true,"domain_strategy":"ipv4_only"})",
         R"({"type":"tun","tag":"t","address":["172.19.0.1/30"],"interface_name":"lumora0","auto_route":true,"strict_route":true,"stack":"mixed","endpoint_independent_nat":true})"},
        {"own address kept", R"({"type":"tun","address":["10.9.0.1/30"],"endpoint_independent_nat":false})",
         R"({"type":"tun","address":["10.9.0.1/30"],"endpoint_independent_nat":true,"tag":"tun-in","interface_name":"lumora0","auto_route":true,"strict_route":true,"stack":"mixed"})"},
        {"socks only loses sniffing",
         R"({"type":"socks","sniff":true,"sniff_override_destination":false,"domain_strategy":"x","listen_port":1080})",
         R"({"type":"socks","listen_port":1080})"},
        {"type TUN in capitals is not tun", R"({"type":"TUN","sniff":true})", R"({"type":"TUN"})"},
    };
    for (const Case& c : cases) {
        // The number and the string after the inbound check that entries which are not objects are
        // passed over; the 7 must still be at index 1.
        Json config = normalized(std::string(R"({"inbounds":[)") + c.inbound + R"(,7,"s"]})");
        EXPECT_EQ(writeConfigJson(config["inbounds"][0]), writeConfigJson(parse(c.expected))) << c.name;
        EXPECT_EQ(config["inbounds"][1], 7) << c.name;
    }
    // No TUN inbound is created.
    EXPECT_EQ(normalized(R"({"inbounds":[{"type":"mixed"}]})")["inbounds"].size(), 1u);
}

TEST(WindowsNormalization, OutboundsArePinnedToTheNode)
{
    Json config = normalized(R"({"outbounds":[
        {"type":"selector","tag":"proxy","outbounds":["a","b"],"default":"a","x":1},
        {"type":"selector","tag":"second"},
        {"type":"urltest","tag":"auto","outbounds":["a","b"]},
        {"type":"vless","tag":"a","tls":{"enabled":true,"utls":{"enabled":false,"fingerprint":"chrome","extra":1}}},
        {"type":"vless","tag":"b","tls":{"server_name":"s"}},
        {"type":"vless","tag":"c"},
        {"type":"vless","tag":"d","tls":null},
        {"type":"vmess","tag":"e","tls":{"enabled":true}},
        "not an object"]})",
                             "a");
    // Both selectors are narrowed to the given tag, whether or not they had outbounds and default,
    // and the unrelated member x survives. The urltest group keeps its two candidates.
    const Json& out = config["outbounds"];
    EXPECT_EQ(writeConfigJson(out[0]),
              writeConfigJson(parse(R"({"type":"selector","tag":"proxy","outbounds":["a"],"default":"a","x":1})")));
    EXPECT_EQ(writeConfigJson(out[1]),
              writeConfigJson(parse(R"({"type":"selector","tag":"second","outbounds":["a"],"default":"a"})")));
    EXPECT_EQ(out[2], parse(R"({"type":"urltest","tag":"auto","outbounds":["a","b"]})"));
    EXPECT_EQ(writeConfigJson(out[3]["tls"]["utls"]),
              writeConfigJson(parse(R"({"enabled":true,"fingerprint":"firefox","extra":1})")));
    // A vless outbound gains utls only when its tls is an object. Without tls, or with tls null,
    // it stays as given, and so does the vmess outbound although its tls is enabled.
    EXPECT_EQ(keys(out[4]["tls"]), Keys({"server_name", "utls"}));
    EXPECT_EQ(keys(out[4]["tls"]["utls"]), Keys({"enabled", "fingerprint"}));
    EXPECT_EQ(out[5], parse(R"({"type":"vless","tag":"c"})"));
    EXPECT_EQ(out[6], parse(R"({"type":"vless","tag":"d","tls":null})"));
    EXPECT_EQ(out[7], parse(R"({"type":"vmess","tag":"e","tls":{"enabled":true}})"));
    EXPECT_EQ(out[8], "not an object");
}

TEST(WindowsNormalization, DnsRuleAndSplitRulesUseTheDirectTagFoundFirst)
{
    Json config = normalized(R"({"dns":{"servers":[{"tag":"local"}]},
        "outbounds":[{"type":"direct","tag":"bypass"},{"type":"selector","tag":"p"}],
        "route":{"rules":[{"action":"sniff"}]}})");
    const Json& rules = config["route"]["rules"];
    // Four is the one rule given in the input plus the three that an input without rules ends up
    // with. Asserting it first keeps the indexing below in range.
    ASSERT_EQ(rules.size(), 4u);
    EXPECT_EQ(rules[1], proxyRouteRule("de-1"));
    EXPECT_EQ(rules[2], directRouteRule("bypass"));
    EXPECT_EQ(rules[3], privateAddressRouteRule("bypass"));
    EXPECT_EQ(config["dns"]["rules"][0], directDnsRule());
}

TEST(WindowsNormalization, UnexpectedShapesNeverFail)
{
    for (const char* text : {R"([])", R"("x")", R"(null)", R"({"inbounds":{},"outbounds":"x","dns":5,"route":null})",
                             R"({"inbounds":[null,[],{"type":5}],"outbounds":[{"type":"selector","outbounds":5}]})",
                             R"({"outbounds":[{"type":"vless","tls":{"utls":[1]}}]})"}) {
        Json config = parse(text);
        EXPECT_NO_THROW(normalizeSingBoxForWindows(config, "n")) << text;
    }
    // An array in place of utls cannot be patched member by member, so the expected result is a
    // fresh object with nothing of the array left.
    Json config = normalized(R"({"outbounds":[{"type":"vless","tls":{"utls":[1]}}]})");
    EXPECT_EQ(config["outbounds"][0]["tls"]["utls"], parse(R"({"enabled":true,"fingerprint":"firefox"})"));
}

} // namespace
} // namespace lumora
