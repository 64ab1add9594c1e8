#pragma once
// Drives a coroutine to completion from a plain test, with a watchdog.
// GoogleTest's ASSERT_* cannot be used inside coroutines; assert afterwards.
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumora::test {

class TaskTimedOut : public std::runtime_error {
public:
    TaskTimedOut() : std::runtime_error("task did not finish within its test limit") {}
};

namespace detail {
template <typename T> struct TaskSlot {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    QEventLoop* loop = nullptr;
};
template <> struct TaskSlot<void> {
    bool done = false;
    std::exception_ptr error;
    QEventLoop* loop = nullptr;
};

template <typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskSlot<T>> slot)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            slot->value.emplace(co_await std::move(task));
    } catch (...) {
        slot->error = std::current_exception();
    }
    slot->done = true;
    if (slot->loop)
        slot->loop->quit();
}
} // namespace detail

// Runs the task, processing events, until it finishes or the limit passes.
// Rethrows the task's exception; throws TaskTimedOut on the limit.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    auto slot = std::make_shared<detail::TaskSlot<T>>();
    QEventLoop loop;
    slot->loop = &loop;
    detail::drive<T>(std::move(task), slot);
    if (!slot->done) {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
        watchdog.start(limit);
        loop.exec();
    }
    slot->loop = nullptr;
    if (!slot->done)
        throw TaskTimedOut();
    if (slot->error)
        std::rethrow_exception(slot->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*slot->value);
}

// Processes events until the predicate holds or the limit passes.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (pred())
        return true;
    poll.start(5);
    watchdog.start(limit);
    loop.exec();
    return pred();
}

} // namespace lumora::test
