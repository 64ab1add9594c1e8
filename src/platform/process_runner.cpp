#include "platform/process_runner.h"
#include "platform/latch.h"
#include "platform/pending_work.h"

#include <QCoroSignal>
#include <QPointer>
#include <QProcessEnvironment>
#include <QStringDecoder>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lumora {

QString decodeProcessOutput(const QByteArray& bytes, OutputDecoding decoding)
{
#ifdef Q_OS_WIN
    if (decoding == OutputDecoding::ConsoleCodePage && !bytes.isEmpty()) {
        // GetConsoleOutputCP gives 0 when the process has no console; the OEM code page then
        // stands in.
        const UINT cp = GetConsoleOutputCP() ? GetConsoleOutputCP() : GetOEMCP();
        const int n = MultiByteToWideChar(cp, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
        std::wstring wide(size_t(n), L'\0');
        MultiByteToWideChar(cp, 0, bytes.constData(), int(bytes.size()), wide.data(), n);
        return QString::fromStdWString(wide);
    }
#else
    Q_UNUSED(decoding);
#endif
    return QString::fromUtf8(bytes);
}

QStringList splitProcessLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r') {
            lines.append(text.mid(start, i - start).toString());
            // A "\r\n" pair is one break: "a\r\nb" gives "a" and "b", while "a\n\nb" keeps the
            // empty line between them.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start).toString());
    return lines;
}

QStringList LineSplitter::feed(const QByteArray& bytes)
{
    // A few bytes past the limit are kept so that the cut can find the start of
    // the character it would split.
    const qsizetype keep = m_maxLineBytes + 4;
    QStringList lines;
    for (char c : bytes) {
        if (m_pendingCr) {
            m_pendingCr = false;
            if (c == '\n')
                continue;
        }
        if (c == '\n' || c == '\r') {
            lines.append(takeLine());
            m_pendingCr = (c == '\r');
        } else if (m_buffer.size() < keep) {
            m_buffer.append(c);
        } else {
            ++m_droppedBytes;
        }
    }
    return lines;
}

QString LineSplitter::takeLine()
{
    QString line;
    if (m_buffer.size() <= m_maxLineBytes) {
        line = decodeProcessOutput(m_buffer, m_decoding);
    } else {
        const qsizetype cut =
            m_decoding == OutputDecoding::Utf8 ? utf8CutPoint(m_buffer, m_maxLineBytes) : m_maxLineBytes;
        line = decodeProcessOutput(m_buffer.left(cut), m_decoding) +
               lineCutTail(m_droppedBytes + (m_buffer.size() - cut));
    }
    m_buffer.clear();
    m_droppedBytes = 0;
    return line;
}

QStringList LineSplitter::finish()
{
    QStringList rest;
    if (!m_buffer.isEmpty())
        rest.append(takeLine());
    m_pendingCr = false;
    return rest;
}

namespace {

void applySpec(QProcess& process, const ProcessSpec& spec)
{
    process.setProgram(spec.program);
    process.setArguments(spec.arguments);
    // Nothing is ever written to a child: its input is the null device, so a
    // child that reads its input (PowerShell does) sees the end at once.
    process.setStandardInputFile(QProcess::nullDevice());
    if (!spec.workingDirectory.isEmpty())
        process.setWorkingDirectory(spec.workingDirectory);
    if (!spec.extraEnvironment.isEmpty()) {
        // Setting an environment replaces the inherited one, so the extras are laid over a copy of
        // the parent's.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = spec.extraEnvironment.cbegin(); it != spec.extraEnvironment.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
    }
}

} // namespace

QCoro::Task<ProcessOutcome> runProcess(ProcessSpec spec)
{
    const PendingWork work;
    ProcessOutcome outcome;
    outcome.decoding = spec.decoding;

    QProcess process;
    applySpec(process, spec);
    Latch done;
    bool failedToStart = false;
    QObject::connect(&process, &QProcess::finished, &done, &Latch::open);
    QObject::connect(&process, &QProcess::errorOccurred, &done, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            done.open();
        }
    });
    // Collect as it arrives so a chatty child never blocks on a full pipe.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &done,
                     [&] { outcome.standardOutput += process.readAllStandardOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &done,
                     [&] { outcome.standardError += process.readAllStandardError(); });

    process.start(QIODevice::ReadOnly);
    const bool ended = co_await done.wait(spec.timeout);

    if (failedToStart) {
        outcome.kind = ProcessOutcome::Kind::FailedToStart;
        outcome.errorText = process.errorString();
        co_return outcome;
    }
    if (!ended) {
        process.kill();
        co_await done.wait(ProcessLimits().killedExit);
        outcome.standardOutput += process.readAllStandardOutput();
        outcome.standardError += process.readAllStandardError();
        outcome.kind = ProcessOutcome::Kind::TimedOut;
        outcome.errorText = QStringLiteral("timed out");
        co_return outcome;
    }
    outcome.standardOutput += process.readAllStandardOutput();
    outcome.standardError += process.readAllStandardError();
    outcome.exitCode = process.exitCode();
    outcome.kind = process.exitStatus() == QProcess::CrashExit ? ProcessOutcome::Kind::Crashed
                                                               : ProcessOutcome::Kind::Finished;
    if (outcome.kind == ProcessOutcome::Kind::Crashed)
        outcome.errorText = process.errorString();
    co_return outcome;
}

ChildProcess::ChildProcess(QObject* parent) : QObject(parent), m_endLatch(new Latch(this))
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { drain(QProcess::StandardOutput, false); });
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { drain(QProcess::StandardError, false); });
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        drain(QProcess::StandardOutput, true);
        drain(QProcess::StandardError, true);
        m_ended = true;
        m_exitCode = code;
        m_endLatch->open();
        // m_started is set only once start() resumes. A child that ends before that is reported by
        // start() answering false, not by onExit.
        if (m_started && onExit)
            onExit(code, status == QProcess::CrashExit);
    });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            // No finished signal follows a failed start, so waiters are released here.
            m_ended = true;
            m_endLatch->open();
        }
    });
}

ChildProcess::~ChildProcess()
{
    // Nobody may outlive us: a child still running here is killed.
    onExit = nullptr;
    onStdoutLine = nullptr;
    onStderrLine = nullptr;
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(static_cast<int>(ProcessLimits().destructorKill.count()));
    }
}

QCoro::Task<bool> ChildProcess::start(ProcessSpec spec)
{
    m_out = LineSplitter(spec.decoding);
    m_err = LineSplitter(spec.decoding);
    applySpec(m_process, spec);
    QPointer<ChildProcess> self(this);
    Latch started;
    connect(&m_process, &QProcess::started, &started, &Latch::open);
    connect(&m_process, &QProcess::errorOccurred, &started, &Latch::open);
    m_process.start(QIODevice::ReadOnly);
    co_await started.wait(ProcessLimits().startAnswer);
    if (!self)
        co_return false;
    m_started = m_process.state() == QProcess::Running;
    if (m_started)
        m_pid = m_process.processId();
    co_return m_started;
}

// The copy taken in start() remains readable after the child ends, when QProcess itself reports 0.
qint64 ChildProcess::processId() const { return m_pid; }

bool ChildProcess::isRunning() const { return m_process.state() != QProcess::NotRunning; }

// Only a request: SIGTERM on Unix, WM_CLOSE on Windows, which a console child without an event
// loop does not act on. Such a child needs kill().
void ChildProcess::terminate()
{
    if (m_process.state() != QProcess::NotRunning)
        m_process.terminate();
}

void ChildProcess::kill()
{
    if (m_process.state() != QProcess::NotRunning)
        m_process.kill();
}

QCoro::Task<bool> ChildProcess::waitForFinished(std::chrono::milliseconds limit)
{
    if (m_ended || m_process.state() == QProcess::NotRunning)
        co_return true;
    QPointer<ChildProcess> self(this);
    const bool ended = co_await m_endLatch->wait(limit);
    // The latch is a child of this object and answers false if destroyed while closed; that still
    // counts as finished, because the destructor kills the child.
    co_return !self || ended;
}

void ChildProcess::drain(QProcess::ProcessChannel channel, bool final)
{
    // readAll() takes from the current read channel only, so the channel must be selected first.
    m_process.setReadChannel(channel);
    const QByteArray bytes = m_process.readAll();
    LineSplitter& splitter = channel == QProcess::StandardOutput ? m_out : m_err;
    auto& sink = channel == QProcess::StandardOutput ? onStdoutLine : onStderrLine;
    QStringList lines = splitter.feed(bytes);
    if (final)
        lines += splitter.finish();
    // A line that finds no sink is dropped, so callbacks have to be set before start() to see all
    // the output.
    for (const QString& line : lines)
        if (sink)
            sink(line);
}

} // namespace lumora
