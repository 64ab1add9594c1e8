#include "app/tunnel_health_monitor.h"

#include <gtest/gtest.h>
#include <vector>

using namespace lumora;
using namespace std::chrono_literals;

namespace {

// Drives a monitor second by second on a made-up clock, as the client's
// one-second look does; probes answer at once with the given result.
struct Drive {
    TunnelHealthMonitor monitor;
    HealthInstant now{std::chrono::steady_clock::time_point{} + 1h, std::chrono::system_clock::time_point{} + 1h};
    TrafficTotals totals;
    bool probesReachable = true;
    std::vector<double> probesAt; // seconds since start
    std::optional<double> lostAt;
    std::chrono::steady_clock::time_point began = now.steady;

    explicit Drive(HealthLimits limits = {}) : monitor(limits) { monitor.start(now); }

    double seconds() const { return std::chrono::duration<double>(now.steady - began).count(); }

    // One second passes; the counters grow by up/down bytes.
    void second(qint64 up, qint64 down)
    {
        now.steady += 1s;
        now.wall += 1s;
        totals.up += up;
        totals.down += down;
        look();
    }
    void look()
    {
        switch (monitor.observe(now, totals)) {
        case HealthAction::Probe:
            probesAt.push_back(seconds());
            monitor.probeFinished(now, probesReachable);
            break;
        case HealthAction::Lost:
            EXPECT_FALSE(lostAt) << "lost is answered once";
            lostAt = seconds();
            break;
        case HealthAction::Nothing:
            break;
        }
    }
    void seconds(int n, qint64 up, qint64 down)
    {
        for (int k = 0; k < n; ++k)
            second(up, down);
    }
};

} // namespace

TEST(TunnelHealthMonitor, TrafficBothWaysNeedsNoProbeAndAnIdleTunnelOnePairPerWindow)
{
    Drive busy;
    busy.seconds(600, 2000, 90000);
    EXPECT_TRUE(busy.probesAt.empty());
    EXPECT_FALSE(busy.lostAt);

    // Ten idle minutes: each passing probe starts the idle window over.
    Drive idle;
    idle.seconds(600, 0, 0);
    EXPECT_EQ(idle.probesAt, (std::vector<double>{120, 240, 360, 480, 600}));
    EXPECT_FALSE(idle.lostAt);
}

TEST(TunnelHealthMonitor, UploadWithoutDownloadIsProbedEveryThreeSecondsThenLost)
{
    Drive d;
    d.seconds(10, 500, 800);
    d.probesReachable = false;
    d.seconds(30, 500, 0); // the stall begins at 11 s
    // Suspect 5 s after upload first grew alone, lost 15 s after the last
    // download (at 10 s).
    EXPECT_EQ(d.probesAt, (std::vector<double>{16, 19, 22}));
    ASSERT_TRUE(d.lostAt);
    EXPECT_EQ(*d.lostAt, 25);
    EXPECT_TRUE(d.monitor.lost());
    // Nothing more is asked of a lost tunnel.
    d.seconds(10, 500, 0);
    EXPECT_EQ(d.probesAt.size(), 3u);
}

// The lost clock runs from the last sign of life, but a quiet spell before is
// owed nothing: the probes always get their chance.
TEST(TunnelHealthMonitor, TheLostClockStartsWhereAnAnswerWasFirstOwed)
{
    struct Case {
        const char* name;
        int quietSeconds;
        qint64 upAfter;
        double firstProbe, lost;
    };
    const Case cases[] = {
        {"upload into a tunnel quiet for a minute", 60, 500, 66, 75},
        {"nothing at all for the idle window", 0, 0, 120, 135},
    };
    for (const Case& c : cases) {
        Drive d;
        d.seconds(c.quietSeconds, 0, 0);
        d.probesReachable = false;
        d.seconds(200, c.upAfter, 0);
        ASSERT_FALSE(d.probesAt.empty()) << c.name;
        EXPECT_EQ(d.probesAt.front(), c.firstProbe) << c.name;
        EXPECT_EQ(d.lostAt, c.lost) << c.name;
    }
}

TEST(TunnelHealthMonitor, OneReachableProbeClearsTheSuspicion)
{
    Drive d;
    d.probesReachable = false;
    d.seconds(8, 500, 0);
    ASSERT_EQ(d.probesAt.size(), 1u);
    d.probesReachable = true;
    d.seconds(3, 500, 0);
    EXPECT_FALSE(d.monitor.suspect());
    d.seconds(20, 500, 700);
    EXPECT_FALSE(d.lostAt);
    EXPECT_EQ(d.probesAt.size(), 2u);
}

TEST(TunnelHealthMonitor, ASlowProbeIsNotJoinedByAnotherAndDoesNotDelayTheVerdict)
{
    TunnelHealthMonitor m;
    HealthInstant now{std::chrono::steady_clock::time_point{} + 1h, std::chrono::system_clock::time_point{} + 1h};
    m.start(now);
    TrafficTotals t;
    int probes = 0;
    std::optional<int> lostAt;
    for (int s = 1; s <= 30 && !lostAt; ++s) {
        now.steady += 1s;
        now.wall += 1s;
        t.up += 100;
        const HealthAction a = m.observe(now, t);
        probes += a == HealthAction::Probe;
        if (a == HealthAction::Lost)
            lostAt = s;
    }
    // The first probe never answers: one probe only, lost on time all the same
    // (the first look is the base, upload grows alone from 2 s, suspect at 7 s,
    // lost 15 s after that first look).
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(lostAt, 16);
}

// Sleep never counts as a failure, whichever way the clocks show it.
TEST(TunnelHealthMonitor, SleepOrAClockJumpStartsOverWithAReCheck)
{
    struct Case {
        const char* name;
        std::chrono::seconds steadyGap, wallGap;
    };
    const Case cases[] = {
        {"monotonic stopped while asleep", 1s, 3600s},
        {"monotonic counted the sleep", 3600s, 3600s},
        {"wall clock set back", 1s, -7200s},
    };
    for (const Case& c : cases) {
        Drive d;
        d.probesReachable = false;
        d.seconds(12, 500, 0); // suspect, a few failed probes, 4 s from lost
        ASSERT_TRUE(d.monitor.suspect()) << c.name;
        const size_t before = d.probesAt.size();
        d.now.steady += c.steadyGap;
        d.now.wall += c.wallGap;
        d.look();
        EXPECT_FALSE(d.monitor.suspect()) << c.name;
        d.probesReachable = true;
        d.seconds(10, 0, 0);
        EXPECT_FALSE(d.lostAt) << c.name;
        // The re-check comes 5 s after waking, and passes.
        EXPECT_EQ(d.probesAt.size(), before + 1) << c.name;
        EXPECT_FALSE(d.monitor.suspect()) << c.name;
    }
}

TEST(TunnelHealthMonitor, ASystemEventProbesAfterFiveSecondsAndNeverRestartsByItself)
{
    Drive d;
    d.seconds(10, 500, 700);
    d.monitor.systemEvent(d.now);
    d.seconds(4, 500, 700);
    EXPECT_TRUE(d.probesAt.empty());
    d.seconds(1, 500, 700);
    EXPECT_EQ(d.probesAt, (std::vector<double>{15}));
    d.seconds(60, 500, 700);
    EXPECT_EQ(d.probesAt.size(), 1u);
    EXPECT_FALSE(d.lostAt);
}

TEST(TunnelHealthMonitor, CountersOfANewCoreAreABaseNotGrowthAndMissingSamplesAreNoGrowth)
{
    Drive d;
    d.seconds(5, 900, 900);
    d.totals = {100, 0}; // the core started anew
    d.look();
    d.seconds(3, 0, 0);
    EXPECT_TRUE(d.probesAt.empty());
    // Looks without counters (the API did not answer) never count as movement.
    HealthLimits shortIdle;
    shortIdle.idleWindow = 10s;
    TunnelHealthMonitor m(shortIdle);
    HealthInstant now{std::chrono::steady_clock::time_point{} + 1h, std::chrono::system_clock::time_point{} + 1h};
    m.start(now);
    HealthAction last = HealthAction::Nothing;
    for (int s = 0; s < 10; ++s) {
        now.steady += 1s;
        now.wall += 1s;
        last = m.observe(now, std::nullopt);
    }
    EXPECT_EQ(last, HealthAction::Probe);
}

TEST(HealthLimits, ReconnectPausesGrowToAMinute)
{
    const HealthLimits limits;
    std::vector<long long> pauses;
    for (int round = 1; round <= 8; ++round)
        pauses.push_back(std::chrono::duration_cast<std::chrono::seconds>(limits.reconnectPause(round)).count());
    EXPECT_EQ(pauses, (std::vector<long long>{2, 4, 8, 16, 30, 60, 60, 60}));
    EXPECT_EQ(limits.stallWindow, 5s);
    EXPECT_EQ(limits.idleWindow, 120s);
    EXPECT_EQ(limits.probeInterval, 3s);
    EXPECT_EQ(limits.lostAfter, 15s);
    EXPECT_EQ(limits.eventRecheck, 5s);
}
