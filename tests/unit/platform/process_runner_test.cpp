/*
 * Tests the code that runs child programs and turns their output into lines, first the line
 * functions alone and then real children started through /bin/sh. splitProcessLines takes a whole
 * text, while LineSplitter is fed bytes in chunks and must give correct lines however the chunks
 * fall. runProcess gathers a child's output into one ProcessOutcome; ChildProcess hands out its
 * lines through callbacks. Both work through tasks, which runTask drives to their result.
 */
#include "platform/process_runner.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lumora;
using lumora::test::runTask;
using namespace std::chrono_literals;

namespace {
// Arguments that a test appends after the script become $0, $1 and so on inside it, as sh -c
// defines.
ProcessSpec sh(const QString& script, std::chrono::milliseconds timeout = 10s)
{
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"-c", script};
    spec.timeout = timeout;
    return spec;
}
} // namespace

TEST(SplitProcessLines, AllTerminatorsTable)
{
    struct Case { QString text; QStringList lines; };
    // A terminator closes a line and does not open a new one, so "a\n" is one line and "\r\n" is
    // one empty line, while empty text has none. In "a\r\rb" the two CRs are two terminators, but
    // CR LF counts as one.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitProcessLines(c.text), c.lines) << c.text.toStdString();
}

TEST(LineSplitter, CrLfSplitAcrossChunksAndMultibyteUtf8)
{
    LineSplitter splitter;
    const QByteArray utf8 = QString("Привет").toUtf8();
    QStringList lines = splitter.feed("one\r");
    // The LF that opens this chunk belongs to the CR that closed the chunk before, so it must not
    // add an empty line.
    lines += splitter.feed("\ntwo\r");
    // Each of these letters takes two bytes, so three bytes end inside the second letter; decoding
    // chunk by chunk would damage it.
    lines += splitter.feed(utf8.left(3));
    lines += splitter.feed(utf8.mid(3) + "\n");
    lines += splitter.feed("tail");
    lines += splitter.finish();
    EXPECT_EQ(lines, (QStringList{"one", "two", "Привет", "tail"}));
}

// A line past the limit keeps its start, cut on a character boundary, and says
// how many bytes it lost, however the bytes arrive.
TEST(LineSplitter, LongLinesAreCutAndCounted)
{
    struct Case { const char* name; QList<QByteArray> chunks; QStringList lines; };
    const QByteArray cyrillic = QString("ППППП").toUtf8(); // 10 bytes
    // In "cut across chunks" 5 + 8 + 3 bytes make 16, so 10 stay and 6 are cut; the CR LF is not
    // counted. In "no half character" the line has 11 bytes: x and four letters fill 9, the tenth
    // byte would be half a letter, so 2 are cut.
    const Case cases[] = {
        {"exactly the limit", {"0123456789\n"}, {"0123456789"}},
        {"one over", {"0123456789A\nnext\n"}, {"0123456789 … (1 bytes cut)", "next"}},
        {"cut across chunks", {"01234", "56789abc", "def", "\r\nnext"}, {"0123456789 … (6 bytes cut)", "next"}},
        {"unterminated rest", {"0123456789abcdefghij"}, {"0123456789 … (10 bytes cut)"}},
        {"no half character", {"x" + cyrillic + "\n"}, {"xПППП … (2 bytes cut)"}},
    };
    for (const Case& c : cases) {
        LineSplitter splitter(OutputDecoding::Utf8, 10);
        QStringList lines;
        for (const QByteArray& chunk : c.chunks)
            lines += splitter.feed(chunk);
        lines += splitter.finish();
        EXPECT_EQ(lines, c.lines) << c.name;
    }

    // Output that never ends its line: the default limit, whatever arrives.
    LineSplitter splitter;
    const QByteArray megabyte(1 << 20, 'x');
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(splitter.feed(megabyte).isEmpty());
    const QStringList lines = splitter.feed("\n");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QString(kMaxLineBytes, u'x') + lineCutTail(5 * (1 << 20) - kMaxLineBytes));
}

TEST(RunProcess, CollectsBothStreamsExitCodeArgsAndEnvironment)
{
    QTemporaryDir dir;
    ProcessSpec spec = sh("printf 'out %s|%s\\r\\nline2' \"$1\" \"$LUMORA_X\"; echo err >&2; pwd >&2; exit 3");
    // "sh" becomes $0 and the next argument $1. The quotes and $HOME come back unchanged because
    // the text reaches the script as an argument, not as shell source.
    spec.arguments << "sh" << "it's \"quoted\" $HOME";
    spec.workingDirectory = dir.path();
    spec.extraEnvironment.insert("LUMORA_X", "extra");
    const ProcessOutcome out = runTask(runProcess(spec));
    EXPECT_EQ(out.kind, ProcessOutcome::Kind::Finished);
    EXPECT_EQ(out.exitCode, 3);
    EXPECT_FALSE(out.succeeded());
    EXPECT_EQ(out.outputLines(), (QStringList{"out it's \"quoted\" $HOME|extra", "line2"}));
    EXPECT_EQ(out.errorLines().value(0), "err");
    EXPECT_EQ(out.errorLines().value(1), dir.path());
}

TEST(RunProcess, LargeOutputDoesNotBlock)
{
    // Far more than a pipe holds: if the runner read nothing until the child ended, the child
    // would block on its write and never end.
    const ProcessOutcome out = runTask(runProcess(sh("head -c 3000000 /dev/zero | tr '\\0' x")));
    EXPECT_TRUE(out.succeeded());
    EXPECT_EQ(out.standardOutput.size(), 3000000);
}

TEST(RunProcess, FailedToStartAndTimeoutAreDistinctOutcomes)
{
    ProcessSpec missing;
    missing.program = "/nonexistent/lumora-no-such-tool";
    missing.timeout = 5s;
    const ProcessOutcome a = runTask(runProcess(missing));
    EXPECT_EQ(a.kind, ProcessOutcome::Kind::FailedToStart);
    EXPECT_FALSE(a.errorText.isEmpty());

    const auto started = std::chrono::steady_clock::now();
    // exec puts sleep in the shell's own process, so ending the child leaves no sleep behind
    // holding the output pipe. What was printed before the limit must still be in the outcome.
    const ProcessOutcome b = runTask(runProcess(sh("echo partial; exec sleep 30", 300ms)));
    EXPECT_EQ(b.kind, ProcessOutcome::Kind::TimedOut);
    EXPECT_EQ(b.outputText(), "partial\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ChildProcess, StreamsLinesReportsPidAndExit)
{
    ChildProcess child;
    QStringList out, err;
    int exitCode = -100;
    child.onStdoutLine = [&](const QString& l) { out << l; };
    child.onStderrLine = [&](const QString& l) { err << l; };
    child.onExit = [&](int code, bool) { exitCode = code; };
    ASSERT_TRUE(runTask(child.start(sh("echo a; echo b >&2; printf 'c\\rd'; exit 4"))));
    EXPECT_GT(child.processId(), 0);
    EXPECT_TRUE(runTask(child.waitForFinished(5s)));
    // The lone CR splits c from d, and d has no terminator, so it must come out when the stream
    // ends.
    EXPECT_EQ(out, (QStringList{"a", "c", "d"}));
    EXPECT_EQ(err, (QStringList{"b"}));
    EXPECT_EQ(exitCode, 4);
}

TEST(ChildProcess, TerminateKillAndCannotStart)
{
    ChildProcess child;
    ASSERT_TRUE(runTask(child.start(sh("exec sleep 30"))));
    // Running out of time here only reports false; the child goes on, and kill is what ends it.
    EXPECT_FALSE(runTask(child.waitForFinished(100ms)));
    child.kill();
    EXPECT_TRUE(runTask(child.waitForFinished(5s)));
    EXPECT_FALSE(child.isRunning());

    ChildProcess missing;
    ProcessSpec spec;
    spec.program = "/nonexistent/lumora-no-such-tool";
    EXPECT_FALSE(runTask(missing.start(spec)));
}

// A child that reads its input to the end (as PowerShell does with a
// redirected input) must find the end at once, not wait for its limit.
TEST(StandardInput, EveryChildReadsAnEmptyClosedInput)
{
    const ProcessOutcome run = runTask(runProcess(sh("wc -c", 3s)));
    ASSERT_EQ(run.kind, ProcessOutcome::Kind::Finished);
    EXPECT_EQ(run.outputText().trimmed(), "0");

    ChildProcess child;
    QStringList out;
    child.onStdoutLine = [&](const QString& l) { out << l.trimmed(); };
    ASSERT_TRUE(runTask(child.start(sh("wc -c"))));
    EXPECT_TRUE(runTask(child.waitForFinished(3s)));
    EXPECT_EQ(out, QStringList{"0"});
}
