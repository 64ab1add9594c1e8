#include "app/tunnel_health_monitor.h"

#include <algorithm>

namespace lumora {

HealthLimits::ms HealthLimits::reconnectPause(int round) const
{
    const int index = round - 1;
    if (index < 0)
        return ms{0};
    if (index < int(reconnectPauses.size()))
        return reconnectPauses[size_t(index)];
    return reconnectPauseAfter;
}

void TunnelHealthMonitor::start(HealthInstant now)
{
    m_started = true;
    m_lost = false;
    m_probeRunning = false;
    m_lastTotals.reset();
    reset(now);
    m_recheckAt.reset();
}

void TunnelHealthMonitor::reset(HealthInstant now)
{
    m_lastLook = now;
    m_lastMovement = now.steady;
    m_lastDownload = now.steady;
    m_uploadOnlySince.reset();
    m_uploadOwedFrom.reset();
    m_suspectSince.reset();
    m_lastProbeStart.reset();
    // What was measured before the gap is worth nothing; look again once the
    // core has had time to reset its connections.
    m_recheckAt = now.steady + m_limits.eventRecheck;
}

bool TunnelHealthMonitor::clocksDrifted(HealthInstant now) const
{
    if (!m_lastLook)
        return false;
    const auto steadyDelta = now.steady - m_lastLook->steady;
    const auto wallDelta = now.wall - m_lastLook->wall;
    const auto apart = wallDelta > steadyDelta ? wallDelta - steadyDelta : steadyDelta - wallDelta;
    // A monotonic clock that kept counting through sleep shows a long gap
    // between looks; one that stopped shows the wall clock running ahead.
    return steadyDelta >= m_limits.sleepGap || apart >= m_limits.clockJump;
}

void TunnelHealthMonitor::becomeSuspect(std::chrono::steady_clock::time_point at)
{
    m_suspectSince = at;
    m_lastProbeStart.reset();
    m_recheckAt.reset();
}

std::chrono::steady_clock::time_point TunnelHealthMonitor::lostClockFrom() const
{
    // Upload waiting for an answer: from the last sign of life, but never from
    // before that upload (a quiet tunnel owed nothing). Suspected for silence
    // or after an event: from then, so the probes get their chance.
    if (m_uploadOwedFrom)
        return std::min(*m_suspectSince, std::max(m_lastDownload, *m_uploadOwedFrom));
    return *m_suspectSince;
}

HealthAction TunnelHealthMonitor::observe(HealthInstant now, std::optional<TrafficTotals> totals)
{
    if (!m_started || m_lost)
        return HealthAction::Nothing;
    if (clocksDrifted(now)) {
        reset(now);
        m_lastTotals = totals;
        return HealthAction::Nothing;
    }
    const auto previousLook = m_lastLook->steady;
    m_lastLook = now;

    if (totals) {
        // Counters that went back belong to a core that started anew: a new base.
        if (m_lastTotals && totals->up >= m_lastTotals->up && totals->down >= m_lastTotals->down) {
            const bool upGrew = totals->up > m_lastTotals->up;
            const bool downGrew = totals->down > m_lastTotals->down;
            if (downGrew) {
                m_lastDownload = now.steady;
                m_lastMovement = now.steady;
                m_uploadOnlySince.reset();
                m_uploadOwedFrom.reset();
            } else if (upGrew) {
                m_lastMovement = now.steady;
                if (!m_uploadOnlySince) {
                    m_uploadOnlySince = now.steady;
                    m_uploadOwedFrom = previousLook;
                }
            }
        }
        m_lastTotals = totals;
    }

    if (!m_suspectSince) {
        if (m_uploadOnlySince && now.steady - *m_uploadOnlySince >= m_limits.stallWindow)
            becomeSuspect(now.steady);
        else if (now.steady - m_lastMovement >= m_limits.idleWindow)
            becomeSuspect(now.steady);
        else if (m_recheckAt && now.steady >= *m_recheckAt)
            becomeSuspect(now.steady);
    }
    if (!m_suspectSince)
        return HealthAction::Nothing;
    if (now.steady - lostClockFrom() >= m_limits.lostAfter) {
        m_lost = true;
        m_probeRunning = false;
        return HealthAction::Lost;
    }
    // One pair at a time: a probe waits up to its own limit, longer than the interval.
    if (!m_probeRunning && (!m_lastProbeStart || now.steady - *m_lastProbeStart >= m_limits.probeInterval)) {
        m_probeRunning = true;
        m_lastProbeStart = now.steady;
        return HealthAction::Probe;
    }
    return HealthAction::Nothing;
}

void TunnelHealthMonitor::probeFinished(HealthInstant now, bool reachable)
{
    m_probeRunning = false;
    if (!reachable || m_lost)
        return;
    // Proven again: the idle window starts over, so an idle tunnel costs one
    // probe pair per window.
    m_suspectSince.reset();
    m_uploadOnlySince.reset();
    m_uploadOwedFrom.reset();
    m_lastMovement = now.steady;
    m_lastDownload = now.steady;
    m_lastProbeStart.reset();
}

void TunnelHealthMonitor::systemEvent(HealthInstant now)
{
    if (!m_started || m_lost || m_suspectSince)
        return;
    m_recheckAt = now.steady + m_limits.eventRecheck;
}

} // namespace lumora
