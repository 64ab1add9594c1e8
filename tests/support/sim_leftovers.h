#pragma once
// No core may outlive its test: a check for the fixtures' teardown.
#include "sim_processes.h"
#include "support/run_task.h"

#include <QString>
#include <chrono>
#include <gtest/gtest.h>

namespace lumora::test {

// Fails the test when a sing-box.exe of the simulated state still runs after
// `grace`, and ends any that do.
inline void expectNoCoreLeft(const QString& simState, std::chrono::milliseconds grace)
{
    const bool none = waitUntil([&] { return simwin::processTable(simState, "sing-box.exe").isEmpty(); }, grace);
    EXPECT_TRUE(none) << "a sing-box.exe of this test is still running";
    for (const auto& p : simwin::processTable(simState, "sing-box.exe"))
        simwin::killProcess(p.pid);
}

} // namespace lumora::test
