/*
 * Races coroutines with set delays and checks that firstAnswer gives the first usable text, or
 * nullopt when none comes within the limit. The race helper builds the tasks from pairs of delay
 * and text and runs the whole to its end; answerWithin is tested the same way with a single task.
 * The bounds are wall-clock times, kept well apart from the delays so that a slow machine does not
 * upset them.
 */
#include "platform/first_answer.h"
#include "platform/pending_work.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace lumora;
using lumora::test::runTask;
using namespace std::chrono_literals;

namespace {
// Answers after a pause; throws instead when the text is "fail". The pause is
// pending work, as a request is, so a loser still running ends before the exit.
QCoro::Task<QString> after(std::chrono::milliseconds pause, QString text)
{
    co_await pauseWork(pause);
    if (text == "fail")
        throw std::runtime_error("failed");
    co_return text;
}

std::optional<QString> race(std::vector<std::pair<int, QString>> answers, std::chrono::milliseconds limit)
{
    std::vector<QCoro::Task<QString>> tasks;
    // A QCoro task starts running when it is called, so the pauses overlap instead of adding up.
    // The text is passed by value because the coroutine outlives this loop.
    for (const auto& [ms, text] : answers)
        tasks.push_back(after(std::chrono::milliseconds(ms), text));
    const std::function<bool(const QString&)> usable = [](const QString& t) { return !t.isEmpty(); };
    // The 10s only guards against a hang; it must stay above the limit under test.
    return runTask(firstAnswer(std::move(tasks), limit, usable), 10s);
}
} // namespace

TEST(FirstAnswer, FirstUsableAnswerWinsFailuresAndUnusableAnswersDoNot)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, QString>> answers;
        std::optional<QString> expected;
        int atMostMs; // nobody waits for a slower task once the answer is in
    };
    // The 900 ms bound lies under the 1000 ms limit, so "none usable" must end once its last task
    // is done at 20 ms, not when the limit runs out. In "past the limit", 2500 lies between the
    // limit and the 3000 ms task, which shows that the race does not wait for it.
    const std::vector<Case> cases = {
        {"faster wins", {{3000, "slow"}, {20, "fast"}}, QString("fast"), 900},
        {"a failure leaves the other", {{10, "fail"}, {60, "second"}}, QString("second"), 900},
        {"an empty answer leaves the other", {{10, ""}, {60, "second"}}, QString("second"), 900},
        {"none usable", {{10, "fail"}, {20, ""}}, std::nullopt, 900},
        {"past the limit", {{3000, "late"}}, std::nullopt, 2500},
    };
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(race(c.answers, 1000ms), c.expected) << c.name;
        EXPECT_LT(clock.elapsed(), c.atMostMs) << c.name;
    }
}

TEST(FirstAnswer, OneTaskWithinALimit)
{
    EXPECT_EQ(runTask(answerWithin(after(10ms, "ok"), 500ms), 10s), QString("ok"));
    EXPECT_EQ(runTask(answerWithin(after(10ms, "fail"), 500ms), 10s), std::nullopt);
    // A late answer and a failed one both give nullopt, so the caller cannot tell which it was.
    EXPECT_EQ(runTask(answerWithin(after(2000ms, "late"), 100ms), 10s), std::nullopt);
}
