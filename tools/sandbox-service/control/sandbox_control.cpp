/*
 * Starts the sandbox executable as a child process for tests and drives it over plain HTTP.
 * start() launches the child, pumps the event loop until the child prints its URL and hands back
 * the owning object, whose destructor kills the child. Helpers such as reset() and injectFault()
 * go through control(), which writes a request by hand, sends it with rawExchange() and turns a
 * refusal into an exception. The port comes from the URL captured at start, so these calls depend
 * on a successful start(). Exchanges block the calling thread without running its event loop.
 */
#include "sandbox_control.h"

#include "platform/process_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <stdexcept>

#ifndef LUMORA_SANDBOX_SOURCE_DIR
// Must be a string literal, because defaultSubscriptionPath() joins it to the file name at compile
// time.
#define LUMORA_SANDBOX_SOURCE_DIR ""
#endif

namespace lumora::test {

namespace {

// LUMORA_BIN_DIR overrides the search; otherwise the sandbox is expected next to the running test
// binary.
QString sandboxExecutable()
{
    QString dir = qEnvironmentVariable("LUMORA_BIN_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    QString path = QDir(dir).filePath(QStringLiteral("lumora-sandbox"));
#ifdef Q_OS_WIN
    path += QStringLiteral(".exe");
#endif
    return path;
}

// Waits while a nested event loop runs in 10 ms turns, so child output and coroutines can make
// progress. The condition is tested before the clock, so one that already holds succeeds even with
// a zero limit.
template <typename Pred> bool pumpUntil(Pred pred, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() >= limit.count())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

std::runtime_error failure(const QString& text)
{
    return std::runtime_error(("sandbox: " + text).toStdString());
}

} // namespace

std::unique_ptr<SandboxProcess> SandboxProcess::start(std::chrono::milliseconds limit)
{
    std::unique_ptr<SandboxProcess> sandbox(new SandboxProcess());
    sandbox->m_child = std::make_unique<ChildProcess>();
    // The callback outlives this function. It holds the object's address, which stays the same
    // when the unique_ptr is returned.
    SandboxProcess* self = sandbox.get();
    // The HTTPS line, when there is one, comes before the HTTP line.
    sandbox->m_child->onStdoutLine = [self](const QString& line) {
        if (self->m_httpsBaseUrl.isEmpty() && line.startsWith(QLatin1String("https://")))
            self->m_httpsBaseUrl = line.trimmed();
        if (self->m_baseUrl.isEmpty() && line.startsWith(QLatin1String("http://")))
            self->m_baseUrl = line.trimmed();
    };
    QString errors;
    sandbox->m_child->onStderrLine = [&errors](const QString& line) { errors += line + u'\n'; };

    ProcessSpec spec;
    spec.program = sandboxExecutable();
    spec.arguments = {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--exit-with-parent")};
    // Shared with the coroutine, which may still be waiting for the child when the time limit ends
    // this function. An empty optional means that the launch has not finished.
    auto started = std::make_shared<std::optional<bool>>();
    // The lambda captures nothing and takes parameters, because a coroutine copies its parameters
    // into its own frame, while captures would die with this temporary lambda.
    [](ChildProcess* child, ProcessSpec spec, std::shared_ptr<std::optional<bool>> result) -> QCoro::Task<> {
        *result = co_await child->start(std::move(spec));
    }(sandbox->m_child.get(), spec, started);

    // Waiting ends early when the URL has arrived, the launch failed, or the child started and has
    // already exited. The result is ignored because the URL check below covers these cases and the
    // timeout alike.
    pumpUntil([&] { return !sandbox->m_baseUrl.isEmpty() || (started->has_value() && !started->value())
                           || (started->has_value() && !sandbox->m_child->isRunning()); },
              limit);
    // The handler refers to the local errors string, so it must be removed before this function
    // returns or throws.
    sandbox->m_child->onStderrLine = nullptr;
    if (sandbox->m_baseUrl.isEmpty())
        throw failure(QStringLiteral("%1 did not report its URL; %2").arg(spec.program, errors));
    return sandbox;
}

SandboxProcess::~SandboxProcess()
{
    if (m_child) {
        // Detached before the kill, so output arriving late cannot write into an object that is
        // being destroyed.
        m_child->onStdoutLine = nullptr;
        m_child->kill();
    }
}

quint16 SandboxProcess::port() const
{
    return static_cast<quint16>(QUrl(m_baseUrl).port());
}

bool SandboxProcess::isRunning() const { return m_child && m_child->isRunning(); }

// The limit applies separately to connecting, writing and reading, so one call can take about
// three times as long. A failed connection throws, while running out of time during reading
// returns what has arrived so far.
QByteArray SandboxProcess::rawExchange(const QByteArray& bytes, std::chrono::milliseconds limit)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port());
    if (!socket.waitForConnected(static_cast<int>(limit.count())))
        throw failure(QStringLiteral("cannot connect: ") + socket.errorString());
    socket.write(bytes);
    socket.waitForBytesWritten(static_cast<int>(limit.count()));
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limit.count()) {
        // A false result means either 50 quiet milliseconds or a closed connection; the socket
        // state tells them apart, so a slow answer is not cut short.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(50)) {
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
            continue;
        }
        received += socket.readAll();
    }
    received += socket.readAll();
    return received;
}

// Success is judged by "ok" being true in the answer, not by the HTTP status. The body is parsed
// as received, with no decoding of chunks, so control answers have to arrive unchunked.
SandboxProcess::Json SandboxProcess::control(const QByteArray& method, const QString& route, const Json& body)
{
    const QByteArray payload = method == "GET" || method == "DELETE" ? QByteArray() : QByteArray::fromStdString(body.dump());
    QByteArray request = method + " /__control/" + route.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!payload.isEmpty())
        request += "Content-Type: application/json\r\n";
    // "Connection: close" lets rawExchange() return as soon as the answer is complete instead of
    // waiting for its limit.
    request += "Content-Length: " + QByteArray::number(payload.size()) + "\r\nConnection: close\r\n\r\n" + payload;
    const QByteArray response = rawExchange(request);
    const qsizetype split = response.indexOf("\r\n\r\n");
    if (split < 0)
        throw failure(QStringLiteral("no answer to control route ") + route);
    const QByteArray answerBody = response.mid(split + 4);
    Json answer = Json::parse(answerBody.cbegin(), answerBody.cend(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || answer.value("ok", false) != true)
        throw failure(QStringLiteral("control route %1 refused: %2").arg(route, QString::fromUtf8(answerBody)));
    return answer;
}

void SandboxProcess::reset() { control("POST", QStringLiteral("reset")); }

SandboxProcess::Json SandboxProcess::setAccount(const Json& spec) { return control("POST", QStringLiteral("account"), spec); }

QString SandboxProcess::createAccount(const Json& spec)
{
    const Json answer = setAccount(spec);
    return QString::fromStdString(answer.at("token").get<std::string>());
}

void SandboxProcess::injectFault(const Json& fault) { control("POST", QStringLiteral("fault"), fault); }

void SandboxProcess::clearFaults() { control("DELETE", QStringLiteral("faults")); }

SandboxProcess::Json SandboxProcess::requests(const QString& path)
{
    // The path is encoded because it travels inside a query string: "/sub/a" is sent as
    // "%2Fsub%2Fa".
    const QString route = path.isEmpty() ? QStringLiteral("requests")
                                         : QStringLiteral("requests?path=") + QString::fromLatin1(QUrl::toPercentEncoding(path));
    return control("GET", route).at("requests");
}

void SandboxProcess::clearRequests() { control("DELETE", QStringLiteral("requests")); }

int SandboxProcess::arrivals(const QByteArray& method, const QString& path)
{
    const Json counts = control("GET", QStringLiteral("arrivals")).at("arrivals");
    // Counters are keyed by method and path with a space between, as in "POST /api/app/trial". A
    // pair that has not arrived has no entry and counts as 0.
    const auto it = counts.find((QString::fromLatin1(method) + u' ' + path).toStdString());
    return it == counts.end() ? 0 : it->get<int>();
}

void SandboxProcess::setSettings(const Json& settings) { control("POST", QStringLiteral("settings"), settings); }

QString SandboxProcess::telegramCode(const Json& spec)
{
    return QString::fromStdString(control("POST", QStringLiteral("telegram-code"), spec).at("code").get<std::string>());
}

QString SandboxProcess::subscriptionLink(const Json& spec)
{
    return QString::fromStdString(control("POST", QStringLiteral("subscription"), spec).at("url").get<std::string>());
}

SandboxProcess::Json SandboxProcess::state() { return control("GET", QStringLiteral("state")); }

SandboxProcess::Json SandboxProcess::tls() { return control("GET", QStringLiteral("tls")); }

void SandboxProcess::presentCertificate(const QString& name)
{
    control("POST", QStringLiteral("tls"), {{"certificate", name.toStdString()}});
}

// Recorded headers are a list of name and value pairs, so repeated names survive. The result is
// nullopt both when the record has no header list and when no name matches.
std::optional<QString> SandboxProcess::recordedHeader(const Json& recorded, const QString& name)
{
    if (!recorded.contains("headers"))
        return std::nullopt;
    for (const Json& pair : recorded.at("headers")) {
        if (QString::fromStdString(pair.at(0).get<std::string>()).compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromStdString(pair.at(1).get<std::string>());
    }
    return std::nullopt;
}

QString SandboxProcess::defaultSubscriptionPath()
{
    return QStringLiteral(LUMORA_SANDBOX_SOURCE_DIR "/data/default_subscription.json");
}

} // namespace lumora::test
