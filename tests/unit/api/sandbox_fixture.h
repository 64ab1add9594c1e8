#pragma once
// One sandbox process per test suite, reset before every test; helpers to run
// client calls and read the failure text they end with.
#include "api/lumora_api_client.h"
#include "platform/failure.h"
#include "sandbox_control.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <memory>

namespace lumora::test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class SandboxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_sandbox = SandboxProcess::start(); }
    static void TearDownTestSuite() { s_sandbox.reset(); }
    void SetUp() override { sandbox().reset(); }

    static SandboxProcess& sandbox() { return *s_sandbox; }
    static LumoraApiClient client(std::chrono::milliseconds limit = 3s)
    {
        return LumoraApiClient(s_sandbox->baseUrl(), ApiLimits{limit});
    }

    // Runs the call; the message of the LumoraApiException it fails with, or a
    // marker text when it succeeds or fails otherwise.
    template <typename T> static QString apiFailure(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task), 20s);
        } catch (const LumoraApiException& e) {
            return e.message;
        } catch (const std::exception& e) {
            return QStringLiteral("<other failure: %1>").arg(failureText(e));
        }
        return QStringLiteral("<no failure>");
    }

    static inline std::unique_ptr<SandboxProcess> s_sandbox;
};

inline QString qs(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

} // namespace lumora::test
