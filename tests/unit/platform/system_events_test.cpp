// System events through the one handler the Windows messages reach, and the
// wall-clock jump detector with clocks the test moves (also through the
// simulated machine's clock offset, with the real lumora-simctl).
#include "platform/system_events.h"
#include "sim_state.h"
#include "support/temp_env.h"

#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace lumora;
using namespace std::chrono_literals;

namespace {

// Both clocks count milliseconds and stand still until a test moves them. The functions that
// clocks() returns read this object through its address, so it must outlive the SystemEvents built
// on it; the tests declare it first for that reason.
struct FakeClocks {
    qint64 wall = 1'800'000'000'000;
    qint64 monotonic = 0;
    SystemClocks clocks()
    {
        return {[this] { return wall; }, [this] { return monotonic; }};
    }
    // Time as an awake machine sees it: both clocks advance alike. A test shows a sleep by moving
    // wall alone.
    void pass(qint64 ms)
    {
        wall += ms;
        monotonic += ms;
    }
};

SystemEventLimits limits()
{
    SystemEventLimits l;
    l.clockCheckInterval = 1h; // the test looks at the clocks itself
    return l;
}

TEST(SystemEventsTest, AResumeActsOnceHoweverManyWindowsAndWordsTellIt)
{
    FakeClocks c;
    SystemEvents events({}, limits(), c.clocks());
    QSignalSpy resumed(&events, &SystemEvents::resumed);
    // Three top-level windows get the broadcast; a user's wake brings both words.
    for (quintptr word : {SystemEvents::kPbtApmResumeAutomatic, SystemEvents::kPbtApmResumeAutomatic,
                          SystemEvents::kPbtApmResumeAutomatic, SystemEvents::kPbtApmResumeSuspend})
        EXPECT_TRUE(events.handleWindowsMessage(SystemEvents::kWmPowerBroadcast, word));
    EXPECT_EQ(resumed.count(), 1);
    // Going to sleep, power-setting changes and other messages are not a resume.
    for (quintptr word : {quintptr(0x0004), quintptr(0x000A), quintptr(0x8013)})
        EXPECT_FALSE(events.handleWindowsMessage(SystemEvents::kWmPowerBroadcast, word));
    // The word alone decides nothing: the same resume word under another message is refused.
    EXPECT_FALSE(events.handleWindowsMessage(0x0112, SystemEvents::kPbtApmResumeAutomatic));
    EXPECT_EQ(resumed.count(), 1);
    // The next sleep's resume is a resume again.
    c.pass(limits().resumeCoalesce.count() + 1);
    // The clocks have just moved one step past the coalesce window, so this word counts as a new
    // resume.
    events.handleWindowsMessage(SystemEvents::kWmPowerBroadcast, SystemEvents::kPbtApmResumeSuspend);
    EXPECT_EQ(resumed.count(), 2);
}

TEST(SystemEventsTest, SessionUnlockIsItsOwnEventAndALockIsNone)
{
    FakeClocks c;
    SystemEvents events({}, limits(), c.clocks());
    QSignalSpy unlocked(&events, &SystemEvents::sessionUnlocked);
    QSignalSpy resumed(&events, &SystemEvents::resumed);
    EXPECT_FALSE(events.handleWindowsMessage(SystemEvents::kWmWtsSessionChange, 0x7)); // lock
    EXPECT_TRUE(events.handleWindowsMessage(SystemEvents::kWmWtsSessionChange, SystemEvents::kWtsSessionUnlock));
    // The repeat is still recognised, hence true, but with the clocks unmoved it gives no second
    // signal.
    EXPECT_TRUE(events.handleWindowsMessage(SystemEvents::kWmWtsSessionChange, SystemEvents::kWtsSessionUnlock));
    EXPECT_EQ(unlocked.count(), 1);
    EXPECT_EQ(resumed.count(), 0);
}

TEST(SystemEventsTest, WallClockJumpDetectorNoticesSleepWithoutAPowerBroadcast)
{
    struct Case {
        const char* name;
        qint64 wallStep;
        qint64 monotonicStep;
        bool resume;
    };
    const qint64 tick = 2000;
    // Two measures are needed. In the Modern Standby row the wall clock gains 3600000 ms on the
    // monotonic one; set back, it loses 600000, so the gap counts in both directions. In the
    // frozen row the gap is zero, and only the step of 902000 ms against an expected 2000 gives
    // the pause away. A gap of 900 ms or a tick 3000 ms late stays within bounds.
    const Case cases[] = {
        {"an ordinary tick", tick, tick, false},
        {"NTP nudges the wall clock", tick + 900, tick, false},
        {"a timer a little late", tick + 3000, tick + 3000, false},
        {"Modern Standby: the monotonic clock stood still", tick + 3'600'000, tick, true},
        {"the wall clock set back", tick - 600'000, tick, true},
        {"the process was frozen on both clocks", tick + 900'000, tick + 900'000, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeClocks c;
        SystemEventLimits l = limits();
        l.clockCheckInterval = std::chrono::milliseconds(tick);
        SystemEvents events({}, l, c.clocks());
        QSignalSpy resumed(&events, &SystemEvents::resumed);
        // The clocks move after events is built, so that checkClocks has an earlier reading to
        // compare with.
        c.wall += k.wallStep;
        c.monotonic += k.monotonicStep;
        events.checkClocks();
        EXPECT_EQ(resumed.count(), k.resume ? 1 : 0);
    }
}

TEST(SystemEventsTest, ASleepToldByBothThePowerBroadcastAndTheClocksIsOneResume)
{
    FakeClocks c;
    SystemEvents events({}, limits(), c.clocks());
    QSignalSpy resumed(&events, &SystemEvents::resumed);
    c.wall += 3'600'000; // an hour asleep
    events.handleWindowsMessage(SystemEvents::kWmPowerBroadcast, SystemEvents::kPbtApmResumeAutomatic);
    c.pass(2000);
    // The wall clock is now 3602000 ms on and the monotonic one 2000. That is a jump by itself,
    // but it tells of the sleep already reported two seconds before.
    events.checkClocks();
    EXPECT_EQ(resumed.count(), 1);
}

class SystemEventsSimClockTest : public lumora::test::TempEnvFixture {};

TEST_F(SystemEventsSimClockTest, SimctlClockJumpReachesTheDetectorThroughTheClockSeam)
{
    SystemClocks clocks = SystemClocks::real();
    // Copied before wallMs is replaced; a lambda that called clocks.wallMs would end up calling
    // itself.
    const auto realWall = clocks.wallMs;
    // SimState is built anew at each reading, so an offset written by the simctl process is seen
    // at the next check.
    clocks.wallMs = [realWall] { return realWall() + simwin::SimState().clockOffsetMs(); };
    SystemEvents events({}, limits(), clocks);
    QSignalSpy resumed(&events, &SystemEvents::resumed);
    events.checkClocks();
    EXPECT_EQ(resumed.count(), 0);
    ASSERT_EQ(QProcess::execute(lumora::test::binDir() + "/lumora-simctl", {"clock-jump", "7200000"}), 0);
    events.checkClocks();
    EXPECT_EQ(resumed.count(), 1);
}

TEST(SystemEventsTest, SaysOnceWhetherNetworkChangesCanBeHeard)
{
    QStringList lines;
    SystemEvents events([&](const QString& line) { lines.append(line); }, limits(), SystemClocks::real());
    const QStringList network = lines.filter(QStringLiteral("network change notifications"));
    ASSERT_EQ(network.size(), 1) << lines.join('\n').toStdString();
    // Holds with and without a network backend: the line says unavailable exactly when there is
    // none.
    EXPECT_EQ(network[0].contains(QStringLiteral("unavailable")), !events.hasNetworkBackend());
}

} // namespace
