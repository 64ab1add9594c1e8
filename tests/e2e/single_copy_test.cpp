// One copy per user, with the real program: a second start shows the running
// window and leaves at once without touching preferences, logs, the runtime
// folder or any tool; a copy that was killed does not block the next start,
// even when its lock names a live process; `--exit` ends the running copy the
// normal way.
#include "platform/single_instance.h"
#include "support/run_task.h"
#include "support/temp_env.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <algorithm>
#include <memory>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

const QString kShownLine = QStringLiteral("second start: window brought to the front");

class SingleCopyTest : public TempEnvFixture {
protected:
    void SetUp() override
    {
        TempEnvFixture::SetUp();
        for (const char* d : {"home", "tmp", "config"})
            QDir().mkpath(root() + "/" + d);
        // What makes two starts the same user: the home folder (and the temporary folder beside it).
        m_env.set("HOME", root() + "/home");
        m_env.set("TMPDIR", root() + "/tmp");
        m_env.set("XDG_CONFIG_HOME", root() + "/config");
        m_env.set("QT_QPA_PLATFORM", "offscreen");
    }
    void TearDown() override
    {
        for (auto& p : m_started) {
            p->kill();
            p->waitForFinished(5000);
        }
        TempEnvFixture::TearDown();
    }

    // A start of lumora-vpn with the test's environment; `redirect` points every
    // folder the program writes at fresh folders under `redirect` instead.
    QProcess& launch(const QString& redirect = QString(), const QStringList& args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!redirect.isEmpty()) {
            env.insert("APPDATA", redirect + "/AppData/Roaming");
            env.insert("LOCALAPPDATA", redirect + "/AppData/Local");
            env.insert("PROGRAMDATA", redirect + "/ProgramData");
            env.insert("USERPROFILE", redirect + "/User");
            env.insert("XDG_CONFIG_HOME", redirect + "/config");
            env.insert("LUMORA_SIM_STATE", redirect + "/sim-state");
        }
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(root());
        p->start(binDir() + "/lumora-vpn", args);
        EXPECT_TRUE(p->waitForStarted(10000));
        m_started.push_back(std::move(p));
        return *m_started.back();
    }
    // Waits until a copy listens; the connection itself asks for nothing.
    bool listening(std::chrono::milliseconds limit)
    {
        return waitUntil([] {
            QLocalSocket s;
            s.connectToServer(SingleInstance::userKey());
            return s.waitForConnected(200);
        }, limit);
    }
    bool saysShown(QProcess& p, QString& seen, std::chrono::milliseconds limit)
    {
        return waitUntil([&] {
            seen += QString::fromUtf8(p.readAllStandardError());
            return seen.contains(kShownLine);
        }, limit);
    }
    static QStringList filesUnder(const QString& dir)
    {
        QStringList files;
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    QString log() const
    {
        QFile file(localAppData() + "/LumoraVPN/logs/lumora.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // What a reused process id looks like to Qt's lock check: the lock names a
    // live process running a program of the lock's application name.
    void pointLockAtLiveProcess(QProcess& live)
    {
        const QString path = SingleInstance::lockPath(SingleInstance::userKey());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        ASSERT_GE(lines.size(), 3);
        lines[0] = QByteArray::number(live.processId());
        lines[1] = QFileInfo(live.program()).fileName().toUtf8();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join('\n'));
    }

    std::vector<std::unique_ptr<QProcess>> m_started;
};

} // namespace

TEST_F(SingleCopyTest, SecondStartShowsTheRunningWindowAndTouchesNothing)
{
    QProcess& first = launch();
    ASSERT_TRUE(listening(30s)) << first.readAllStandardError().toStdString();

    const QString elsewhere = root() + "/second";
    QElapsedTimer clock;
    clock.start();
    QProcess& second = launch(elsewhere);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Every folder it could have written (preferences, logs, runtime, device id, tools' state) stays empty.
    EXPECT_EQ(filesUnder(elsewhere), QStringList());

    QString firstSays;
    EXPECT_TRUE(saysShown(first, firstSays, 10s)) << firstSays.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    // Read afresh each time: the line may come after the first look.
    const QString logPath = localAppData() + "/LumoraVPN/logs/lumora.log";
    EXPECT_TRUE(waitUntil([&] {
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(kShownLine.toUtf8());
    }, 5s));
}

TEST_F(SingleCopyTest, AKilledCopyDoesNotBlockTheNextStart)
{
    for (const bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "its process id now names a live process" : "its lock as it was left");
        QProcess& first = launch();
        ASSERT_TRUE(listening(30s));
        first.kill(); // no clean-up: its lock and socket file stay behind
        ASSERT_TRUE(first.waitForFinished(5000));
        ASSERT_TRUE(QFile::exists(SingleInstance::lockPath(SingleInstance::userKey())));
        QProcess stranger;
        if (reused) {
            stranger.start("sleep", {"60"});
            ASSERT_TRUE(stranger.waitForStarted(5000));
            pointLockAtLiveProcess(stranger);
        }

        QProcess& next = launch();
        ASSERT_TRUE(listening(30s));
        EXPECT_FALSE(next.waitForFinished(500)) << "the next start runs as the one copy";
        if (reused) {
            EXPECT_TRUE(waitUntil([&] { return log().contains("single copy: took over the lock of a copy that no longer answers"); }, 10s));
        }
        QProcess& another = launch(root() + "/another");
        ASSERT_TRUE(another.waitForFinished(15000));
        EXPECT_EQ(another.exitCode(), 0);
        EXPECT_TRUE(QString::fromUtf8(another.readAllStandardError())
                        .contains("Lumora VPN is already running: its window was brought to the front"));
        QString nextSays;
        EXPECT_TRUE(saysShown(next, nextSays, 10s)) << nextSays.toStdString();
        next.kill();
        next.waitForFinished(5000);
        stranger.kill();
        stranger.waitForFinished(5000);
    }
}

TEST_F(SingleCopyTest, StartsRacingForAStaleLockLeaveOneCopy)
{
    QProcess& first = launch();
    ASSERT_TRUE(listening(30s));
    first.kill();
    ASSERT_TRUE(first.waitForFinished(5000));
    QProcess stranger;
    stranger.start("sleep", {"60"});
    ASSERT_TRUE(stranger.waitForStarted(5000));
    pointLockAtLiveProcess(stranger);

    std::vector<QProcess*> racers;
    for (int i = 0; i < 3; ++i)
        racers.push_back(&launch());
    ASSERT_TRUE(waitUntil([&] {
        return std::count_if(racers.begin(), racers.end(), [](QProcess* p) { return p->state() == QProcess::NotRunning; }) == 2;
    }, 30s));
    waitUntil([] { return false; }, 1s); // a second survivor would still be there
    int running = 0;
    for (QProcess* p : racers) {
        if (p->state() == QProcess::Running)
            ++running;
        else
            EXPECT_EQ(p->exitCode(), 0);
    }
    EXPECT_EQ(running, 1);
    stranger.kill();
    stranger.waitForFinished(5000);
}

TEST_F(SingleCopyTest, ExitRequestEndsTheRunningCopyTheNormalWay)
{
    // Nothing runs: done at once.
    QElapsedTimer clock;
    clock.start();
    QProcess& idle = launch(QString(), {"--exit"});
    ASSERT_TRUE(idle.waitForFinished(15000));
    EXPECT_EQ(idle.exitCode(), 0);
    EXPECT_LT(clock.elapsed(), 5000);

    QProcess& first = launch();
    ASSERT_TRUE(listening(30s));
    const QString elsewhere = root() + "/asker";
    QProcess& asker = launch(elsewhere, {"--exit"});
    ASSERT_TRUE(asker.waitForFinished(40000));
    EXPECT_EQ(asker.exitCode(), 0) << asker.readAllStandardError().toStdString();
    // It returned only after the copy had ended (this test collects it at once), and the copy ended by itself.
    EXPECT_TRUE(first.waitForFinished(1000)) << log().toStdString();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(log().contains("exit requested by another start (--exit)"));
    EXPECT_EQ(filesUnder(elsewhere), QStringList());
    EXPECT_FALSE(listening(500ms));
}
