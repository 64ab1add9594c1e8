// Watching a process we did not start through its handle: a grandchild of
// this test, ended hard, noticed within a second through QWinEventNotifier.
#include "windows_child_modes.h"

#include "platform/process_exit_watch.h"
#include "platform/process_runner.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <windows.h>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until `exited` fired or the limit passed; answers how often it fired.
int exitsWithin(ProcessExitWatch& watch, int limitMs)
{
    int count = 0;
    QEventLoop loop;
    QObject::connect(&watch, &ProcessExitWatch::exited, &loop, [&] {
        ++count;
        loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Any second signal would arrive now.
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    return count;
}

TEST(ProcessExitWatch, NoticesTheHardEndOfAProcessItDidNotStartWithinASecond)
{
    ChildProcess parent;
    ProcessSpec spec;
    spec.program = testExecutable();
    spec.arguments = {QStringLiteral("--lumora-tree")};
    QString grandchildPid;
    parent.onStdoutLine = [&](const QString& line) { grandchildPid = line.trimmed(); };
    ASSERT_TRUE(runTask(parent.start(spec)));
    for (int i = 0; i < 200 && grandchildPid.isEmpty(); ++i)
        runTask(parent.waitForFinished(50ms));
    const qint64 pid = grandchildPid.toLongLong();
    ASSERT_TRUE(processAlive(pid));

    ProcessExitWatch watch;
    ASSERT_TRUE(watch.watch(pid)) << watch.errorText().toStdString();
    EXPECT_EQ(exitsWithin(watch, 200), 0); // alive: nothing yet

    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
    ASSERT_NE(h, nullptr);
    QElapsedTimer clock;
    clock.start();
    TerminateProcess(h, 1);
    CloseHandle(h);
    EXPECT_EQ(exitsWithin(watch, 1000), 1);
    EXPECT_LT(clock.elapsed(), 1400); // the second includes the quiet look after it
    EXPECT_FALSE(watch.isWatching());
    parent.kill();
    runTask(parent.waitForFinished(10s));
}

TEST(ProcessExitWatch, AProcessThatIsGoneIsAClearFailure)
{
    ChildProcess child;
    ProcessSpec spec;
    spec.program = testExecutable();
    spec.arguments = {QStringLiteral("--lumora-exit"), QStringLiteral("0")};
    ASSERT_TRUE(runTask(child.start(spec)));
    const qint64 pid = child.processId();
    runTask(child.waitForFinished(10s));
    for (int i = 0; i < 50 && processAlive(pid); ++i)
        Sleep(20);
    ProcessExitWatch watch;
    EXPECT_FALSE(watch.watch(pid));
    // Gone, or ended and still held by a handle somewhere: either way no watch.
    EXPECT_TRUE(watch.errorText() == QStringLiteral("process %1 does not exist").arg(pid)
                || watch.errorText() == QStringLiteral("process %1 has ended").arg(pid))
        << watch.errorText().toStdString();
    EXPECT_FALSE(watch.watch(0));
}

} // namespace
