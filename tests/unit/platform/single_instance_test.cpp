// One copy per user: the lock decides, the local server carries the requests to
// show the window and to exit, and what a crashed copy left behind (a lock that
// may even name a live process of another program) does not block a start.
#include "platform/single_instance.h"
#include "support/run_task.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QLocalServer>
#include <QSignalSpy>
#include <future>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

class SingleInstanceTest : public TempEnvFixture {
protected:
    void SetUp() override
    {
        TempEnvFixture::SetUp();
        // The user's home names the key; the temporary folder holds the lock and socket.
        QDir().mkpath(root() + "/home");
        QDir().mkpath(root() + "/tmp");
        m_env.set("HOME", root() + "/home");
        m_env.set("TMPDIR", root() + "/tmp");
    }
    // The other side of a request runs in another thread: the copy asked answers
    // from this thread's event loop, which waitUntil turns.
    template <typename F>
    static auto meanwhile(F work, std::chrono::milliseconds limit = 10s)
    {
        auto result = std::async(std::launch::async, work);
        EXPECT_TRUE(waitUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, limit));
        return result.get();
    }
    // A lock file in Qt's own format that names `pid` as its owner, run by `app`.
    void plantLock(const QString& key, qint64 pid, const QByteArray& app)
    {
        QByteArray content;
        {
            QLockFile lock(SingleInstance::lockPath(key));
            ASSERT_TRUE(lock.tryLock(0));
            QFile written(SingleInstance::lockPath(key));
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            content = written.readAll();
        }
        QList<QByteArray> lines = content.split('\n');
        ASSERT_GE(lines.size(), 3);
        lines[0] = QByteArray::number(pid);
        lines[1] = app;
        QFile lock(SingleInstance::lockPath(key));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(lines.join('\n'));
    }
    static SingleInstanceLimits quick()
    {
        SingleInstanceLimits limits;
        limits.ownerAnswer = 300ms;
        limits.request = 2s;
        limits.exitWait = 300ms;
        return limits;
    }
};

} // namespace

TEST_F(SingleInstanceTest, KeyIsPerUser)
{
    const QString mine = SingleInstance::userKey();
    EXPECT_EQ(mine, SingleInstance::userKey());
    EXPECT_TRUE(mine.startsWith("LumoraVPN-"));
    m_env.set("HOME", root() + "/other-user");
    EXPECT_NE(SingleInstance::userKey(), mine);
    EXPECT_TRUE(SingleInstance::lockPath(mine).startsWith(root() + "/tmp/"));
}

TEST_F(SingleInstanceTest, SecondClaimAsksTheFirstToShowItself)
{
    const QString key = SingleInstance::userKey();
    SingleInstance first(key);
    ASSERT_TRUE(first.claim());
    EXPECT_EQ(first.claimNote(), "");
    QSignalSpy shown(&first, &SingleInstance::activationRequested);

    const auto started = std::chrono::steady_clock::now();
    const auto [claimed, said] = meanwhile([&] {
        SingleInstance second(key);
        const bool won = second.claim();
        return std::pair(won, second.deferNote());
    });
    EXPECT_FALSE(claimed);
    EXPECT_EQ(said, "Lumora VPN is already running: its window was brought to the front");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(shown.size(), 1);

    // A connection that says nothing else is no request.
    {
        QLocalSocket idle;
        idle.connectToServer(key);
        ASSERT_TRUE(idle.waitForConnected(2000));
        idle.write("hello\n");
        idle.waitForBytesWritten(2000);
    }
    waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(SingleInstanceTest, WhatACrashedCopyLeftDoesNotBlockTheNextStart)
{
    // The owner's process id is dead, or (after the id was handed out again) a
    // live process that Qt's own check takes for the owner.
    QProcess live;
    live.start("sleep", {"30"});
    ASSERT_TRUE(live.waitForStarted(5000));
    QProcess gone;
    gone.start("sleep", {"0.1"});
    ASSERT_TRUE(gone.waitForStarted(5000));
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    const struct {
        const char* owner;
        qint64 pid;
        QByteArray app;
    } cases[] = {{"dead", deadPid, "lumora-vpn"}, {"reused by a live process", live.processId(), "sleep"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        m_env.set("HOME", root() + "/home-" + QString::number(c.pid));
        const QString key = SingleInstance::userKey();
        plantLock(key, c.pid, c.app);
        {
            QFile socketFile(root() + "/tmp/" + key); // the socket file of its server
            ASSERT_TRUE(socketFile.open(QIODevice::WriteOnly));
        }
        SingleInstance next(key, quick());
        ASSERT_TRUE(next.claim());
        QSignalSpy shown(&next, &SingleInstance::activationRequested);
        const bool laterClaimed = meanwhile([&] {
            SingleInstance later(key, quick());
            return later.claim();
        });
        EXPECT_FALSE(laterClaimed);
        EXPECT_EQ(shown.size(), 1);
    }
    live.kill();
    live.waitForFinished(5000);
}

TEST_F(SingleInstanceTest, ALiveProcessHoldingTheLockWithoutAServerLosesIt)
{
    QProcess live;
    live.start("sleep", {"30"});
    ASSERT_TRUE(live.waitForStarted(5000));
    const QString key = SingleInstance::userKey();
    plantLock(key, live.processId(), "sleep");
    SingleInstance next(key, quick());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(next.claim());
    EXPECT_EQ(next.claimNote(), "single copy: took over the lock of a copy that no longer answers");
    // The bound is the owner's answer limit, not the request or take-over limits.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
    live.kill();
    live.waitForFinished(5000);
}

TEST_F(SingleInstanceTest, ExitRequest)
{
    const QString key = SingleInstance::userKey();
    // Nothing listens: nothing to stop.
    EXPECT_EQ(SingleInstance::requestExit(key, quick()), SingleInstance::ExitResult::NoneRunning);

    // A server that takes the connection and never answers.
    {
        QLocalServer mute;
        ASSERT_TRUE(mute.listen(key));
        EXPECT_EQ(meanwhile([&] { return SingleInstance::requestExit(key, quick()); }),
                  SingleInstance::ExitResult::NoAnswer);
    }

    // The copy takes the request and says who it is; this process does not end,
    // so the wait runs out (the real end is shown by the end-to-end test).
    SingleInstance running(key);
    ASSERT_TRUE(running.claim());
    QSignalSpy asked(&running, &SingleInstance::exitRequested);
    EXPECT_EQ(meanwhile([&] { return SingleInstance::requestExit(key, quick()); }),
              SingleInstance::ExitResult::StillRunning);
    EXPECT_EQ(asked.size(), 1);

    EXPECT_EQ(SingleInstance::exitCode(SingleInstance::ExitResult::NoneRunning), 0);
    EXPECT_EQ(SingleInstance::exitCode(SingleInstance::ExitResult::Ended), 0);
    EXPECT_NE(SingleInstance::exitCode(SingleInstance::ExitResult::StillRunning), 0);
    EXPECT_NE(SingleInstance::exitCode(SingleInstance::ExitResult::NoAnswer), 0);
}
