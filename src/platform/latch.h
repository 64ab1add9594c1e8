#pragma once
// A one-shot event that a coroutine can await with a limit, even when it
// fired before the wait began.
#include <QObject>
#include <QCoroSignal>
#include <QCoroTask>
#include <chrono>

namespace lumora {

class Latch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void open()
    {
        if (m_open)
            return;
        m_open = true;
        emit opened();
    }
    bool isOpen() const { return m_open; }
    // True when the latch opened within the limit; a negative limit waits forever.
    QCoro::Task<bool> wait(std::chrono::milliseconds limit);

signals:
    void opened();

private:
    bool m_open = false;
};

} // namespace lumora
