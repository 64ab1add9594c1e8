#include "platform/pending_work.h"
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QCoroTimer>
#include <atomic>

namespace lumora {

namespace {
std::atomic<int> pending{0};
}

PendingWork::PendingWork() { ++pending; }
PendingWork::~PendingWork() { --pending; }

int PendingWork::count() { return pending.load(); }

bool PendingWork::settle(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    // A finished piece resumes its caller from a queued event, which may then
    // start the next piece; two quiet looks with the loop run between them mean
    // that no such resumption was still waiting.
    int quiet = 0;
    while (quiet < 2) {
        quiet = count() == 0 ? quiet + 1 : 0;
        if (deadline.hasExpired())
            break;
        QEventLoop loop;
        QTimer::singleShot(quiet > 0 ? 1 : 10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return count() == 0;
}

QCoro::Task<> pauseWork(std::chrono::milliseconds duration)
{
    const PendingWork work;
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(duration);
    co_await pause;
}

} // namespace lumora
