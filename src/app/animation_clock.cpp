/*
 * Maps elapsed time to a position within a repeating cycle.
 */
#include "app/animation_clock.h"
#include <cmath>

namespace lumora {

double AnimationClock::valueAt(std::chrono::nanoseconds elapsed) const
{
    const double period = double(std::chrono::duration_cast<std::chrono::nanoseconds>(m_period).count());
    // Avoids dividing by zero.
    if (period <= 0)
        return 0.0;
    const double cycles = double(elapsed.count()) / period;
    if (m_mode == Mode::Forward)
        return cycles - std::floor(cycles);
    // One period up, one period down.
    const double phase = std::fmod(cycles, 2.0);
    // After 1.25 periods the value is 0.75, on its way down.
    return phase <= 1.0 ? phase : 2.0 - phase;
}

} // namespace lumora
