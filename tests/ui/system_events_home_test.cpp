// The window takes only a wake of the machine for a resume: a window that
// becomes active asks the engine nothing, a resume looks for a tunnel again.
#include "platform/system_events.h"
#include "ui/lumora_home.h"
#include "ui_fixture.h"

#include <QFile>
#include <QGuiApplication>

namespace lumora::test {
namespace {

class SystemEventsHomeTest : public UiFixture {
protected:
    QString invocationLog() const { return root() + "/invocations.log"; }
    int powershellRuns() const
    {
        QFile f(invocationLog());
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return int(f.readAll().count("powershell.exe"));
    }
};

TEST_F(SystemEventsHomeTest, OnlyAResumeNotAnActivationLooksForATunnelLeftRunning)
{
    m_env.set("LUMORA_SIM_INVOCATION_LOG", invocationLog());
    LumoraHome& window = createHome();
    ASSERT_NE(window.systemEvents(), nullptr);
    // The start-up look is over once its queries stop coming.
    int before = -1;
    for (int i = 0; i < 25; ++i) {
        QTest::qWait(800);
        const int now = powershellRuns();
        if (now == before && now > 0)
            break;
        before = now;
    }
    ASSERT_GT(before, 0);

    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QTest::qWait(1500);
    EXPECT_EQ(powershellRuns(), before);

    window.systemEvents()->handleWindowsMessage(SystemEvents::kWmPowerBroadcast, SystemEvents::kPbtApmResumeAutomatic);
    EXPECT_TRUE(waitUntil([&] { return powershellRuns() > before; }, 10s));
}

} // namespace
} // namespace lumora::test
