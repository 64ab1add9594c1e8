#include "platform/latch.h"
#include <QPointer>

namespace lumora {

QCoro::Task<bool> Latch::wait(std::chrono::milliseconds limit)
{
    if (m_open)
        co_return true;
    QPointer<Latch> self(this);
    co_await qCoro(this, &Latch::opened, limit);
    co_return self && self->m_open;
}

} // namespace lumora
