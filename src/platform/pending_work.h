#pragma once
// Work a coroutine is waiting on: a child process, a network exchange, a pause.
// It is counted so that an exit can let it end rather than abandon the frames
// that wait on it (a registry write cut off, a frame that nothing frees).
#include <QCoroTask>
#include <chrono>

namespace lumora {

class PendingWork {
public:
    PendingWork();
    ~PendingWork();
    PendingWork(const PendingWork&) = delete;
    PendingWork& operator=(const PendingWork&) = delete;

    static int count();
    // Processes events until nothing is pending or the limit passes; true when
    // nothing is.
    static bool settle(std::chrono::milliseconds limit);
};

// A pause inside a piece of work, counted as pending.
QCoro::Task<> pauseWork(std::chrono::milliseconds duration);

} // namespace lumora
