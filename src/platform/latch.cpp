#include "platform/latch.h"
#include "platform/pending_work.h"
#include <QPointer>
#include <optional>

namespace lumora {

QCoro::Task<bool> Latch::wait(std::chrono::milliseconds limit)
{
    if (m_open)
        co_return true;
    // A bounded wait is work in progress; an unbounded one waits for an event
    // whose own work is counted where it runs.
    std::optional<PendingWork> work;
    if (limit.count() >= 0)
        work.emplace();
    QPointer<Latch> self(this);
    // Awaited through a latch of the frame's own: the wake-up is queued to the
    // awaited object, so a wait on this one would never end if it were destroyed
    // first. Its destruction now wakes the waiter, from the event loop.
    Latch relay;
    connect(this, &Latch::opened, &relay, &Latch::open);
    connect(this, &QObject::destroyed, &relay, &Latch::open);
    co_await qCoro(&relay, &Latch::opened, limit);
    co_return self && self->m_open;
}

} // namespace lumora
