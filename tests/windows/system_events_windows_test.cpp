// A resume and an unlock posted to our windows by another Windows process
// reach SystemEvents through Qt's native event filter, once each.
#include "platform/process_runner.h"
#include "platform/system_events.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <windows.h>
#include <wtsapi32.h>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

HWND topLevelWindow()
{
    static const wchar_t* kClass = L"LumoraSystemEventsTest";
    static bool registered = [] {
        WNDCLASSW c = {};
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = kClass;
        return RegisterClassW(&c) != 0;
    }();
    if (!registered)
        return nullptr;
    return CreateWindowExW(0, kClass, L"Lumora VPN test", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

ProcessOutcome post(const QStringList& triples)
{
    ProcessSpec spec;
    spec.program = QCoreApplication::applicationDirPath() + QStringLiteral("/lumora-post-message.exe");
    spec.arguments = triples;
    spec.timeout = 30s;
    return runTask(runProcess(spec));
}

QString number(quintptr v) { return QString::number(qulonglong(v)); }

// Runs the event loop until `count` reached `atLeast` or the limit passed,
// then a little longer, so a duplicate would have arrived too.
void spinUntil(const int& count, int atLeast, int limitMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (count >= atLeast)
            loop.quit();
    });
    poll.start(20);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(SystemEvents, AResumePostedByAnotherProcessToSeveralWindowsReachesTheHandlerOnce)
{
    SystemEvents events;
    int resumed = 0;
    int unlocked = 0;
    QObject::connect(&events, &SystemEvents::resumed, [&] { ++resumed; });
    QObject::connect(&events, &SystemEvents::sessionUnlocked, [&] { ++unlocked; });
    HWND first = topLevelWindow();
    HWND second = topLevelWindow();
    if (!first && qEnvironmentVariableIsEmpty("LUMORA_EXPECT_WINDOWS_DISPLAY"))
        GTEST_SKIP() << "no display for top-level windows here (windows_posted_system_events brings one)";
    ASSERT_NE(first, nullptr) << GetLastError();
    ASSERT_NE(second, nullptr);
    const QString broadcast = QString::number(WM_POWERBROADCAST);
    // Both windows hear the automatic resume, then the one for a present user.
    const ProcessOutcome posted = post({number(quintptr(first)), broadcast, number(PBT_APMRESUMEAUTOMATIC),
                                        number(quintptr(second)), broadcast, number(PBT_APMRESUMEAUTOMATIC),
                                        number(quintptr(first)), broadcast, number(PBT_APMRESUMESUSPEND)});
    ASSERT_TRUE(posted.succeeded()) << posted.errorOutputText().toStdString();
    spinUntil(resumed, 1, 5000);
    EXPECT_EQ(resumed, 1);

    const ProcessOutcome unlock = post({number(quintptr(second)), QString::number(WM_WTSSESSION_CHANGE),
                                        number(WTS_SESSION_UNLOCK)});
    ASSERT_TRUE(unlock.succeeded()) << unlock.errorOutputText().toStdString();
    spinUntil(unlocked, 1, 5000);
    EXPECT_EQ(unlocked, 1);
    EXPECT_EQ(resumed, 1);
    DestroyWindow(first);
    DestroyWindow(second);
}

} // namespace

namespace {

// The Qt built for Windows here carries no network information plugin: the
// object must find that out and say it once, not fail.
TEST(SystemEventsNetwork, SaysOnceWhetherThisQtHearsNetworkChanges)
{
    QStringList lines;
    SystemEvents events([&](const QString& line) { lines.append(line); });
    const QStringList network = lines.filter(QStringLiteral("network change notifications"));
    ASSERT_EQ(network.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(network[0].contains(QStringLiteral("unavailable")), !events.hasNetworkBackend());
}

} // namespace
