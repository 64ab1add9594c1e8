// A service document in an old dialect with nodes that cannot work: the
// attempt connects through the usable node, the log says what was left out and
// why, and the diagnostics count it.
#include "unit/app/home_fixture.h"
#include "app/diagnostics_report.h"

#include <QFile>

using namespace lumora;
using namespace lumora::test::flow;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// A file that cannot be opened is first recorded as a failure naming it; the empty text then makes
// Json::parse throw, so the test ends here instead of continuing with an empty document.
Json corpusDocument(const char* name)
{
    QFile file(QStringLiteral(LUMORA_TEST_DATA_DIR "/config/dialect/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return Json::parse(file.readAll().toStdString());
}

class ConfigDialectFlowTest : public HomeFixture {
protected:
    // Start-up has to finish first: the sandbox account is keyed by the token the client holds
    // afterwards. The document is then served inline, so the next attempt gets exactly the JSON
    // passed in.
    LumoraHomeState& activeHomeWith(const Json& document)
    {
        LumoraHomeState& h = create(environment());
        runTask(h.whenStarted(), 30s);
        sandbox->setAccount({{"token", h.fields().authToken.toStdString()},
                             {"accessDays", 30},
                             {"config", {{"mode", "inline"}, {"document", document}}}});
        return h;
    }
};

TEST_F(ConfigDialectFlowTest, UnusableNodesAreNotOfferedAndTheLogSaysWhy)
{
    LumoraHomeState& h = activeHomeWith(corpusDocument("style_1_11.json"));
    runTask(h.startVpn(), 90s);
    EXPECT_TRUE(h.fields().connected) << h.fields().lastError.toStdString();
    EXPECT_EQ(h.fields().lastSuccessfulNodeTag, "de-2");
    QStringList codes;
    for (const ServerOption& option : h.lists().serverOptions)
        codes << option.code;
    // The comparison is exact, so a left-out node still on offer, a duplicate or a changed order
    // would fail it. One usable node gives two entries, because AUTO is listed as well.
    EXPECT_EQ(codes, QStringList({"AUTO", "de-2"}));
    EXPECT_TRUE(debug->contains("config: node bad-key left out: Reality public_key is not 32 bytes of base64url"));
    EXPECT_TRUE(debug->contains("config: node bad-uuid left out: uuid is not a UUID"));
    EXPECT_TRUE(debug->contains("config: route rule 4 removed: no outbound is tagged block-ads"));
    EXPECT_FALSE(debug->contains("user@example.com")) << "the uuid is a credential";
    EXPECT_EQ(h.fields().configFormsLeftOut, 3);
    // The report has to show the same number as the field above, here 3.
    EXPECT_TRUE(h.buildDiagnosticsReport().contains("Не перенесено из конфигурации: 3"));
    runTask(h.stopVpn(), 60s);
}

TEST_F(ConfigDialectFlowTest, ADocumentWithoutAUsableNodeFailsWithTheUnusableConfigurationText)
{
    Json document = corpusDocument("style_1_11.json");
    // The array is rebuilt without de-2, the node the other test connects through. An outbound
    // with no tag reads as an empty string and is therefore kept.
    Json kept = Json::array();
    for (const Json& outbound : document["outbounds"])
        if (outbound.value("tag", "") != "de-2")
            kept.push_back(outbound);
    document["outbounds"] = kept;
    LumoraHomeState& h = activeHomeWith(document);
    runTask(h.startVpn(), 90s);
    EXPECT_FALSE(h.fields().connected);
    EXPECT_TRUE(h.fields().lastError.contains("Сервер вернул неподдерживаемый VPN-конфиг"))
        << h.fields().lastError.toStdString();
    EXPECT_TRUE(debug->contains("config: node bad-port left out: server_port is not between 1 and 65535"));
}

} // namespace
