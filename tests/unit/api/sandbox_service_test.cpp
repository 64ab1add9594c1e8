// The sandbox itself: malformed or hostile requests get a 4xx JSON error and
// never take it down.
#include "sandbox_fixture.h"

#include <QFile>
#include <QRandomGenerator>

namespace lumora::test {
namespace {

class SandboxServiceTest : public SandboxTest {
protected:
    static int statusOf(const QByteArray& response)
    {
        // "HTTP/1.1 " is nine characters long, so the three status digits start at index 9. Any
        // other reply, such as an empty one, gives 0, which matches no expected status.
        if (!response.startsWith("HTTP/1.1 "))
            return 0;
        return response.mid(9, 3).toInt();
    }
    static Json bodyOf(const QByteArray& response)
    {
        // The last argument of parse switches exceptions off: text that is not JSON becomes a
        // discarded value, for which is_object() is false, so the caller's check fails instead of
        // the test throwing.
        const qsizetype split = response.indexOf("\r\n\r\n");
        return Json::parse(response.mid(split + 4).toStdString(), nullptr, false);
    }
};

TEST_F(SandboxServiceTest, MalformedRequestsGetA4xxJsonError)
{
    // Content-Length is computed from the body, so the framing is correct and the refusal must
    // come from the content: "{oops" is sent with length 5.
    const auto post = [](const QByteArray& target, const QByteArray& body) {
        return "POST " + target + " HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    // The first twelve rows break or strain the HTTP framing; the later ones are well-formed
    // requests refused for their route, method, token or body. The twenty-digit length does not
    // fit in 64 bits and expects 400, while 999999999 is a readable number and expects 413.
    struct Case {
        const char* name;
        QByteArray bytes;
        int status;
    } cases[] = {
        {"tls hello", QByteArray::fromHex("160301020001"), 400},
        {"garbage line", "GARBAGE\r\n\r\n", 400},
        {"bad version", "GET / SPDY/9\r\n\r\n", 400},
        {"relative target", "GET api HTTP/1.1\r\n\r\n", 400},
        {"bad header", "GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
        {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
        {"bad length", "POST /api/app/trial HTTP/1.1\r\nContent-Length: -3\r\n\r\n", 400},
        {"conflicting lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
        {"too large body", "POST / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n", 413},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"huge head", "GET / HTTP/1.1\r\nX: " + QByteArray(70000, 'a') + "\r\n\r\n", 431},
        {"unknown endpoint", "GET /api/app/unknown HTTP/1.1\r\n\r\n", 404},
        {"wrong method", "DELETE /api/app/profile HTTP/1.1\r\n\r\n", 405},
        {"invalid json body", post("/api/app/register-device", "{oops"), 400},
        {"array body", post("/api/app/register-device", "[]"), 400},
        {"device id of wrong type", post("/api/app/register-device", R"({"device_id":[]})"), 400},
        {"no token", "GET /api/app/profile HTTP/1.1\r\n\r\n", 401},
        {"unknown token", "GET /api/app/profile HTTP/1.1\r\nAuthorization: Bearer nope\r\n\r\n", 401},
        {"control wrong type", post("/__control/fault", R"({"path":true})"), 400},
        {"control bad charset", post("/__control/fault", R"({"path":"/x","charset":"nope-42"})"), 400},
        {"control bad account", post("/__control/account", R"({"accessDays":"many"})"), 400},
        {"control bad time", post("/__control/account", R"({"accessUntil":"tomorrow"})"), 400},
        {"control unknown route", "GET /__control/nothing HTTP/1.1\r\n\r\n", 404},
    };
    for (const auto& c : cases) {
        const QByteArray response = sandbox().rawExchange(c.bytes);
        EXPECT_EQ(statusOf(response), c.status) << c.name << ": " << response.left(200).toStdString();
        const Json body = bodyOf(response);
        // is_object() has to be tested first because value() throws on anything but an object. The
        // default of true makes a body without "ok" fail the check.
        EXPECT_TRUE(body.is_object() && body.value("ok", true) == false && body.contains("error")) << c.name;
    }
    EXPECT_TRUE(sandbox().isRunning());
}

TEST_F(SandboxServiceTest, SurvivesRandomBytesAndAbandonedConnections)
{
    // The fixed seed repeats the same byte sequences on each run, so a failure can be reproduced.
    QRandomGenerator random(20240607);
    for (int i = 0; i < 60; ++i) {
        // The upper bound is exclusive, giving 1 to 599 bytes. They may start uninitialised
        // because the next loop writes each one.
        QByteArray bytes(static_cast<qsizetype>(random.bounded(1, 600)), Qt::Uninitialized);
        for (auto& b : bytes)
            b = static_cast<char>(random.bounded(256));
        // Rounds 0, 3, 6 and so on, 20 of the 60, get a valid head that promises 40 bytes. With
        // fewer random bytes behind it, the body stays incomplete.
        if (i % 3 == 0)
            bytes.prepend("POST /api/app/register-device HTTP/1.1\r\nContent-Length: 40\r\n\r\n");
        sandbox().rawExchange(bytes, 300ms);
    }
    EXPECT_TRUE(sandbox().isRunning());
    // A live process could still be stuck, so the control state and an ordinary API call must also
    // be answered.
    EXPECT_NO_THROW(sandbox().state());
    EXPECT_EQ(runTask(client().fetchTariffs()).size(), 4);
}

TEST_F(SandboxServiceTest, DefaultSubscriptionIsARealisticSingBoxDocument)
{
    const QString link = sandbox().subscriptionLink();
    // The request line takes a path, so scheme and host are cut off the link.
    const QByteArray response = sandbox().rawExchange("GET " + QUrl(link).path().toUtf8() + " HTTP/1.1\r\nUser-Agent: sfa\r\n\r\n");
    ASSERT_EQ(statusOf(response), 200);
    const Json document = bodyOf(response);
    ASSERT_TRUE(document.is_object());
    ASSERT_TRUE(document["inbounds"].is_array());
    int vless = 0;
    // These flags collect over the whole list, so the entries may stand in any order.
    bool retired = false, selector = false, urltest = false;
    for (const Json& outbound : document["outbounds"]) {
        const std::string type = outbound.value("type", "");
        vless += type == "vless";
        retired = retired || (type == "vless" && outbound.value("tag", "") == "NL-Reality-2");
        selector = selector || type == "selector";
        urltest = urltest || type == "urltest";
        if (type == "vless") {
            EXPECT_TRUE(outbound["tls"]["reality"].value("enabled", false));
        }
    }
    EXPECT_GE(vless, 3);
    EXPECT_TRUE(retired && selector && urltest);
    bool localDns = false;
    for (const Json& server : document["dns"]["servers"])
        localDns = localDns || server.value("tag", "") == "local";
    EXPECT_TRUE(localDns);
    bool sniff = false, hijack = false;
    for (const Json& rule : document["route"]["rules"]) {
        sniff = sniff || rule.value("action", "") == "sniff";
        hijack = hijack || rule.value("action", "") == "hijack-dns";
    }
    EXPECT_TRUE(sniff && hijack);

    // The file the sandbox serves is the one other helpers can read.
    QFile file(SandboxProcess::defaultSubscriptionPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Parsed values are compared, so whitespace does not matter, but ordered_json keeps objects as
    // sequences and a different key order would count as a difference.
    EXPECT_EQ(Json::parse(file.readAll().toStdString()), document);
}

TEST_F(SandboxServiceTest, FaultsCanBeLimitedToSomeRequests)
{
    // With "times" at 1 the fault is used up by the first call; the second gets the usual four
    // tariffs. Both calls are in the request log, hence the count of 2.
    sandbox().injectFault({{"path", "/api/app/tariffs"}, {"status", 500}, {"body", R"({"error":"раз"})"}, {"times", 1}});
    EXPECT_EQ(apiFailureOf(client().fetchTariffs()), QStringLiteral("раз"));
    EXPECT_EQ(runTask(client().fetchTariffs()).size(), 4);
    EXPECT_EQ(sandbox().requests(QStringLiteral("/api/app/tariffs")).size(), 2u);
    sandbox().clearRequests();
    EXPECT_TRUE(sandbox().requests().empty());
}

} // namespace
} // namespace lumora::test
