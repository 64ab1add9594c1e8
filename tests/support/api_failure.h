#pragma once
// The text a call fails with, for comparing with the exact user-facing message.
#include "platform/failure.h"
#include "support/run_task.h"

#include <QString>
#include <chrono>

namespace lumora::test {

// Runs the call; the message of the LumoraApiException it fails with, or a
// marker text when it succeeds or fails otherwise.
template <typename T>
QString apiFailureOf(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    try {
        runTask(std::move(task), limit);
    } catch (const LumoraApiException& e) {
        return e.message;
    } catch (const std::exception& e) {
        return QStringLiteral("<other failure: %1>").arg(failureText(e));
    }
    return QStringLiteral("<no failure>");
}

} // namespace lumora::test
