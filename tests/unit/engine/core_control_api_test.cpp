#include "engine/core_control_api.h"
#include "support/qt_printers.h"

#include <QHostAddress>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace lumora;

namespace {
nlohmann::ordered_json parse(const QString& text) { return nlohmann::ordered_json::parse(text.toStdString()); }
} // namespace

// The service's own block (no secret, every origin, a web UI fetched from the
// internet) is replaced whole by ours; everything else keeps its place.
TEST(CoreControlApi, OurBlockReplacesTheServicesAndLocksTheApi)
{
    const QString service = R"({"log":{"level":"info"},"experimental":{"cache_file":{"enabled":true},
        "clash_api":{"external_controller":"0.0.0.0:9090","secret":"","external_ui":"ui",
        "external_ui_download_url":"https://example.com/ui.zip","external_ui_download_detour":"direct",
        "access_control_allow_origin":["*"]}},"outbounds":[{"type":"direct","tag":"direct"}]})";
    const CoreControlApi api{45123, QString(64, u'a')};
    const nlohmann::ordered_json out = parse(withCoreControlApi(service, api));
    std::vector<std::string> keys;
    for (const auto& item : out.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"log", "experimental", "outbounds"}));
    EXPECT_EQ(out["experimental"]["cache_file"], nlohmann::ordered_json({{"enabled", true}}));
    EXPECT_EQ(out["experimental"]["clash_api"],
              nlohmann::ordered_json({{"external_controller", "127.0.0.1:45123"},
                                      {"secret", std::string(64, 'a')},
                                      {"access_control_allow_origin", {"https://lumora.invalid"}}}));

    // A document without the section gets it; text that is no object stays as it is.
    EXPECT_EQ(parse(withCoreControlApi("{}", api))["experimental"]["clash_api"]["external_controller"],
              "127.0.0.1:45123");
    EXPECT_EQ(withCoreControlApi("[1]", api), "[1]");
    EXPECT_EQ(withCoreControlApi("{broken", api), "{broken");

    // Read back from the file a restored core runs with.
    const std::optional<CoreControlApi> back = controlApiFromConfig(withCoreControlApi(service, api));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->port, 45123);
    EXPECT_EQ(back->secret, api.secret);
    EXPECT_EQ(back->url("/connections").toString(), "http://127.0.0.1:45123/connections");
    // The service's own block is nothing we could use.
    EXPECT_FALSE(controlApiFromConfig(service));
    EXPECT_FALSE(controlApiFromConfig(R"({"experimental":{"clash_api":{"external_controller":"127.0.0.1:9090","secret":""}}})"));
    EXPECT_FALSE(controlApiFromConfig("{}"));
}

TEST(CoreControlApi, EachLaunchGetsAFreeLoopbackPortAndAFreshSecret)
{
    const std::optional<CoreControlApi> a = newCoreControlApi();
    const std::optional<CoreControlApi> b = newCoreControlApi();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->secret, b->secret);
    EXPECT_EQ(a->secret.size(), 64); // 256 bits
    EXPECT_TRUE(QByteArray::fromHex(a->secret.toLatin1()).toHex() == a->secret.toLatin1());
    EXPECT_EQ(a->authorization(), "Bearer " + a->secret.toLatin1());
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, a->port)) << "the port was given back free";
}
