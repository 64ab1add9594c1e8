/*
 * Checks which waits PendingWork counts and how settle lets counted work finish until none is left
 * or its limit passes. Processes and timed pauses count; a latch wait without a limit does not.
 * The coroutines are started and not awaited, so they report through shared pointers that stay
 * valid however long they run.
 */
#include "platform/latch.h"
#include "platform/pending_work.h"
#include "platform/process_runner.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace lumora;
using namespace std::chrono_literals;

namespace {
// The 20s timeout is far above the sleeps used here, so a process ends by itself.
ProcessSpec sleeper(const char* seconds)
{
    ProcessSpec spec;
    spec.program = "/bin/sleep";
    spec.arguments = {seconds};
    spec.timeout = 20s;
    return spec;
}

// Pieces one after another, as a save or a stop runs them, started without waiting.
QCoro::Task<> chain(std::shared_ptr<int> steps)
{
    co_await runProcess(sleeper("0.1"));
    ++*steps;
    co_await pauseWork(50ms);
    ++*steps;
    co_await runProcess(sleeper("0.1"));
    ++*steps;
}

QCoro::Task<> awaitLatch(Latch* latch, std::chrono::milliseconds limit, std::shared_ptr<std::optional<bool>> opened)
{
    *opened = co_await latch->wait(limit);
}
} // namespace

TEST(PendingWork, SettleRunsWorkStartedWithoutWaitingToItsEnd)
{
    auto steps = std::make_shared<int>(0);
    ASSERT_EQ(PendingWork::count(), 0);
    chain(steps);
    // The chain has already run up to its first wait inside the call, so its process is counted at
    // once.
    EXPECT_GT(PendingWork::count(), 0);
    EXPECT_TRUE(PendingWork::settle(10s));
    EXPECT_EQ(*steps, 3);
    EXPECT_EQ(PendingWork::count(), 0);
}

TEST(PendingWork, SettleStopsAtItsLimitAndAnUnboundedWaitIsNotWork)
{
    auto steps = std::make_shared<int>(0);
    chain(steps);
    // 20 ms is shorter than the first sleep of 0.1 s, so no step is done yet. Reaching the limit
    // cancels nothing: the next settle brings the same chain to 3.
    EXPECT_FALSE(PendingWork::settle(20ms));
    EXPECT_EQ(*steps, 0);
    EXPECT_TRUE(PendingWork::settle(10s));
    EXPECT_EQ(*steps, 3);

    // Waiting for an event that may never come does not hold an exit back.
    Latch latch;
    auto opened = std::make_shared<std::optional<bool>>();
    // A limit of -1ms means waiting without end.
    awaitLatch(&latch, -1ms, opened);
    EXPECT_EQ(PendingWork::count(), 0);
    EXPECT_TRUE(PendingWork::settle(1s));
    latch.open();
    QCoreApplication::processEvents();
    EXPECT_EQ(*opened, true);
}

TEST(PendingWork, ALatchDestroyedUnderItsWaiterWakesIt)
{
    // A bounded and an unbounded wait must both be woken. The 20s limit is much longer than the 1s
    // settle below, so the wake cannot be a mere timeout.
    for (const auto limit : {std::chrono::milliseconds(20s), std::chrono::milliseconds(-1)}) {
        auto latch = std::make_unique<Latch>();
        auto result = std::make_shared<std::optional<bool>>();
        awaitLatch(latch.get(), limit, result);
        latch.reset();
        // Resuming the waiter inside the destructor would run its code while the latch is half
        // gone. The wake comes later, during settle, and reports false because the latch never
        // opened.
        EXPECT_FALSE(result->has_value()) << "woken inside the destructor";
        EXPECT_TRUE(PendingWork::settle(1s));
        ASSERT_TRUE(result->has_value()) << limit.count();
        EXPECT_FALSE(**result);
    }
}
