/*
 * Shares one server process among the tests of a suite and hands out a new API client on request.
 * The static pointer is filled before the suite's first test and emptied after its last, so
 * sandbox() and client() need a running suite.
 */
#pragma once
// One sandbox process per test suite, reset before every test.
#include "api/lumora_api_client.h"
#include "platform/failure.h"
#include "sandbox_control.h"
#include "support/api_failure.h"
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

    static inline std::unique_ptr<SandboxProcess> s_sandbox;
};

// A value that is not a JSON string makes get() throw.
inline QString qs(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

} // namespace lumora::test
