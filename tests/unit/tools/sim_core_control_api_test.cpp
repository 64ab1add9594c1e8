// The stand-in core's control API and the faults lumora-simctl injects into
// the simulated machine, with real processes: the core, the sandbox, simctl.
#include "sandbox_control.h"
#include "sim_state.h"
#include "sim_tools_fixture.h"
#include "support/temp_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using namespace lumora;
using Json = nlohmann::ordered_json;

namespace {

// A status of 0 means that no complete response head arrived, whether the connection failed, was
// dropped or stayed silent; closed tells a dropped connection from a silent one.
struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;
    // Takes a whole header line without its line break and matches it case-sensitively. The CRLF
    // on both sides rules out partial matches; exchange keeps the last header's CRLF in head so
    // that this header can match too.
    bool hasHeader(const QByteArray& line) const { return head.contains("\r\n" + line + "\r\n"); }
    // Looks for the header's name in any case and ignores its value, so "*" and a single origin
    // both count as a grant.
    bool grantsOrigin() const { return head.toLower().contains("access-control-allow-origin"); }
};

// Sends one request and reads until the answer is complete, the peer closes
// or the limit passes (then status stays 0 for a silent peer).
RawAnswer exchange(quint16 port, const QByteArray& request, int limitMs = 3000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    RawAnswer a;
    // A failed connect returns the defaults, status 0 with closed false, the same as for a peer
    // that accepts and says nothing.
    if (!socket.waitForConnected(2000))
        return a;
    socket.write(request);
    QByteArray all;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        // The clock can pass the limit after the loop's check. The lower bound of 1 keeps the
        // argument from going negative, since -1 would make Qt wait without a limit.
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, limitMs - clock.elapsed())))) {
            // A failed wait means either a timeout or a disconnect, and the socket's state tells
            // them apart. After a mere timeout the loop condition ends the reading.
            a.closed = socket.state() != QAbstractSocket::ConnectedState;
            if (a.closed)
                break;
            continue;
        }
        all += socket.readAll();
        const qsizetype end = all.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        // The extra 2 bytes keep the CRLF of the last header, so the search for the end of the
        // length line succeeds even when Content-Length comes last.
        const QByteArray head = all.left(end + 2);
        const qsizetype lengthAt = head.toLower().indexOf("content-length: ");
        // 16 is the length of "content-length: ". For "Content-Length: 27\r\n" the CRLF lies 18
        // bytes after lengthAt, so 18 - 16 = 2 digits are cut out. Without the header the length
        // counts as 0.
        const qsizetype length = lengthAt < 0 ? 0 : head.mid(lengthAt + 16, head.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
        // The body starts 4 bytes after end, behind the blank line. A chunked answer has no length
        // to compare with, so it is read until the peer closes or the limit passes, and its body
        // keeps the chunk framing.
        if (all.size() - end - 4 >= length && !head.toLower().contains("transfer-encoding: chunked"))
            break;
    }
    // Searched again because the loop can also end by a close or the limit; a head that arrived is
    // then still reported, with as much of the body as came.
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end >= 0) {
        a.head = all.left(end + 2);
        a.body = all.mid(end + 4);
        // "HTTP/1.1 " is 9 characters long, so the three digits of the status start at offset 9.
        a.status = all.mid(9, 3).toInt();
    }
    return a;
}

// Each header line in extra must bring its own CRLF, because the final "\r\n" here is the blank
// line that ends the head.
QByteArray get(const QByteArray& target, const QByteArray& extra = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// Must match the secret that writeConfig puts into the default configuration. The trailing CRLF
// lets tests append further headers directly.
const QByteArray kAuth = "Authorization: Bearer s3cr3t\r\n";

// Port 0 lets the system pick an unused port. The probe stops listening when it goes out of scope,
// which leaves the port for the core to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class SimCoreControlApiTest : public lumora::test::SimToolsFixture {
protected:
    // A one-node configuration whose control API asks for the secret and
    // grants CORS to one origin.
    QString writeConfig(quint16 port, const Json& api = {})
    {
        // In these brace lists a list made up of pairs that start with a string becomes an object,
        // and other lists become arrays; the additional braces around the tun entry make
        // "inbounds" an array of one object. A null api selects the default clash_api block, while
        // a given one replaces it whole, secret and origins included.
        Json doc = {
            {"inbounds", {{{"type", "tun"}, {"tag", "tun-in"}, {"interface_name", "tun0"}, {"address", {"172.19.0.1/30"}},
                           {"stack", "gvisor"}, {"auto_route", true}, {"strict_route", true},
                           {"endpoint_independent_nat", true}}}},
            {"outbounds", {{{"type", "selector"}, {"tag", "select"}, {"outbounds", {"node-a"}}, {"default", "node-a"}},
                           {{"type", "vless"}, {"tag", "node-a"}, {"server", "192.0.2.1"}, {"server_port", 443},
                            {"uuid", "00000000-0000-0000-0000-000000000000"}},
                           {{"type", "direct"}, {"tag", "direct"}},
                           {{"type", "block"}, {"tag", "block"}}}},
            {"experimental", {{"clash_api", api.is_null() ? Json{{"external_controller", "127.0.0.1:" + std::to_string(port)},
                                                                  {"secret", "s3cr3t"},
                                                                  {"access_control_allow_origin", {"http://good.test"}}}
                                                            : api}}}};
        const QString path = root() + "/core.json";
        // The file is closed, and so flushed, when f is destroyed on return, before a caller can
        // start the core with it.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(doc.dump()));
        return path;
    }

    // Starts the core and waits until its API listens (or it ended).
    QProcess& startCore(const QString& config)
    {
        // Replaces the process of an earlier call, but m_log is not cleared.
        m_core = std::make_unique<QProcess>();
        m_core->setStandardInputFile(QProcess::nullDevice());
        m_core->start(lumora::test::binDir() + "/data/lumora_assets/third_party/sing-box/sing-box.exe", {"run", "-c", config});
        EXPECT_TRUE(m_core->waitForStarted());
        QElapsedTimer clock;
        clock.start();
        // Three things end the wait: the log line, the end of the process, or 5 seconds. None of
        // them is reported, so callers check m_log or the process state themselves.
        while (clock.elapsed() < 5000 && m_core->state() == QProcess::Running && !m_log.contains("restful api listening")) {
            m_core->waitForReadyRead(100);
            // What is read here is gone from the process's buffer. A test that looks for start-up
            // messages has to search m_log, and one that looks for later messages has to read the
            // process again.
            m_log += m_core->readAllStandardError();
        }
        return *m_core;
    }

    quint16 startCoreWithApi()
    {
        const quint16 port = freePort();
        startCore(writeConfig(port));
        // Checks the address with its port, which shows that the core took its controller from the
        // written configuration. The log is printed on failure because it holds the reason for a
        // failed start.
        EXPECT_TRUE(m_log.contains("restful api listening at 127.0.0.1:" + QByteArray::number(port))) << m_log.constData();
        return port;
    }

    void simctl(const QStringList& args)
    {
        const auto outcome = run(lumora::test::binDir() + "/lumora-simctl", args);
        EXPECT_EQ(outcome.exitCode, 0) << args.join(' ').toStdString() << ": " << outcome.errorOutputText().toStdString();
    }

    void TearDown() override
    {
        // m_core is null in tests that start no core. The wait after the kill makes sure the
        // process is gone before the base class tears down its part.
        if (m_core && m_core->state() != QProcess::NotRunning) {
            m_core->kill();
            m_core->waitForFinished();
        }
        SimToolsFixture::TearDown();
    }

    std::unique_ptr<QProcess> m_core;
    QByteArray m_log;
};

TEST_F(SimCoreControlApiTest, AnswersWithTheSecretOnlyAndGrantsCorsToAllowedOriginsOnly)
{
    const quint16 port = startCoreWithApi();
    struct Case {
        const char* name;
        QByteArray request;
        int status;
        QByteArray body;     // empty: not checked
        bool grantsOrigin;
    };
    // The table also fixes which check comes first: an unknown route gives 404 without a secret,
    // where /version gives 401. Preflights carry no secret and get 204 from either origin; only
    // the grant header differs.
    const Case cases[] = {
        {"no secret", get("/version"), 401, "{\"message\":\"Unauthorized\"}\n", false},
        {"wrong secret", get("/version", "Authorization: Bearer nope\r\n"), 401, "{\"message\":\"Unauthorized\"}\n", false},
        {"not a bearer", get("/version", "Authorization: Basic s3cr3t\r\n"), 401, {}, false},
        {"secret without scheme", get("/version", "Authorization: s3cr3t\r\n"), 401, {}, false},
        {"version", get("/version", kAuth), 200, "{\"meta\":true,\"premium\":true,\"version\":\"sing-box 1.13.2\"}\n", false},
        {"allowed origin", get("/version", kAuth + "Origin: http://good.test\r\n"), 200, {}, true},
        {"other origin", get("/connections", kAuth + "Origin: http://evil.test\r\n"), 200, {}, false},
        {"unknown route, no secret needed", get("/nowhere"), 404, "404 page not found\n", false},
        {"wrong method", "POST /version HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n" + kAuth + "\r\n", 405, {}, false},
        {"preflight from another origin",
         "OPTIONS /traffic HTTP/1.1\r\nHost: x\r\nOrigin: http://evil.test\r\nAccess-Control-Request-Method: GET\r\n\r\n", 204,
         {}, false},
        {"preflight from the allowed origin",
         "OPTIONS /traffic HTTP/1.1\r\nHost: x\r\nOrigin: http://good.test\r\nAccess-Control-Request-Method: GET\r\n"
         "Access-Control-Request-Headers: authorization\r\n\r\n",
         204, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawAnswer a = exchange(port, c.request);
        EXPECT_EQ(a.status, c.status) << a.head.constData();
        if (!c.body.isEmpty()) {
            EXPECT_EQ(a.body, c.body);
        }
        EXPECT_EQ(a.grantsOrigin(), c.grantsOrigin) << a.head.constData();
    }
    // The table checks only that a grant is present. This checks its value: the allowed origin
    // itself, not "*".
    EXPECT_TRUE(exchange(port, get("/version", kAuth + "Origin: http://good.test\r\n"))
                    .hasHeader("Access-Control-Allow-Origin: http://good.test"));
    const RawAnswer totals = exchange(port, get("/connections", kAuth));
    // ordered_json keeps the order of keys and compares it too, so the fields must also arrive in
    // this order.
    EXPECT_EQ(Json::parse(totals.body.toStdString()),
              Json::parse(R"({"connections":[],"downloadTotal":0,"memory":25165824,"uploadTotal":0})"));
}

TEST_F(SimCoreControlApiTest, WithoutAllowedOriginsEveryOriginIsGrantedAndWithoutSecretNothingIsAsked)
{
    const quint16 port = freePort();
    // The passed object replaces the default block, so neither a secret nor an origin list is
    // configured.
    startCore(writeConfig(port, {{"external_controller", "127.0.0.1:" + std::to_string(port)}}));
    const RawAnswer a = exchange(port, get("/version", "Origin: http://any.test\r\n"));
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.hasHeader("Access-Control-Allow-Origin: *")) << a.head.constData();
}

// Counters as the core's API reports them: {"up","down"} per /traffic line.
Json readTrafficLines(quint16 port, const std::function<void()>& duringStream, int lines)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(2000);
    socket.write(get("/traffic", kAuth));
    QByteArray all;
    // Waits for the response head, so that the traffic made by duringStream falls into a stream
    // that is already open.
    while (!all.contains("\r\n\r\n") && socket.waitForReadyRead(3000))
        all += socket.readAll();
    duringStream();
    Json out = Json::array();
    QElapsedTimer clock;
    clock.start();
    while (int(out.size()) < lines && clock.elapsed() < 8000) {
        if (socket.waitForReadyRead(500))
            all += socket.readAll();
        // Each chunk holds one line of JSON and its newline.
        out = Json::array();
        // The buffer is parsed from its start in each round, so out is emptied first and no line
        // is counted twice. Chunk sizes stand on lines of their own and are skipped because they
        // do not begin with '{'.
        for (const QByteArray& piece : all.mid(all.indexOf("\r\n\r\n") + 4).split('\n')) {
            const QByteArray t = piece.trimmed();
            if (t.startsWith('{'))
                out.push_back(Json::parse(t.toStdString()));
        }
    }
    return out;
}

TEST_F(SimCoreControlApiTest, CountsTheBytesThroughItsTunnelAndAStallLetsOnlyUploadGrow)
{
    auto sandbox = lumora::test::SandboxProcess::start();
    const quint16 port = startCoreWithApi();
    QElapsedTimer up;
    up.start();
    // The API's log line says nothing about the interface, so the test waits for it to appear in
    // the simulated state before sending traffic.
    while (simwin::SimState().interfaces().isEmpty() && up.elapsed() < 3000)
        QThread::msleep(20);

    // A download through the tunnel shows up in the next per-second line and in the totals.
    const Json moving = readTrafficLines(port, [&] {
        const RawAnswer d = exchange(sandbox->port(), get("/probe/download?bytes=50000"));
        EXPECT_EQ(d.status, 200);
        EXPECT_EQ(d.body.size(), 50000);
    }, 2);
    ASSERT_EQ(moving.size(), 2u) << moving.dump();
    // The download may fall into either second or be split between them, hence the sum. It must
    // exceed 50000 because more than the body passes through the tunnel.
    EXPECT_GT(moving[0]["down"].get<long long>() + moving[1]["down"].get<long long>(), 50000);
    EXPECT_GT(moving[0]["up"].get<long long>() + moving[1]["up"].get<long long>(), 0);

    const Json before = Json::parse(exchange(port, get("/connections", kAuth)).body.toStdString());
    EXPECT_GT(before["downloadTotal"].get<long long>(), 50000);
    // A Russian site goes out directly: the tunnel's counters do not move.
    EXPECT_EQ(exchange(sandbox->port(), get("/probe/wildberries/")).status, 200);
    // Compares the whole answer with the earlier one, so a change in either total or in the
    // connection list would fail.
    EXPECT_EQ(Json::parse(exchange(port, get("/connections", kAuth)).body.toStdString()), before);

    // Stalled: the core and its TUN stay up, requests still leave, nothing comes back.
    simctl({"stall", "node-a", "on"});
    const Json stalled = readTrafficLines(port, [&] {
        EXPECT_EQ(exchange(sandbox->port(), get("/probe/youtube/generate_204")).status, 0);
        EXPECT_EQ(exchange(sandbox->port(), get("/probe/download?bytes=1000")).status, 0);
    }, 2);
    ASSERT_EQ(stalled.size(), 2u);
    EXPECT_GT(stalled[0]["up"].get<long long>() + stalled[1]["up"].get<long long>(), 0);
    EXPECT_EQ(stalled[0]["down"].get<long long>() + stalled[1]["down"].get<long long>(), 0);
    EXPECT_EQ(m_core->state(), QProcess::Running);
    // With the process still running, this tells a stall from a core that ended and took its
    // interface along.
    EXPECT_EQ(simwin::SimState().interfaces().size(), 1);

    simctl({"stall", "node-a", "off"});
    EXPECT_EQ(exchange(sandbox->port(), get("/probe/youtube/generate_204")).status, 204);
}

TEST_F(SimCoreControlApiTest, DelayProbeFollowsTheNodeAndTheMachine)
{
    const quint16 port = startCoreWithApi();
    const auto delay = [&](const QByteArray& tag, const QByteArray& query) {
        // The limit of 4000 ms lies above the longest timeout probed here, 2000 ms, so the core's
        // own answer arrives before the helper gives up.
        return exchange(port, get("/proxies/" + tag + "/delay?" + query, kAuth), 4000);
    };
    // Ends in "timeout=" so that each call appends its value. The URL is percent-encoded to stay a
    // single query value.
    const QByteArray probe = "url=https%3A%2F%2Fwww.youtube.com%2Fgenerate_204&timeout=";
    EXPECT_EQ(delay("node-a", probe + "2000").body, "{\"delay\":40}\n");
    EXPECT_EQ(delay("select", probe + "2000").body, "{\"delay\":40}\n"); // through the selector's choice
    EXPECT_EQ(delay("direct", probe + "2000").status, 200);
    EXPECT_EQ(delay("node-a", "url=https%3A%2F%2Fx.test%2F").status, 400); // no timeout
    EXPECT_EQ(delay("node-a", probe + "99999").status, 400);               // beyond a 16-bit number
    EXPECT_EQ(delay("nobody", probe + "2000").status, 404);
    EXPECT_EQ(delay("block", probe + "2000").status, 503);
    // The parameters are present and in range, so this is not a 400; the probe itself fails, as it
    // does for "block".
    EXPECT_EQ(delay("node-a", "url=not%20a%20url&timeout=2000").status, 503);

    simctl({"stall", "node-a", "on"});
    QElapsedTimer clock;
    clock.start();
    const RawAnswer stalled = delay("node-a", probe + "600");
    EXPECT_EQ(stalled.status, 504);
    EXPECT_EQ(stalled.body, "{\"message\":\"Timeout\"}\n");
    // The probe's limit is 600 ms; the lower bound leaves 50 ms for timer inaccuracy.
    EXPECT_GE(clock.elapsed(), 550); // it waited for the node until the limit
    // The stall belongs to node-a alone, so the direct way still answers.
    EXPECT_EQ(delay("direct", probe + "600").status, 200);

    // Offline: the way out fails at once, through the node and directly.
    simctl({"stall", "node-a", "off"});
    simctl({"offline", "on"});
    clock.restart();
    EXPECT_EQ(delay("node-a", probe + "2000").status, 503);
    EXPECT_EQ(delay("direct", probe + "2000").status, 503);
    // Covers both probes together. Each was allowed 2000 ms, so a total below 1500 shows that
    // neither waited for its timeout.
    EXPECT_LT(clock.elapsed(), 1500);
    simctl({"offline", "off"});
    EXPECT_EQ(delay("direct", probe + "2000").status, 200);
}

TEST_F(SimCoreControlApiTest, OfflineMachineReachesNothingButTheSandboxControl)
{
    auto sandbox = lumora::test::SandboxProcess::start();
    startCoreWithApi();
    // Shows that the site is reachable beforehand, so the failures below are caused by going
    // offline.
    EXPECT_EQ(exchange(sandbox->port(), get("/probe/telegram/")).status, 200);
    simctl({"offline", "on"});
    for (const char* path : {"/probe/telegram/", "/probe/wildberries/", "/probe/ip-primary/", "/api/app/profile"}) {
        SCOPED_TRACE(path);
        const RawAnswer a = exchange(sandbox->port(), get(path));
        EXPECT_EQ(a.status, 0);
        // The connection is dropped rather than left hanging, unlike the silent API in the next
        // test.
        EXPECT_TRUE(a.closed);
    }
    EXPECT_NO_THROW(sandbox->state());
    simctl({"offline", "off"});
    EXPECT_EQ(exchange(sandbox->port(), get("/probe/telegram/")).status, 200);
}

TEST_F(SimCoreControlApiTest, ApiAnswersSlowlyOrNotAtAllWhileTheCoreRuns)
{
    const quint16 port = startCoreWithApi();
    simctl({"core-api", R"({"delayMs":700})"});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(exchange(port, get("/version", kAuth)).status, 200);
    // The lower bound sits 50 ms below the injected 700 ms; the default limit of 3000 ms leaves
    // room for the late answer.
    EXPECT_GE(clock.elapsed(), 650);

    simctl({"core-api", R"({"silent":true})"});
    // A silent peer uses up the whole limit, so a shorter one keeps the test quick.
    const RawAnswer silent = exchange(port, get("/version", kAuth), 1000);
    EXPECT_EQ(silent.status, 0);
    EXPECT_FALSE(silent.closed);

    // An empty object brings back normal answers.
    simctl({"core-api", "{}"});
    EXPECT_EQ(exchange(port, get("/version", kAuth)).status, 200);
}

TEST_F(SimCoreControlApiTest, DeadNodeEndsItsCoreWithItsErrorAndTakesTheTunnelAlong)
{
    simwin::NodeBehaviour node;
    // Set before the core starts; the same text is expected on the core's error output when the
    // node dies.
    node.lastError = "ERROR[0010] outbound/vless[node-a]: connection refused";
    state().setNodeBehaviour("node-a", node);
    startCoreWithApi();
    ASSERT_EQ(m_core->state(), QProcess::Running);
    QElapsedTimer clock;
    clock.start();
    simctl({"node-die", "node-a"});
    ASSERT_TRUE(m_core->waitForFinished(2000));
    // The clock started before simctl, so the second includes the tool's own run.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(m_core->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_core->exitCode(), 1);
    // startCore has already taken the start-up output, so this text was read after the start.
    EXPECT_TRUE(m_core->readAllStandardError().contains("connection refused"));
    EXPECT_TRUE(state().interfaces().isEmpty());
    // No core of that node is running any more.
    const auto again = run(lumora::test::binDir() + "/lumora-simctl", {"node-die", "node-a"});
    EXPECT_EQ(again.exitCode, 1);
}

TEST_F(SimCoreControlApiTest, TakenControllerPortIsAFatalStartError)
{
    // Has to stay in scope for the whole test, since the port is taken only while this server
    // listens.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    QProcess& core = startCore(writeConfig(taken.serverPort()));
    // The state is checked first because waitForFinished returns false for a process that has
    // already ended, which is likely after startCore's wait.
    ASSERT_TRUE(core.state() == QProcess::NotRunning || core.waitForFinished(5000));
    EXPECT_EQ(core.exitCode(), 1);
    // The message may have been read by startCore or may still be in the process's buffer, so both
    // parts are joined before the search.
    EXPECT_TRUE((m_log + core.readAllStandardError()).contains("external controller listen error"));
}

TEST_F(SimCoreControlApiTest, ClockJumpsAddUpForTheClientsClockSeam)
{
    simctl({"clock-jump", "3600000"});
    simctl({"clock-jump", "-1000"});
    // The jumps add up instead of replacing each other: 3600000 - 1000 = 3599000. No core is
    // needed, as the offset is read from the simulated state.
    EXPECT_EQ(state().clockOffsetMs(), 3599000);
    const auto bad = run(lumora::test::binDir() + "/lumora-simctl", {"clock-jump", "soon"});
    EXPECT_NE(bad.exitCode, 0);
}

} // namespace
