// Watching a process we did not start: a grandchild handed to init, ended by
// a kill or by itself, noticed through its pidfd.
#include "platform/process_exit_watch.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace lumora;

namespace {

// Starts `command` in the background of a shell that exits at once, so the
// process is no child of ours; answers its id.
qint64 startOrphan(const QString& command)
{
    QProcess shell;
    shell.start("/bin/sh", {"-c", command + " >/dev/null 2>&1 & echo $!"});
    shell.waitForFinished(5000);
    return shell.readAllStandardOutput().trimmed().toLongLong();
}

TEST(ProcessExitWatchTest, NoticesTheEndOfAProcessItDidNotStartWithinASecondAndOnce)
{
    struct Case {
        const char* name;
        QString command;
        bool killed;
    };
    for (const Case& c : {Case{"killed", "sleep 30", true}, Case{"ends by itself", "sleep 0.4", false}}) {
        SCOPED_TRACE(c.name);
        const qint64 pid = startOrphan(c.command);
        ASSERT_GT(pid, 0);
        ProcessExitWatch watch;
        QSignalSpy exited(&watch, &ProcessExitWatch::exited);
        ASSERT_TRUE(watch.watch(pid)) << watch.errorText().toStdString();
        EXPECT_TRUE(watch.isWatching());
        QTest::qWait(100);
        EXPECT_EQ(exited.count(), 0); // alive: nothing yet
        QElapsedTimer clock;
        clock.start();
        if (c.killed)
            ::kill(pid_t(pid), SIGKILL);
        ASSERT_TRUE(exited.count() == 1 || exited.wait(c.killed ? 1000 : 1500));
        if (c.killed) {
            EXPECT_LT(clock.elapsed(), 1000);
        }
        QTest::qWait(100);
        EXPECT_EQ(exited.count(), 1);
        EXPECT_FALSE(watch.isWatching());
    }
}

TEST(ProcessExitWatchTest, AGoneOrImpossibleProcessIsAClearFailure)
{
    QProcess probe; // reaped by Qt: its id names nothing now
    probe.start("/bin/true");
    probe.waitForStarted();
    const qint64 reaped = probe.processId();
    probe.waitForFinished(5000);
    for (qint64 pid : {reaped, qint64(0), qint64(-5), qint64(1) << 40}) {
        SCOPED_TRACE(pid);
        ProcessExitWatch watch;
        EXPECT_FALSE(watch.watch(pid));
        EXPECT_FALSE(watch.isWatching());
        EXPECT_EQ(watch.errorText(), QStringLiteral("process %1 does not exist").arg(pid));
    }
}

TEST(ProcessExitWatchTest, AnEndedProcessNotYetReapedIsNoWatchEither)
{
    const pid_t zombie = ::fork();
    if (zombie == 0)
        ::_exit(0);
    ASSERT_GT(zombie, 0);
    QTest::qWait(200); // ended, and nobody has reaped it yet
    ProcessExitWatch watch;
    EXPECT_FALSE(watch.watch(zombie));
    EXPECT_EQ(watch.errorText(), QStringLiteral("process %1 has ended").arg(zombie));
    ::waitpid(zombie, nullptr, 0);
}

TEST(ProcessExitWatchTest, AStoppedWatchStaysQuiet)
{
    const qint64 pid = startOrphan("sleep 30");
    ASSERT_GT(pid, 0);
    ProcessExitWatch watch;
    QSignalSpy exited(&watch, &ProcessExitWatch::exited);
    ASSERT_TRUE(watch.watch(pid));
    watch.stop();
    ::kill(pid_t(pid), SIGKILL);
    QTest::qWait(300);
    EXPECT_EQ(exited.count(), 0);
}

} // namespace
