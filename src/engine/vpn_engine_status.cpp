/*
 * Turns an elapsed microsecond count into clock text, with negative input clamped to zero:
 * 3,725,000,000 us gives 01:02:05, and 100 hours gives 100:00:00.
 */
#include "engine/vpn_engine_status.h"

namespace lumora {

QString durationText(std::chrono::microseconds elapsed)
{
    const long long us = std::max<long long>(0, elapsed.count());
    const long long hours = us / 3600000000LL;
    const long long minutes = us / 60000000LL - hours * 60;
    const long long seconds = us / 1000000LL - (us / 60000000LL) * 60;
    const auto two = [](long long v) { return QString::number(v).rightJustified(2, u'0'); };
    return two(hours) + u':' + two(minutes) + u':' + two(seconds);
}

} // namespace lumora
