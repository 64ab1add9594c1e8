#pragma once
// A repeating animation clock as a pure function of time: nothing ticks, so a
// hidden window costs nothing; views ask for the value when they paint.
#include <QElapsedTimer>
#include <chrono>

namespace lumora {

class AnimationClock {
public:
    enum class Mode { Forward, ForwardAndBack };
    AnimationClock(std::chrono::milliseconds period, Mode mode) : m_period(period), m_mode(mode) {}

    void start() { m_timer.start(); m_running = true; }
    void dispose() { m_running = false; }
    bool isRunning() const { return m_running; }
    std::chrono::milliseconds period() const { return m_period; }
    Mode mode() const { return m_mode; }

    // The value after this much running time: 0..1 forward, or 0..1..0 back and forth.
    double valueAt(std::chrono::nanoseconds elapsed) const;
    double value() const { return m_running ? valueAt(std::chrono::nanoseconds(m_timer.nsecsElapsed())) : m_last; }

private:
    std::chrono::milliseconds m_period;
    Mode m_mode;
    QElapsedTimer m_timer;
    bool m_running = false;
    double m_last = 0.0;
};

} // namespace lumora
