// One copy per user: the lock decides, the local server carries the request to
// show the window, and what a crashed copy left behind does not block a start.
#include "platform/single_instance.h"
#include "support/run_task.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>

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
    QSignalSpy shown(&first, &SingleInstance::activationRequested);

    const auto started = std::chrono::steady_clock::now();
    SingleInstance second(key);
    EXPECT_FALSE(second.claim(2s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE(waitUntil([&] { return shown.size() == 1; }, 5s));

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
    const QString key = SingleInstance::userKey();
    // A lock whose owner has ended (Qt's own format, with a dead process id),
    // and the socket file of its server.
    QProcess gone;
    gone.start("sleep", {"0.1"});
    ASSERT_TRUE(gone.waitForStarted(5000));
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    QByteArray content;
    {
        QLockFile lock(SingleInstance::lockPath(key));
        ASSERT_TRUE(lock.tryLock(0));
        QFile written(SingleInstance::lockPath(key));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        content = written.readAll();
    }
    content = QByteArray::number(deadPid) + content.mid(content.indexOf('\n'));
    {
        QFile lock(SingleInstance::lockPath(key));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(content);
    }
    {
        QFile socketFile(root() + "/tmp/" + key);
        ASSERT_TRUE(socketFile.open(QIODevice::WriteOnly));
    }
    SingleInstance next(key);
    ASSERT_TRUE(next.claim());
    QSignalSpy shown(&next, &SingleInstance::activationRequested);
    SingleInstance later(key);
    EXPECT_FALSE(later.claim(2s));
    EXPECT_TRUE(waitUntil([&] { return shown.size() == 1; }, 5s));
}
