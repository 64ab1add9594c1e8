// Service documents in the styles of sing-box 1.8 to 1.12 become candidates
// that the stand-in core's check accepts with no deprecated-option switch, and
// that still do what the service meant.
#include "config/core_dialect.h"
#include "config/vless_node_check.h"
#include "config/vpn_candidates.h"

#include "support/qt_printers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace lumora {
namespace {

// A document of the corpus, or a path from the source folder.
QString corpus(const char* name)
{
    // A slash in the name decides the base folder:
    // "tools/sandbox-service/data/default_subscription.json" is taken from the source folder,
    // while "style_1_8.json" has no slash and is looked up in config/dialect under the test data.
    const QString path = QLatin1String(name).contains(u'/')
        ? QStringLiteral(LUMORA_TEST_SOURCE_DIR "/") + QLatin1String(name)
        : QStringLiteral(LUMORA_TEST_DATA_DIR "/config/dialect/") + QLatin1String(name);
    QFile file(path);
    // The non-fatal EXPECT is needed here because ASSERT works only in functions returning void. A
    // file that cannot be opened is reported by name, and the test goes on with empty text.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// A parse failure is recorded and a null Json comes back, so the caller never dereferences an
// empty optional. Helpers that then ask for a required member with at() throw, which also fails
// the test.
Json parsed(const QString& text)
{
    auto json = parseConfigJson(text);
    EXPECT_TRUE(json);
    return json ? *json : Json();
}

// The stand-in core's `check`, with every ENABLE_DEPRECATED_* switch absent.
QString coreCheck(const QString& configText)
{
    // Declared before the process object, so it is destroyed after it: the folder is removed, with
    // the configuration in it, once the core no longer runs.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + path;
    file.write(configText.toUtf8());
    // The write is buffered. Without closing first, the core could open a file that is still empty
    // or cut short.
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The loop walks a separate list of the names, so removing entries from env inside it does not
    // disturb the iteration. A switch set on the developer's machine would otherwise let a legacy
    // option pass.
    for (const QString& key : env.keys())
        if (key.startsWith(QLatin1String("ENABLE_DEPRECATED_")))
            env.remove(key);
    QProcess core;
    core.setProcessEnvironment(env);
    // Relative paths that the core resolves while checking land in the temporary folder and not in
    // the folder the tests were started from.
    core.setWorkingDirectory(dir.path());
    // Another build of the core may stand in, to hold the corpus to it.
    const QString program = qEnvironmentVariable(
        "LUMORA_CORE_UNDER_TEST", QStringLiteral(LUMORA_TEST_BIN_DIR "/data/lumora_assets/third_party/sing-box/sing-box.exe"));
    core.start(program, {QStringLiteral("check"), QStringLiteral("-c"), path});
    // The wait also returns false when the program could not be started at all, so a wrong path to
    // the core shows up under the same message as a check that hangs for 30 seconds.
    if (!core.waitForFinished(30000)) {
        core.kill();
        // The second wait lets the killed process really end before the process object and the
        // temporary folder go away.
        core.waitForFinished();
        return QStringLiteral("check did not finish");
    }
    // An empty answer means the document was accepted, which is why callers compare with
    // QString(). The exit status is tested as well, because the exit code means nothing after a
    // crash.
    if (core.exitStatus() == QProcess::NormalExit && core.exitCode() == 0)
        return {};
    return QString::fromUtf8(core.readAllStandardError() + core.readAllStandardOutput()).trimmed()
        + QStringLiteral(" (exit ") + QString::number(core.exitCode()) + u')';
}

// Finds the first entry with the tag and returns a pointer into config, valid only while config
// lives unchanged. A missing list, a list that is not an array and an unknown tag all give
// nullptr, so callers can chain it without checking the shape first.
const Json* taggedIn(const Json& config, const char* list, const std::string& tag)
{
    const Json* items = findMember(config, list);
    if (!items || !items->is_array())
        return nullptr;
    for (const Json& item : *items)
        if (memberEquals(item, "tag", tag))
            return &item;
    return nullptr;
}

// Evens out the two spellings the configuration allows: "A" and ["A"] both give a list of one. A
// null pointer or a value of another type gives an empty list, which matches nothing in the rule
// tests.
std::vector<std::string> listOf(const Json* value)
{
    std::vector<std::string> list;
    if (value && value->is_string())
        list.push_back(value->get<std::string>());
    else if (value && value->is_array())
        for (const Json& item : *value)
            list.push_back(textFormOf(&item));
    return list;
}

// The two suffix forms differ at the domain itself. ".example.com" matches a.example.com but not
// example.com, while "example.com" matches both. The dot put in front in the second form keeps
// notexample.com from matching.
bool suffixMatches(const std::string& domain, const std::string& suffix)
{
    if (!suffix.empty() && suffix.front() == '.')
        return domain.size() > suffix.size() && domain.ends_with(suffix);
    return domain == suffix || domain.ends_with("." + suffix);
}

// A rule matches a plain A query or connection for the domain (or IP) when it
// tests only what is known here; rules that test anything else do not match.
bool ruleMatches(const Json& rule, const std::string& target, bool isPrivateIp)
{
    // Starting from false means a rule that tests no domain or address matches nothing here. The
    // address tests are alternatives, so one hit in domain, domain_suffix or ip_is_private is
    // enough.
    bool matched = false;
    for (const auto& [key, value] : rule.items()) {
        if (key == "domain") {
            for (const std::string& d : listOf(&value))
                matched = matched || d == target;
        } else if (key == "domain_suffix") {
            for (const std::string& s : listOf(&value))
                matched = matched || suffixMatches(target, s);
        } else if (key == "ip_is_private") {
            // The item counts only when it is the boolean true and the caller has said that the
            // target is private; the target text itself is not examined.
            matched = matched || (value.is_boolean() && value.get<bool>() && isPrivateIp);
        } else if (key == "query_type") {
            // The query type is a condition on top of the others: without A in the list the whole
            // rule is out, even if its domain matched before. With A it adds no match of its own.
            const auto types = listOf(&value);
            if (std::find(types.begin(), types.end(), "A") == types.end())
                return false;
        } else if (key != "server" && key != "outbound" && key != "action" && key != "rcode" && key != "strategy"
                   && key != "client_subnet") {
            // Any other key rejects the rule at once, whatever was matched before it. A rule on
            // protocol, for example, depends on facts this model does not have. The keys let
            // through above describe the answer, not the match.
            return false;
        }
    }
    return matched;
}

// Which upstream answers a query for the domain, as "type server[:port][path]".
std::string dnsUpstream(const Json& config, const std::string& domain)
{
    const Json& dns = config.at("dns");
    // The fallback is worked out first: the final server, or the first in the list when final is
    // absent. A matching rule below replaces it.
    std::string tag = memberTextForm(dns, "final");
    if (tag.empty())
        tag = memberTextForm(dns.at("servers").at(0), "tag");
    for (const Json& rule : dns.value("rules", Json::array())) {
        if (!ruleMatches(rule, domain, false))
            continue;
        // A predefined answer involves no server, so it is described by its code, as in "rcode
        // REFUSED", and the search ends here.
        if (memberEquals(rule, "action", "predefined"))
            return "rcode " + memberTextForm(rule, "rcode");
        tag = memberTextForm(rule, "server");
        // The first matching rule decides; without the break a later rule could overwrite its
        // server.
        break;
    }
    for (const Json& server : dns.at("servers")) {
        if (!memberEquals(server, "tag", tag))
            continue;
        std::string text = memberTextForm(server, "type");
        if (const Json* host = findMember(server, "server"))
            text += " " + textFormOf(host);
        if (const Json* port = findMember(server, "server_port"))
            text += ":" + textFormOf(port);
        return text + memberTextForm(server, "path");
    }
    return "no server " + tag;
}

// Follows pinned selectors to the outbound that carries the traffic.
std::string carrier(const Json& config, std::string tag)
{
    // The limit ends groups that name each other: after eight hops the answer is "loop", which
    // equals no expected carrier.
    for (int hops = 0; hops < 8; ++hops) {
        const Json* outbound = taggedIn(config, "outbounds", tag);
        if (!outbound)
            return "missing " + tag;
        const std::string type = memberTextForm(*outbound, "type");
        // A VLESS outbound is named by its tag, since the tests must tell nodes apart. Others are
        // named by type, so a direct outbound counts as "direct" whatever tag the service gave it.
        if (type != "selector" && type != "urltest")
            return type == "vless" ? tag : type;
        const auto members = listOf(findMember(*outbound, "outbounds"));
        // A group that still offers a choice is not followed. Its text, such as "group proxy of
        // 3", fails the comparison and shows which selector was left unpinned.
        if (members.size() != 1)
            return "group " + tag + " of " + std::to_string(members.size());
        tag = members.front();
    }
    return "loop";
}

// Models the route for one target: the first matching rule with an outbound wins, otherwise final
// applies. Rules without an outbound, such as sniff or hijack-dns, are passed over because they do
// not pick a carrier.
std::string routeCarrier(const Json& config, const std::string& target, bool isPrivateIp = false)
{
    const Json& route = config.at("route");
    for (const Json& rule : route.at("rules"))
        if (findMember(rule, "outbound") && ruleMatches(rule, target, isPrivateIp))
            return carrier(config, memberTextForm(rule, "outbound"));
    return carrier(config, memberTextForm(route, "final"));
}

// One service document with what must come out of it. The upstreams are checked in each candidate
// built from the document, the notes and the count once for the document.
struct CorpusCase {
    const char* file;
    // Compared as a whole list, so the order of the candidates counts as well as their number.
    QStringList tags;
    std::vector<std::pair<std::string, std::string>> upstreams; // domain -> upstream
    // Pieces of text that must occur somewhere in the collected notes; notes beyond these are
    // allowed.
    std::vector<std::string> noteFragments;
    // Compared exactly, so an item newly dropped from a corpus document fails the test even when
    // no fragment mentions it.
    int leftOut;
};

// Goes from the document to its notes, then through each candidate: first the core has to accept
// it, then dnsUpstream and routeCarrier read the result to see where queries and traffic would go.
// Acceptance alone would not notice a rule that now leads elsewhere.
TEST(CoreDialect, CorpusCandidatesPassTheStrictCheckAndKeepTheirIntent)
{
    // Several fragments show knock-on removals. In style_1_11.json the node bad-key is left out
    // for its key, and route rule 5 goes with it because its outbound no longer exists.
    const CorpusCase cases[] = {
        {"style_1_8.json",
         {"de-1", "fi-1"},
         {{"example.net", "tls 1.0.0.1:8853"},
          {"ads.example.org", "rcode REFUSED"},
          {"shop.cn", "udp 8.8.8.8"},
          {"gosuslugi.ru", "local"},
          {"example.com", "https 1.1.1.1"}},
         {"DNS rule 2 removed: its geosite category-ads-all has no current form",
          "DNS rule 3: geosite cn left out", "route rule 3: geoip private became ip_is_private",
          "route rule 3: geoip cn left out", "route rule 4 removed: its geosite cn has no current form",
          "outbound dns-out: dns outbound became the hijack-dns action", "route.geoip left out",
          "experimental.clash_api of the service removed"},
         7},
        {"style_1_10.json",
         {"se-1"},
         {{"www.netflix.com", "fakeip"},
          {"router.lan", "dhcp"},
          {"quad9.example", "quic 9.9.9.9"},
          {"adguard.example", "h3 94.140.14.14"},
          {"tcp.example", "tcp 1.1.1.1:5353"},
          {"example.com", "https dns.google"},
          {"sberbank.ru", "local"}},
         {"inbound tun: inet4_route_address merged into route_address",
          "route rule 2.1 removed: its geosite netflix has no current form",
          "route rule 3.1 removed: its geoip ru has no current form", "route rule 4 removed: no outbound is tagged direct",
          "outbound se-1: domain_strategy became domain_resolver"},
         3},
        {"style_1_11.json",
         {"de-2"},
         {{"example.com", "https 1.1.1.1"}, {"gosuslugi.ru", "udp 223.5.5.5"}},
         {"node bad-key left out: Reality public_key is not 32 bytes of base64url",
          "node bad-uuid left out: uuid is not a UUID", "node bad-port left out: server_port is not between 1 and 65535",
          "node no-server left out: server is missing", "node de-2 left out: its tag is taken by an earlier node",
          "DNS rule 3 removed: no DNS server is tagged missing-server",
          "route rule 4 removed: no outbound is tagged block-ads", "route rule 5 removed: no outbound is tagged bad-key"},
         3},
        {"style_1_12.json",
         {"fi-3"},
         {{"example.com", "https 1.1.1.1"}, {"ozon.ru", "local"}},
         {"outbound wg left out: the wireguard outbound type was removed",
          "route rule 3 removed: no outbound is tagged wg", "outbound direct added for the direct routes"},
         3},
        // The service's own documents: the sandbox's default subscription and a realistic one.
        {"tools/sandbox-service/data/default_subscription.json",
         {"DE-Reality-1", "FI-Reality-1", "US-Reality-1", "SE-Reality-1"},
         {{"example.com", "https 1.1.1.1"}, {"mail.ru", "local"}, {"nalog.ru", "local"}},
         {"DNS server remote: legacy address became type https", "DNS rule 1: outbound item became a domain resolver",
          "route.default_domain_resolver set to local"},
         0},
        {"tests/data/config/realistic_subscription.json",
         {"DE-Reality-1", "Финляндия Хельсинки", "SE-Reality-1"},
         {{"example.com", "https 1.1.1.1"}, {"gosuslugi.ru", "local"}},
         {"DNS server local: detour to the plain direct outbound dropped (the same dial)"},
         0},
    };
    for (const CorpusCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Fresh for each document, so the count and the lines of one case do not run into the
        // next.
        DialectNotes notes;
        const auto candidates = buildWindowsVpnCandidates(corpus(c.file), &notes);
        QStringList tags;
        for (const auto& candidate : candidates)
            tags.append(candidate.tag());
        EXPECT_EQ(tags, c.tags);
        // All notes are joined so that a missing fragment is reported together with everything
        // that was noted instead.
        std::string log;
        for (const std::string& line : notes.m_lines)
            log += line + "\n";
        for (const std::string& fragment : c.noteFragments)
            EXPECT_NE(log.find(fragment), std::string::npos) << fragment << " not in\n" << log;
        EXPECT_EQ(notes.m_leftOut, c.leftOut) << log;

        for (const auto& candidate : candidates) {
            SCOPED_TRACE(candidate.tag().toStdString());
            const QString text = candidate.configJson();
            EXPECT_EQ(coreCheck(text), QString());
            // Searched in the text rather than in one member, so the names may not survive
            // anywhere in the document, not even in a tag.
            EXPECT_FALSE(text.contains(QLatin1String("clash_api")) || text.contains(QLatin1String("external_ui")));
            const Json config = parsed(text);
            for (const auto& [domain, upstream] : c.upstreams)
                EXPECT_EQ(dnsUpstream(config, domain), upstream) << domain;
            // Each candidate stands for one node, so proxied traffic must end at the node whose
            // tag the candidate carries.
            const std::string node = candidate.tag().toStdString();
            EXPECT_EQ(routeCarrier(config, "sberbank.ru"), "direct");
            // The flag is what makes ip_is_private rules match; without it the address would be
            // compared with domains only.
            EXPECT_EQ(routeCarrier(config, "192.168.1.10", true), "direct");
            EXPECT_EQ(routeCarrier(config, "youtube.com"), node);
            EXPECT_EQ(routeCarrier(config, "example.com"), node);
            // No rule reaches another node.
            for (const Json& rule : config.at("route").at("rules"))
                if (const Json* outbound = findMember(rule, "outbound")) {
                    // Carriers are compared after following selectors, so a rule may still name a
                    // group as long as the group leads to this node. A dangling tag gives "missing
                    // ..." and fails too.
                    const std::string reached = carrier(config, textFormOf(outbound));
                    EXPECT_TRUE(reached == node || reached == "direct" || reached == "block") << reached;
                }
        }
    }
}

TEST(CoreDialect, LegacyDnsServersBecomeTypedServers)
{
    // Both sides are single DNS servers in JSON: the form a service may send and the form expected
    // in its place.
    struct Case {
        const char* legacy;
        const char* typed;
    };
    // Default values disappear while others stay: quic on port 853 loses the port and https loses
    // /dns-query, but 8443 and /custom are kept. An address_resolver becomes a plain tag, or an
    // object once a strategy has to travel with it.
    const Case cases[] = {
        {R"({"tag":"a","address":"https://1.1.1.1/dns-query","detour":"proxy"})",
         R"({"tag":"a","type":"https","server":"1.1.1.1","detour":"proxy"})"},
        {R"({"tag":"a","address":"https://[2606:4700::1111]:8443/custom"})",
         R"({"tag":"a","type":"https","server":"2606:4700::1111","server_port":8443,"path":"/custom"})"},
        {R"({"tag":"a","address":"h3://dns.example/dns-query","address_resolver":"b"})",
         R"({"tag":"a","type":"h3","server":"dns.example","domain_resolver":"b"})"},
        {R"({"tag":"a","address":"tls://dns.example","address_resolver":"b","address_strategy":"ipv4_only"})",
         R"({"tag":"a","type":"tls","server":"dns.example","domain_resolver":{"server":"b","strategy":"ipv4_only"}})"},
        {R"({"tag":"a","address":"quic://9.9.9.9:853"})", R"({"tag":"a","type":"quic","server":"9.9.9.9"})"},
        {R"({"tag":"a","address":"tcp://1.1.1.1:53"})", R"({"tag":"a","type":"tcp","server":"1.1.1.1"})"},
        {R"({"tag":"a","address":"udp://1.1.1.1:5353"})",
         R"({"tag":"a","type":"udp","server":"1.1.1.1","server_port":5353})"},
        {R"({"tag":"a","address":"1.1.1.1","address_fallback_delay":"300ms"})",
         R"({"tag":"a","type":"udp","server":"1.1.1.1","fallback_delay":"300ms"})"},
        {R"({"address":"2001:db8::53","tag":"a"})", R"({"type":"udp","server":"2001:db8::53","tag":"a"})"},
        {R"({"tag":"a","address":"local","detour":"proxy"})", R"({"tag":"a","type":"local","detour":"proxy"})"},
        {R"({"tag":"a","address":"dhcp://auto"})", R"({"tag":"a","type":"dhcp"})"},
        {R"({"tag":"a","address":"dhcp://en0"})", R"({"tag":"a","type":"dhcp","interface":"en0"})"},
        {R"({"tag":"a","address":"fakeip","detour":"x","strategy":"ipv4_only"})", R"({"tag":"a","type":"fakeip"})"},
        {R"({"tag":"a","type":"udp","server":"1.1.1.1"})", R"({"tag":"a","type":"udp","server":"1.1.1.1"})"},
    };
    for (const Case& c : cases) {
        // The rows use proxy and x as detours, so both tags have to exist. The outbound x binds an
        // interface and so is more than a plain direct outbound, the kind whose detour the
        // realistic corpus document expects to be dropped.
        Json config = {{"dns", {{"servers", Json::array({parsed(QString::fromUtf8(c.legacy))})}}},
                       {"outbounds", Json::array({{{"type", "selector"}, {"tag", "proxy"}, {"outbounds", {"x"}}},
                                                  {{"type", "direct"}, {"tag", "x"}, {"bind_interface", "eth0"}}})}};
        DialectNotes notes;
        migrateToCurrentDialect(config, notes);
        // Comparing the dumped text covers the order of keys too: where address stands before tag,
        // type and server are expected in the address's place.
        EXPECT_EQ(config["dns"]["servers"][0].dump(), parsed(QString::fromUtf8(c.typed)).dump()) << c.legacy;
    }
}

TEST(CoreDialect, ServerOptionsAndRcodeServersMoveIntoTheRules)
{
    // Each server shows a different fate. Options of remote move to the dns level, the strategy of
    // google moves into the rule naming it, nx turns into an answer inside its rule, and odd and
    // gopher have nothing to become.
    Json config = parsed(QStringLiteral(R"({
      "dns": {
        "servers": [
          {"tag": "remote", "address": "8.8.8.8", "strategy": "prefer_ipv6", "client_subnet": "1.1.1.0/24"},
          {"tag": "google", "address": "8.8.4.4", "strategy": "ipv4_only"},
          {"tag": "nx", "address": "rcode://name_error"},
          {"tag": "odd", "address": "rcode://teapot"},
          {"tag": "gopher", "address": "gopher://1.1.1.1"}
        ],
        "rules": [
          {"domain": "google.com", "server": "google"},
          {"domain": "blocked.example", "server": "nx", "disable_cache": true},
          {"domain": "odd.example", "server": "odd"}
        ],
        "fakeip": {"enabled": false}
      },
      "outbounds": []
    })"));
    DialectNotes notes;
    migrateToCurrentDialect(config, notes);
    const Json& dns = config["dns"];
    // Only remote and google remain. The server nx is gone as well, but it is not counted as left
    // out, since its rule keeps the effect.
    EXPECT_EQ(dns["servers"].size(), 2u);
    EXPECT_EQ(dns["rules"].dump(),
              parsed(QStringLiteral(R"([{"domain":"google.com","server":"google","strategy":"ipv4_only"},
                {"domain":"blocked.example","action":"predefined","rcode":"NXDOMAIN","disable_cache":true}])"))
                  .dump());
    // No final server is named, so remote, the first in the list, is the default. Its strategy and
    // subnet therefore appear at the dns level, and the google rule overrides the strategy with
    // ipv4_only.
    EXPECT_EQ(dns["strategy"], "prefer_ipv6");
    EXPECT_EQ(dns["client_subnet"], "1.1.1.0/24");
    EXPECT_FALSE(dns.contains("fakeip"));
    EXPECT_EQ(notes.m_leftOut, 3); // two servers without a current form, the rule naming one
}

TEST(CoreDialect, UnusableNodesAreNamedWithTheirReason)
{
    const char* uuid = "6513270e-269e-4d37-b2a7-4de452e6b438";
    // The key has 43 characters of 6 bits, 258 bits in all, which is just enough for 32 bytes. One
    // character fewer gives 252 bits, less than the 256 needed.
    const char* key = "pgwS0okYXZUO6IE2CRZvaxE9F41sD9OQH_I5oaCV8g8";
    // Builds a usable node and applies one change to it, so each row of the table differs from a
    // good node in a single respect.
    auto node = [&](Json changes) {
        Json outbound = {{"type", "vless"},   {"tag", "n"}, {"server", "203.0.113.1"}, {"server_port", 443},
                         {"uuid", uuid},
                         {"tls", {{"enabled", true}, {"reality", {{"enabled", true}, {"public_key", key}}}}}};
        // A merge patch goes into nested objects and deletes members set to null. Changing only
        // public_key thus leaves Reality enabled, and {"uuid", nullptr} gives a node with no uuid
        // at all.
        outbound.merge_patch(changes);
        return outbound;
    };
    struct Case {
        Json outbound;
        const char* reason; // nullptr: usable
    };
    // The first rows fix what is tolerated: a uuid without dashes or with the urn prefix, a port
    // written as text, and a bad key while Reality is disabled. The rest stand just past a limit,
    // such as ports 0 and 65536, or have the wrong type.
    const Case cases[] = {
        {node(Json::object()), nullptr},
        {node({{"uuid", "6513270E269E4D37B2A74DE452E6B438"}}), nullptr},
        {node({{"uuid", "urn:uuid:6513270e-269e-4d37-b2a7-4de452e6b438"}}), nullptr},
        {node({{"server_port", "8443"}}), nullptr},
        {node({{"tls", {{"reality", {{"enabled", false}, {"public_key", "x"}}}}}}), nullptr},
        {node({{"uuid", "6513270e-269e-4d37-b2a7-4de452e6b43"}}), "uuid is not a UUID"},
        {node({{"uuid", "6513270e_269e_4d37_b2a7_4de452e6b438"}}), "uuid is not a UUID"},
        {node({{"uuid", nullptr}}), "uuid is not a UUID"},
        {node({{"server", "  "}}), "server is missing"},
        {node({{"server", 7}}), "server is missing"},
        {node({{"server_port", nullptr}}), "server_port is missing"},
        {node({{"server_port", 0}}), "server_port is not between 1 and 65535"},
        {node({{"server_port", 65536}}), "server_port is not between 1 and 65535"},
        {node({{"server_port", "https"}}), "server_port is not between 1 and 65535"},
        // Standard alphabet, padding, one byte short, one byte long, not a string.
        {node({{"tls", {{"reality", {{"public_key", "pgwS0okYXZUO6IE2CRZvaxE9F41sD9OQH+I5oaCV8g8"}}}}}}),
         "Reality public_key is not 32 bytes of base64url"},
        {node({{"tls", {{"reality", {{"public_key", "pgwS0okYXZUO6IE2CRZvaxE9F41sD9OQH_I5oaCV8g8="}}}}}}),
         "Reality public_key is not 32 bytes of base64url"},
        {node({{"tls", {{"reality", {{"public_key", "pgwS0okYXZUO6IE2CRZvaxE9F41sD9OQH_I5oaCV8g"}}}}}}),
         "Reality public_key is not 32 bytes of base64url"},
        {node({{"tls", {{"reality", {{"public_key", "pgwS0okYXZUO6IE2CRZvaxE9F41sD9OQH_I5oaCV8g8AA"}}}}}}),
         "Reality public_key is not 32 bytes of base64url"},
        {node({{"tls", {{"reality", {{"public_key", 32}}}}}}), "Reality public_key is not 32 bytes of base64url"},
    };
    for (const Case& c : cases) {
        const auto reason = unusableNodeReason(c.outbound);
        // The fallback text makes a node that is wrongly accepted fail as "usable" against the
        // reason, without reading an empty optional. In the other branch *reason is evaluated only
        // when the expectation fails, so a value is present.
        if (c.reason)
            EXPECT_EQ(reason.value_or("usable"), c.reason) << c.outbound.dump();
        else
            EXPECT_FALSE(reason) << c.outbound.dump() << ": " << *reason;
    }
}

TEST(CoreDialect, ADocumentWithoutUsableNodesYieldsNoCandidateButSaysWhy)
{
    DialectNotes notes;
    // The only node has a uuid that cannot be used, so nothing is left to build a candidate from;
    // the notes have to carry the explanation.
    const auto candidates = buildWindowsVpnCandidates(QStringLiteral(
        R"({"inbounds":[],"outbounds":[{"type":"vless","tag":"de-1","server":"h","server_port":443,"uuid":"nope"}]})"),
        &notes);
    EXPECT_TRUE(candidates.isEmpty());
    // Fatal, because front() on an empty list below would be undefined.
    ASSERT_FALSE(notes.m_lines.empty());
    EXPECT_EQ(notes.m_lines.front(), "node de-1 left out: uuid is not a UUID");
    // The uuid is the user's credential and stays out of the log.
    for (const std::string& line : notes.m_lines)
        EXPECT_EQ(line.find("nope"), std::string::npos) << line;
}

// Shapes no service writes on purpose: the builder neither fails nor gives
// the core a document it refuses.
TEST(CoreDialect, OddShapesNeverYieldARefusedCandidate)
{
    // A plain usable node that replaces %1 in each shape, so a missing candidate can only come
    // from the odd part around it.
    const QString node = QStringLiteral(
        R"({"type":"vless","tag":"de-1","server":"203.0.113.1","server_port":443,"uuid":"6513270e-269e-4d37-b2a7-4de452e6b438"})");
    // Each shape puts something unexpected next to the good node: a number where a list belongs,
    // an address that is empty or has an unclosed bracket, a null route, a numeric final. The last
    // one names a DNS server by host name with no resolver given.
    const char* shapes[] = {
        R"({"inbounds":[{"type":"tun","inet4_route_address":7,"gso":false}],"outbounds":[%1]})",
        R"({"inbounds":[{"type":"tun","sniff":"yes"}],"outbounds":[%1,{"type":"dns"}],"route":{"rules":[{"outbound":"dns"}]}})",
        R"({"inbounds":[{"type":"tun"}],"outbounds":[%1],"dns":{"servers":[{"address":""},{"address":"https://"},"x",{"tag":"l","address":"local"}],"rules":5},"route":null})",
        R"({"inbounds":[{"type":"tun"}],"outbounds":[%1],"dns":{"servers":[{"tag":"a","address":"tls://[::1"}],"rules":[{"outbound":"any"},{"geosite":[]}]}})",
        R"({"inbounds":[{"type":"tun"}],"outbounds":[%1],"route":{"rules":[{"geoip":["private"],"outbound":"de-1"},{"geosite":"x","outbound":"de-1"}],"final":7}})",
        R"({"inbounds":[{"type":"tun"}],"outbounds":[%1],"experimental":{"clash_api":{"store_selected":"yes","cache_file":null}}})",
        R"({"inbounds":[{"type":"tun"}],"outbounds":[%1],"dns":{"servers":[{"tag":"g","address":"https://dns.google/dns-query"}]}})",
    };
    for (const char* shape : shapes) {
        SCOPED_TRACE(shape);
        const auto candidates = buildWindowsVpnCandidates(QString::fromUtf8(shape).arg(node));
        // The broken part must not cost the user the good node: exactly one candidate is expected.
        // The check is fatal because front() follows.
        ASSERT_EQ(candidates.size(), 1);
        EXPECT_EQ(coreCheck(candidates.front().configJson()), QString());
    }
}

// A service document with thousands of nodes and rules: the first and the last
// candidate are accepted, and nothing is left over from the legacy forms.
TEST(CoreDialect, AHugeDocumentMigratesWhole)
{
    // The selector has to stay first, since the loop adds every node's tag to outbounds[0].
    Json outbounds = Json::array({{{"type", "selector"}, {"tag", "proxy"}, {"outbounds", Json::array()}},
                                  {{"type", "dns"}, {"tag", "dns-out"}}});
    Json rules = Json::array({{{"protocol", "dns"}, {"outbound", "dns-out"}}});
    for (int i = 0; i < 2000; ++i) {
        const std::string tag = "node-" + std::to_string(i);
        outbounds[0]["outbounds"].push_back(tag);
        outbounds.push_back({{"type", "vless"},
                             {"tag", tag},
                             {"server", "node" + std::to_string(i) + ".vpn.example"},
                             {"server_port", 443},
                             {"uuid", "6513270e-269e-4d37-b2a7-4de452e6b438"},
                             {"domain_strategy", "ipv4_only"}});
        // Each node brings one rule on a geosite, which has no current form, and one on a domain
        // suffix, which can stay.
        rules.push_back({{"geosite", "site-" + std::to_string(i)}, {"outbound", tag}});
        rules.push_back({{"domain_suffix", {"s" + std::to_string(i) + ".example"}}, {"outbound", tag}});
    }
    const Json document = {
        {"dns",
         {{"servers", {{{"tag", "remote"}, {"address", "https://1.1.1.1/dns-query"}, {"detour", "proxy"}},
                       {{"tag", "local"}, {"address", "local"}}}},
          {"rules", {{{"outbound", "any"}, {"server", "local"}}}}}},
        {"inbounds", {{{"type", "tun"}, {"inet4_route_address", {"0.0.0.0/1"}}, {"sniff", true}}}},
        {"outbounds", outbounds},
        {"route", {{"rules", rules}, {"final", "proxy"}}},
    };
    DialectNotes notes;
    const auto candidates = buildWindowsVpnCandidatesFromDocument(document, &notes);
    ASSERT_EQ(candidates.size(), 2000);
    // One geosite rule for each of the 2000 nodes. The converted DNS servers, the dns outbound and
    // the domain_strategy of the nodes do not count, because their meaning is kept.
    EXPECT_EQ(notes.m_leftOut, 2000);
    // Taking the two ends by pointer avoids copying the candidates and limits the test to two runs
    // of the core.
    for (const auto* candidate : {&candidates.front(), &candidates.back()}) {
        const QString text = candidate->configJson();
        EXPECT_EQ(coreCheck(text), QString());
        // The quotes around "dns-out" make the search look for the complete tag, while inet4_route
        // without quotes catches any name beginning that way.
        for (const char* legacy : {"\"geosite\"", "\"address\": \"https", "\"dns-out\"", "inet4_route", "domain_strategy"})
            EXPECT_FALSE(text.contains(QLatin1String(legacy))) << legacy;
        const Json config = parsed(text);
        // Comes from the DNS rule with outbound any, which sent the lookups of the outbounds
        // themselves to local.
        EXPECT_EQ(config["route"]["default_domain_resolver"], "local");
        // The sniff option of the inbound is now the first rule. It must stand before the rule on
        // protocol dns, because the protocol is known only after sniffing.
        EXPECT_EQ(config["route"]["rules"][0].dump(), R"({"action":"sniff"})");
        EXPECT_EQ(config["route"]["rules"][1].dump(), R"({"protocol":"dns","action":"hijack-dns"})");
    }
}

} // namespace
} // namespace lumora
