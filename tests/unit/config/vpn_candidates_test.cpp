#include "config/routing_rules.h"
#include "config/vpn_candidates.h"
#include "config/windows_normalization.h"

#include "support/qt_printers.h"

#include <QFile>
#include <gtest/gtest.h>
#include <random>

namespace lumora {
namespace {

// The directory is a compile-time macro joined to the literal, so the tests do not depend on the
// working directory.
QString fixture(const char* name)
{
    QFile file(QStringLiteral(LUMORA_TEST_DATA_DIR "/config/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// A parse failure is recorded without ending the test, and a null value is returned so that the
// optional is not read while empty.
Json parse(const QString& text)
{
    auto parsed = parseConfigJson(text);
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : Json();
}

QStringList tagsOf(const QList<PreparedVpnCandidate>& candidates)
{
    QStringList tags;
    for (const auto& candidate : candidates)
        tags.append(candidate.tag());
    return tags;
}

// A document around the given outbounds; VLESS nodes get the uuid every
// usable node has unless they name one.
QString document(const QString& outbounds, const QString& route = QStringLiteral("{}"))
{
    auto list = parseConfigJson(QStringLiteral("[%1]").arg(outbounds));
    EXPECT_TRUE(list) << outbounds.toStdString();
    for (Json& outbound : *list)
        if (memberEquals(outbound, "type", "vless") && !outbound.contains("uuid"))
            outbound["uuid"] = "6513270e-269e-4d37-b2a7-4de452e6b438";
    return QStringLiteral(R"({"inbounds":[{"type":"tun"}],"outbounds":%1,"route":%2})")
        .arg(QString::fromStdString(writeConfigJson(*list)), route);
}

TEST(VpnCandidates, RecognisesSingBoxDocumentsAndLinks)
{
    struct Case {
        const char* text;
        bool expected;
    };
    // The top level must be an object in which inbounds and outbounds are both arrays. Their
    // order, their content and extra members do not matter, but a missing closing brace makes the
    // whole text fail.
    const Case json[] = {
        {R"({"inbounds":[],"outbounds":[]})", true},
        {R"(  {"outbounds":[1],"x":null,"inbounds":[{}]}  )", true},
        {R"([{"inbounds":[],"outbounds":[]}])", false},
        {R"({"inbounds":{},"outbounds":[]})", false},
        {R"({"inbounds":[],"outbounds":null})", false},
        {R"({"outbounds":[]})", false},
        {R"({"inbounds":[],"outbounds":[])", false},
        {"https://example.com/sub", false},
        {"", false},
    };
    for (const Case& c : json)
        EXPECT_EQ(looksLikeSingBoxJson(QString::fromUtf8(c.text)), c.expected) << c.text;

    // Surrounding white space and the case of the scheme are ignored. A bare host name or another
    // scheme such as ftp or vless is not a link to download.
    const Case links[] = {
        {"https://sub.example.com/s/abc?token=1", true}, {"  http://127.0.0.1:8080/x \n", true},
        {"HTTPS://EXAMPLE.COM/SUB", true},               {"HtTp://example.com", true},
        {"ftp://example.com/sub", false},                {"vless://uuid@host:443", false},
        {"example.com/sub", false},                      {"", false},
        {"{\"inbounds\":[]}", false},
    };
    for (const Case& c : links)
        EXPECT_EQ(looksLikeHttpUrl(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(VpnCandidates, WhichVlessOutboundsBecomeCandidates)
{
    struct Case {
        const char* name;
        const char* outbounds;
        QStringList expected;
    };
    const Case cases[] = {
        {"one node and a selector",
         R"({"type":"selector","tag":"proxy","outbounds":["de-1"]},{"type":"vless","tag":"de-1","server":"h","server_port":443})",
         {"de-1"}},
        {"same tag twice",
         R"({"type":"vless","tag":"de-1","server":"a","server_port":443},{"type":"vless","tag":"de-1","server":"b","server_port":443})",
         {"de-1"}},
        {"tags differing in case are distinct",
         R"({"type":"vless","tag":"de-1","server":"a","server_port":1},{"type":"vless","tag":"DE-1","server":"b","server_port":1})",
         {"de-1", "DE-1"}},
        {"port 0, port as text, no server",
         R"({"type":"vless","tag":"p0","server":"h","server_port":0},{"type":"vless","tag":"ptext","server":"h","server_port":"443"},{"type":"vless","tag":"nosrv","server_port":443})",
         {"ptext"}},
        {"ports of other forms",
         R"({"type":"vless","tag":"f","server":"h","server_port":0.6},{"type":"vless","tag":"neg","server":"h","server_port":-443},{"type":"vless","tag":"hex","server":"h","server_port":"0x1bb"},{"type":"vless","tag":"bool","server":"h","server_port":true},{"type":"vless","tag":"huge","server":"h","server_port":1e300},{"type":"vless","tag":"low","server":"h","server_port":0.4},{"type":"vless","tag":"tiny","server":"h","server_port":1e-400})",
         {"f", "hex"}},
        {"white space around tag and server",
         R"({"type":"vless","tag":"  fi-1 ","server":" h ","server_port":443},{"type":"vless","tag":" ","server":"h","server_port":443},{"type":"vless","tag":"x","server":"  ","server_port":443})",
         {"fi-1"}},
        {"other protocols and types never",
         R"({"type":"vmess","tag":"vm","server":"h","server_port":443},{"type":"trojan","tag":"tr","server":"h","server_port":443},{"type":"VLESS","tag":"caps","server":"h","server_port":443},{"type":"vless","tag":"ok","server":"h","server_port":443})",
         {"ok"}},
        {"retired nodes and retired trimmed tags",
         R"({"type":"vless","tag":"NL-Reality-2","server":"h","server_port":443},{"type":"vless","tag":" nl ","server":"h","server_port":443},{"type":"vless","tag":"se-1","server":"h","server_port":443})",
         {"se-1"}},
        {"a numeric tag", R"({"type":"vless","tag":7,"server":"h","server_port":443})", {"7"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tagsOf(buildWindowsVpnCandidates(document(QString::fromUtf8(c.outbounds)))), c.expected) << c.name;

    for (const char* text : {"[]", "{\"outbounds\":{}}", "{\"inbounds\":[]}", "nonsense"})
        EXPECT_TRUE(buildWindowsVpnCandidates(QString::fromUtf8(text)).isEmpty()) << text;
}

TEST(VpnCandidates, RetiredNodesVanishFromEveryGroupRuleAndFinal)
{
    // Two retired VLESS nodes are named in each place that can refer to a node: three kinds of
    // group, a group's default, two route rules and the final route. A reference left behind would
    // point to an outbound that no longer exists.
    const QString text = document(
        QStringLiteral(R"({"type":"selector","tag":"proxy","outbounds":["auto","NL-Reality-2","de-1"],"default":"NL-Reality-2"},
           {"type":"urltest","tag":"auto","outbounds":["NL-Reality-2","de-1","nl-3"]},
           {"type":"loadbalance","tag":"lb","outbounds":["nl-3",{"x":1},"de-1"]},
           {"type":"vless","tag":"NL-Reality-2","server":"h","server_port":443},
           {"type":"vless","tag":"nl-3","server":"h","server_port":443},
           {"type":"vmess","tag":"nl-vmess","server":"h","server_port":443},
           {"type":"vless","tag":"de-1","server":"h","server_port":443},
           {"type":"direct","tag":"direct"})"),
        QStringLiteral(R"({"rules":[{"outbound":"NL-Reality-2"},"keep",{"outbound":"de-1"},{"outbound":"nl-3","x":1}],"final":"NL-Reality-2"})"));
    const auto candidates = buildWindowsVpnCandidates(text);
    ASSERT_EQ(tagsOf(candidates), QStringList({"de-1"}));
    const Json config = parse(candidates[0].configJson());
    const Json& outbounds = config["outbounds"];
    // The urltest group starts as NL-Reality-2, de-1, nl-3 and keeps de-1 alone.
    EXPECT_EQ(outbounds[1]["outbounds"], Json::array({"de-1"})) << "urltest group";
    // A group member that is not a string cannot be a retired tag, so {"x":1} stays in its place.
    EXPECT_EQ(writeConfigJson(outbounds[2]["outbounds"]), writeConfigJson(parse(R"([{"x":1},"de-1"])")));
    // Only VLESS nodes are dropped; a retired-looking VMess stays an outbound.
    QStringList outboundTags;
    for (const Json& outbound : outbounds)
        outboundTags.append(QString::fromStdString(memberTextForm(outbound, "tag")));
    EXPECT_EQ(outboundTags, QStringList({"proxy", "auto", "lb", "nl-vmess", "de-1", "direct"}));
    // The final route named a retired node, so the member is removed and not pointed at another
    // node.
    EXPECT_FALSE(config["route"].contains("final"));
    const Json& rules = config["route"]["rules"];
    // Of the four input rules, the two for retired nodes go. The other two follow three rules
    // placed in front of them, which makes five and puts "keep" at index 3.
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[3], "keep");
    EXPECT_EQ(rules[4], parse(R"({"outbound":"de-1"})"));
}

TEST(VpnCandidates, OnlyRetiredNodesYieldNothing)
{
    EXPECT_TRUE(buildWindowsVpnCandidates(
                    document(QStringLiteral(R"({"type":"vless","tag":"nl-1","server":"h","server_port":443})")))
                    .isEmpty());
}

TEST(VpnCandidates, RealisticDocumentMatchesItsGoldenCandidate)
{
    const auto candidates = buildWindowsVpnCandidates(fixture("realistic_subscription.json"));
    // The candidates keep the order of the document, which the index-based checks below rely on.
    ASSERT_EQ(tagsOf(candidates), QStringList({"DE-Reality-1", "Финляндия Хельсинки", "SE-Reality-1"}));
    EXPECT_EQ(candidates[0].configJson(), fixture("realistic_candidate_de_reality_1.golden.json"));
    // Produced on demand, the same text every time.
    EXPECT_EQ(candidates[0].configJson(), candidates[0].configJson());
    // The golden file covers the first candidate. These checks show that the second one is built
    // around its own tag in both the selector and the route.
    const Json finland = parse(candidates[1].configJson());
    EXPECT_EQ(finland["outbounds"][0]["default"], "Финляндия Хельсинки");
    EXPECT_EQ(finland["route"]["rules"][2]["outbound"], "Финляндия Хельсинки");
}

// Random documents built from the pieces that matter to the rewrite.
class RandomDocuments {
public:
    // A fixed seed makes the sequence of documents repeatable with the same standard library.
    explicit RandomDocuments(unsigned seed) : m_random(seed) {}

    Json next()
    {
        static const char* kTags[] = {"de-1", "fi-2", "NL-Reality-1", "nl", "se-1", "Netherlands-3", "us 4",
                                      "Германия-5", "de-1", "direct", "proxy"};
        Json outbounds = Json::array();
        std::vector<std::string> tags;
        const int count = pick(0, 12);
        for (int i = 0; i < count; ++i) {
            Json outbound = Json::object();
            const int kind = pick(0, 9);
            const std::string tag = kTags[pick(0, std::size(kTags) - 1)];
            tags.push_back(tag);
            if (kind <= 5) {
                outbound["type"] = "vless";
                outbound["tag"] = tag;
                if (pick(0, 5))
                    outbound["server"] = "10.0.0." + std::to_string(i);
                outbound["server_port"] = pick(0, 6) ? Json(443) : Json("8443");
                outbound["uuid"] = "6513270e-269e-4d37-b2a7-4de452e6b438";
                if (pick(0, 1))
                    outbound["tls"] = {{"enabled", true}, {"utls", {{"fingerprint", "chrome"}}}};
            } else if (kind == 6) {
                outbound["type"] = "vmess";
                outbound["tag"] = tag;
            } else if (kind == 7) {
                outbound["type"] = "direct";
                outbound["tag"] = "direct";
            } else {
                outbound["type"] = kind == 8 ? "selector" : "urltest";
                outbound["tag"] = kind == 8 ? "proxy" : "auto";
                outbound["outbounds"] = Json::array();
            }
            outbounds.push_back(outbound);
        }
        for (Json& outbound : outbounds) {
            if (outbound.contains("outbounds")) {
                for (const std::string& tag : tags) {
                    if (pick(0, 1))
                        outbound["outbounds"].push_back(tag);
                }
            }
        }
        Json rules = Json::array();
        const int ruleCount = pick(0, 5);
        for (int i = 0; i < ruleCount; ++i) {
            switch (pick(0, 4)) {
            case 0: rules.push_back({{"action", "sniff"}}); break;
            case 1: rules.push_back({{"protocol", "dns"}, {"action", "hijack-dns"}}); break;
            case 2: rules.push_back({{"port", 53}}); break;
            default: rules.push_back({{"domain", {"x.org"}}, {"outbound", tags.empty() ? "direct" : tags[0]}});
            }
        }
        Json config = Json::object();
        config["inbounds"] = Json::array({{{"type", "tun"}, {"sniff", true}}});
        config["outbounds"] = outbounds;
        if (pick(0, 3))
            config["route"] = {{"rules", rules}, {"final", tags.empty() ? "direct" : tags.back()}};
        if (pick(0, 1))
            config["dns"] = {{"servers", {{{"tag", "local"}, {"address", "local"}}}}};
        return config;
    }

private:
    // Both ends are inclusive, which is why array indexes are drawn up to size - 1. The upper end
    // is a std::size_t so that std::size() can be passed without a cast. How the distribution maps
    // raw numbers is left to the standard library, so another library may yield other documents.
    int pick(int low, std::size_t high) { return std::uniform_int_distribution<int>(low, static_cast<int>(high))(m_random); }
    std::mt19937 m_random;
};

// Whole values are compared, so a rule with one extra or different member does not count as equal.
std::size_t countEqual(const Json& list, const Json& item)
{
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), item));
}

// Every string anywhere in a value, for the "no retired tag survives" check.
void collectStrings(const Json& value, std::vector<std::string>& out)
{
    if (value.is_string())
        out.push_back(value.get<std::string>());
    // Walking an object visits its values and not its member names, so a key is not collected.
    if (value.is_structured()) {
        for (const Json& child : value)
            collectStrings(child, out);
    }
}

TEST(VpnCandidates, PropertiesOverRandomDocuments)
{
    RandomDocuments documents(20240607);
    int candidatesSeen = 0;
    for (int round = 0; round < 400; ++round) {
        const Json source = documents.next();
        // The source text is kept so that a failing round can be reproduced from the test output
        // alone.
        const std::string sourceText = writeConfigJson(source);
        const auto candidates = buildWindowsVpnCandidates(QString::fromStdString(sourceText));
        QStringList seen;
        for (const auto& candidate : candidates) {
            ++candidatesSeen;
            const std::string tag = candidate.tag().toStdString();
            EXPECT_FALSE(isRetiredNodeTag(tag)) << sourceText;
            EXPECT_FALSE(seen.contains(candidate.tag())) << sourceText;
            seen.append(candidate.tag());

            const std::string text = candidate.configJson().toStdString();
            auto parsed = parseConfigJson(text);
            // A fatal check is needed here because the lines below read the optional.
            ASSERT_TRUE(parsed) << text;
            // The text parses back to itself: same members, same order.
            EXPECT_EQ(writeConfigJson(*parsed), text);

            for (const Json& outbound : (*parsed)["outbounds"]) {
                // Whatever members a selector had, it must end up with the candidate's tag as its
                // one choice and its default. That ties each config to a single node.
                if (memberEquals(outbound, "type", "selector")) {
                    EXPECT_EQ(outbound["outbounds"], Json::array({tag})) << text;
                    EXPECT_EQ(outbound["default"], tag) << text;
                }
                if (memberEquals(outbound, "type", "vless")) {
                    EXPECT_FALSE(isRetiredNodeTag(memberTextForm(outbound, "tag"))) << text;
                }
            }
            if (const Json* route = findMember(*parsed, "route")) {
                EXPECT_FALSE(isRetiredNodeTag(memberTextForm(*route, "final"))) << text;
                // at() throws when the member is missing, so a route without rules fails the test
                // instead of being passed over.
                for (const Json& rule : route->at("rules"))
                    EXPECT_FALSE(isRetiredNodeTag(memberTextForm(rule, "outbound"))) << text;
                // The direct tag is read from the finished config, because the expected direct
                // rules must name the outbound found there.
                const std::string direct = directOutboundTag(*parsed);
                // A count of exactly one catches both a rule that was not added and one that was
                // added twice.
                EXPECT_EQ(countEqual(route->at("rules"), proxyRouteRule(tag)), 1u) << text;
                EXPECT_EQ(countEqual(route->at("rules"), directRouteRule(direct)), 1u) << text;
                EXPECT_EQ(countEqual(route->at("rules"), privateAddressRouteRule(direct)), 1u) << text;
            }
            if (const Json* dns = findMember(*parsed, "dns")) {
                EXPECT_EQ(countEqual(dns->at("rules"), directDnsRule()), 1u) << text;
            }
            // This pass covers urltest groups as well. They may keep several members, so the check
            // is just that no retired name is left among them.
            for (const Json& outbound : (*parsed)["outbounds"]) {
                std::vector<std::string> names;
                if (const Json* members = findMember(outbound, "outbounds"))
                    collectStrings(*members, names);
                for (const std::string& name : names)
                    EXPECT_FALSE(isRetiredNodeTag(name)) << name << " in " << text;
            }
        }
    }
    // The checks above sit inside the candidate loop and would pass unnoticed if the generator
    // stopped producing usable nodes. More than 200 candidates in 400 rounds shows that they
    // really ran.
    EXPECT_GT(candidatesSeen, 200);
}

TEST(VpnCandidates, MalformedAndAdversarialDocumentsNeverCrash)
{
    std::vector<std::string> texts = {
        std::string(200000, '['),
        std::string(kMaxConfigJsonDepth - 2, '[') + std::string(kMaxConfigJsonDepth - 2, ']'),
        R"({"inbounds":[],"outbounds":[)" + std::string(kMaxConfigJsonDepth - 3, '[') + std::string(kMaxConfigJsonDepth - 3, ']') + "]}",
        R"({"inbounds":5,"outbounds":[{"type":"vless","tag":{"a":[1]},"server":[],"server_port":{}}],"route":"x","dns":[]})",
        R"({"inbounds":[1,"x",null,{"type":"tun","tag":[],"address":{}}],"outbounds":[{"type":"vless","tag":"a","server":"h","server_port":1,"tls":[]},{"type":"selector","outbounds":{"a":1}},{"type":["vless"]},7],"route":{"rules":{"a":1},"final":{"x":"nl"}},"dns":{"servers":[{"tag":"local"}],"rules":{"x":1}}})",
        R"({"inbounds":[],"outbounds":[{"type":"vless","tag":"a","server":"h","server_port":"99999999999999999999999"}]})",
        R"({"inbounds":[],"outbounds":[{"type":"vless","tag":"a","server":"h","server_port":-1e308}]})",
    };
    std::string huge = R"({"inbounds":[],"outbounds":[)";
    for (int i = 0; i < 200000; ++i)
        huge += "0,";
    huge += R"({"type":"vless","tag":"last","server":"h","server_port":1,"uuid":"6513270e-269e-4d37-b2a7-4de452e6b438"}]})";
    texts.push_back(huge);
    for (const std::string& text : texts) {
        QList<PreparedVpnCandidate> candidates;
        EXPECT_NO_THROW(candidates = buildWindowsVpnCandidates(QString::fromStdString(text)));
        for (const auto& candidate : candidates)
            EXPECT_NO_THROW((void)candidate.configJson());
        EXPECT_NO_THROW((void)looksLikeSingBoxJson(QString::fromStdString(text)));
    }
    EXPECT_EQ(tagsOf(buildWindowsVpnCandidates(QString::fromStdString(huge))), QStringList({"last"}));
}

} // namespace
} // namespace lumora
