#pragma once
// Whether a connected tunnel still carries traffic, decided from the core's
// byte counters and from reachability probes through the tunnel. A pure state
// machine: the caller feeds it samples, probe results and system events with
// the time they happened, and does what it answers (probe, or give the tunnel
// up). The clock is the caller's, so tests drive it without waiting.
#include <QtGlobal>
#include <array>
#include <chrono>
#include <optional>

namespace lumora {

struct HealthLimits {
    using ms = std::chrono::milliseconds;
    ms sampleInterval{1000};   // how often the counters are read
    ms stallWindow{5000};      // upload grows while download does not: suspect
    ms idleWindow{120000};     // nothing moves at all: suspect (one probe pair per window when idle)
    ms probeInterval{3000};    // a new probe pair while suspect
    // This long without a sign of life (download grew, a probe answered) while
    // suspect: lost. Counted from the last sign of life, not from the first probe.
    ms lostAfter{15000};
    ms eventRecheck{5000};     // after resume, unlock or a network change the core resets first
    // Between two looks the monotonic clock advanced this much more than the
    // samples allow, or the wall clock moved this far from it: the machine slept
    // or its clock jumped; what was measured before says nothing.
    ms sleepGap{10000};
    ms clockJump{5000};
    // Pauses between reconnect rounds; after the last, reconnectPauseAfter each time.
    std::array<ms, 5> reconnectPauses{ms{2000}, ms{4000}, ms{8000}, ms{16000}, ms{30000}};
    ms reconnectPauseAfter{60000};
    // While the machine is offline, how often it is looked at again.
    ms offlinePoll{3000};
    // The core's own delay probe (through a node or the direct outbound).
    ms coreDelayProbe{5000};
    // One request to the core's control API.
    ms controlRequest{2000};

    // The pause before reconnect round `round` (1 is the first retry).
    ms reconnectPause(int round) const;
};

// One look at the clocks: the monotonic one for durations, the wall clock only
// to notice that the two drifted apart (sleep, or the clock was set).
struct HealthInstant {
    std::chrono::steady_clock::time_point steady;
    std::chrono::system_clock::time_point wall;
};

// The core's byte totals since it started.
struct TrafficTotals {
    qint64 up = 0;
    qint64 down = 0;
    friend bool operator==(const TrafficTotals&, const TrafficTotals&) = default;
};

enum class HealthAction {
    Nothing,
    Probe, // start one probe pair now and report it with probeFinished
    Lost,  // the tunnel carries nothing: answered once, then Nothing until start
};

class TunnelHealthMonitor {
public:
    explicit TunnelHealthMonitor(HealthLimits limits = {}) : m_limits(limits) {}

    // The tunnel was proven and counts as healthy from now.
    void start(HealthInstant now);
    // One look, with the counters when they could be read.
    HealthAction observe(HealthInstant now, std::optional<TrafficTotals> totals);
    // A probe pair started by Probe ended; reachable when either service answered.
    void probeFinished(HealthInstant now, bool reachable);
    // Resume from sleep, session unlock, network change: probe after eventRecheck.
    void systemEvent(HealthInstant now);

    bool suspect() const { return m_suspectSince.has_value(); }
    bool probing() const { return m_probeRunning; }
    bool lost() const { return m_lost; }
    const HealthLimits& limits() const { return m_limits; }

private:
    void reset(HealthInstant now);
    void becomeSuspect(std::chrono::steady_clock::time_point at);
    bool clocksDrifted(HealthInstant now) const;
    std::chrono::steady_clock::time_point lostClockFrom() const;

    HealthLimits m_limits;
    bool m_started = false;
    bool m_lost = false;
    std::optional<HealthInstant> m_lastLook;
    std::optional<TrafficTotals> m_lastTotals;
    std::chrono::steady_clock::time_point m_lastMovement;
    std::chrono::steady_clock::time_point m_lastDownload;
    // Upload grew since download last did: since when.
    std::optional<std::chrono::steady_clock::time_point> m_uploadOnlySince;
    // The look before that upload: nothing was owed to it earlier.
    std::optional<std::chrono::steady_clock::time_point> m_uploadOwedFrom;
    std::optional<std::chrono::steady_clock::time_point> m_suspectSince;
    std::optional<std::chrono::steady_clock::time_point> m_recheckAt;
    std::optional<std::chrono::steady_clock::time_point> m_lastProbeStart;
    bool m_probeRunning = false;
};

} // namespace lumora
