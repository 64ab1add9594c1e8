/*
 * Stamps a line with the seconds since the first call, which starts the clock, and flushes it to
 * stdout at once.
 */
#include "demo_output.h"

#include <QElapsedTimer>
#include <cstdio>

namespace lumora::demo {

void say(const QString& line)
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    const QString stamped = QStringLiteral("[demo %1s] ").arg(clock.elapsed() / 1000.0, 6, 'f', 1) + line + u'\n';
    std::fputs(stamped.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace lumora::demo
