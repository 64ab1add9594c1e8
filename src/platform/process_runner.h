#pragma once
// The seam to child processes: argument lists (never a shell), working
// directory, extra environment, collected output, lines, limits, termination.
#include "platform/line_cap.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>

namespace lumora {

enum class OutputDecoding { Utf8, ConsoleCodePage };

// Decodes bytes a child wrote: UTF-8, or the console's OEM code page on Windows.
QString decodeProcessOutput(const QByteArray& bytes, OutputDecoding decoding);

// Splits at line feed, carriage return + line feed, or a lone carriage return.
// A trailing terminator does not produce an empty last line.
QStringList splitProcessLines(QStringView text);

// Incremental form of splitProcessLines for streamed output. A line longer than
// maxLineBytes keeps its start and ends in lineCutTail: output that never ends
// its line holds at most maxLineBytes here.
class LineSplitter {
public:
    explicit LineSplitter(OutputDecoding decoding = OutputDecoding::Utf8, qsizetype maxLineBytes = kMaxLineBytes)
        : m_decoding(decoding), m_maxLineBytes(maxLineBytes)
    {
    }
    // Appends bytes and returns the lines completed by them.
    QStringList feed(const QByteArray& bytes);
    // Returns the unterminated rest, if any, and resets.
    QStringList finish();

private:
    QString takeLine();

    OutputDecoding m_decoding;
    qsizetype m_maxLineBytes;
    QByteArray m_buffer;
    qint64 m_droppedBytes = 0;
    bool m_pendingCr = false;
};

// The waits the runner itself bounds, around the limit a caller gives.
struct ProcessLimits {
    std::chrono::milliseconds killedExit{5000};     // a killed child's exit to be reported
    std::chrono::milliseconds startAnswer{30000};   // the system to start a child or refuse
    std::chrono::milliseconds destructorKill{3000}; // a child killed as its handle goes
};

struct ProcessSpec {
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QMap<QString, QString> extraEnvironment;
    // Negative: no limit.
    std::chrono::milliseconds timeout{-1};
    OutputDecoding decoding = OutputDecoding::Utf8;
};

// One run reduced to one outcome before anything is decided on it.
struct ProcessOutcome {
    enum class Kind { Finished, FailedToStart, Crashed, TimedOut };
    Kind kind = Kind::FailedToStart;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString errorText;
    OutputDecoding decoding = OutputDecoding::Utf8;

    bool finished() const { return kind == Kind::Finished; }
    bool succeeded() const { return kind == Kind::Finished && exitCode == 0; }
    QString outputText() const { return decodeProcessOutput(standardOutput, decoding); }
    QString errorOutputText() const { return decodeProcessOutput(standardError, decoding); }
    QStringList outputLines() const { return splitProcessLines(outputText()); }
    QStringList errorLines() const { return splitProcessLines(errorOutputText()); }
};

// Runs a program to its end, collecting both streams whole. On the limit the
// process itself (not its children) is killed and the outcome is TimedOut.
// Never throws.
QCoro::Task<ProcessOutcome> runProcess(ProcessSpec spec);

// A long-running child with streamed lines, for the core.
class ChildProcess : public QObject {
    Q_OBJECT
public:
    explicit ChildProcess(QObject* parent = nullptr);
    ~ChildProcess() override;

    std::function<void(const QString&)> onStdoutLine;
    std::function<void(const QString&)> onStderrLine;
    // Called once when a started process ends (code, whether it crashed).
    std::function<void(int, bool)> onExit;

    // Starts the program; true once it runs, false when it cannot start.
    QCoro::Task<bool> start(ProcessSpec spec);
    qint64 processId() const;
    bool isRunning() const;
    QString errorText() const { return m_process.errorString(); }
    // Asks the process to end (on Windows only kill ends a console program).
    void terminate();
    void kill();
    // True when the process has ended within the limit (also when it already had).
    QCoro::Task<bool> waitForFinished(std::chrono::milliseconds limit);
    int exitCode() const { return m_exitCode; }

private:
    void drain(QProcess::ProcessChannel channel, bool final);

    QProcess m_process;
    LineSplitter m_out;
    LineSplitter m_err;
    bool m_started = false;
    bool m_ended = false;
    int m_exitCode = -1;
    qint64 m_pid = 0;
    class Latch* m_endLatch = nullptr;
};

} // namespace lumora
