#pragma once
// Waits for several tasks at once and takes the first usable answer within a
// limit. A task still running when the wait ends goes on by itself; its answer
// is dropped.
#include "platform/latch.h"

#include <QCoroTask>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumora {

namespace detail {

template <typename T>
struct AnswerRace {
    Latch done;
    std::optional<T> answer;
    std::size_t pending = 0;
    std::function<bool(const T&)> usable;
};

template <typename T>
QCoro::Task<> answerInto(QCoro::Task<T> task, std::shared_ptr<AnswerRace<T>> race)
{
    std::optional<T> value;
    try {
        value = co_await std::move(task);
    } catch (...) {
        // A failed task has no answer; the others may still give one.
    }
    if (value && !race->answer && (!race->usable || race->usable(*value))) {
        race->answer = std::move(value);
        race->done.open();
    }
    if (--race->pending == 0)
        race->done.open();
}

} // namespace detail

// The first answer of the tasks that `usable` accepts (any answer when it is
// empty); none when every task failed or answered something unusable, or the
// limit passed first. A negative limit waits for ever.
template <typename T>
QCoro::Task<std::optional<T>> firstAnswer(std::vector<QCoro::Task<T>> tasks, std::chrono::milliseconds limit,
                                          std::function<bool(const T&)> usable = {})
{
    auto race = std::make_shared<detail::AnswerRace<T>>();
    race->pending = tasks.size();
    race->usable = std::move(usable);
    if (tasks.empty())
        co_return std::nullopt;
    for (QCoro::Task<T>& task : tasks)
        detail::answerInto(std::move(task), race);
    co_await race->done.wait(limit);
    std::optional<T> answer = race->answer; // a copy: the late tasks still share the race
    co_return answer;
}

// The same for one task.
template <typename T>
QCoro::Task<std::optional<T>> answerWithin(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    std::vector<QCoro::Task<T>> tasks;
    tasks.push_back(std::move(task));
    co_return co_await firstAnswer(std::move(tasks), limit);
}

} // namespace lumora
