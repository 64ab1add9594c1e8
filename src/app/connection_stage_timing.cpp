#include "app/connection_stage_timing.h"

namespace lumora {

QString ConnectionStageTiming::value() const
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (ms < 1000)
        return QString::number(ms) + QStringLiteral(" мс");
    // Integer rounding half up, free of binary fractions.
    const qint64 tenths = (ms + 50) / 100;
    return QStringLiteral("%1.%2 с").arg(tenths / 10).arg(tenths % 10);
}

} // namespace lumora
