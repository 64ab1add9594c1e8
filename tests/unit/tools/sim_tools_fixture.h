#pragma once
// Runs the simulated Windows tools as real processes over a fresh state.
#include "platform/process_runner.h"
#include "sim_state.h"
#include "support/run_task.h"
#include "support/temp_env.h"

#include <QDir>

namespace lumora::test {

class SimToolsFixture : public TempEnvFixture {
protected:
    // The stand-ins' own tests start them by their short names.
    void SetUp() override
    {
        TempEnvFixture::SetUp();
        m_env.set("PATH", simToolsDir() + QDir::listSeparator() + qEnvironmentVariable("PATH"));
    }
    ProcessOutcome run(const QString& program, const QStringList& args)
    {
        ProcessSpec spec;
        spec.program = program;
        spec.arguments = args;
        spec.timeout = std::chrono::seconds(20);
        return runTask(runProcess(spec));
    }
    // PowerShell with the arguments the engine passes.
    ProcessOutcome ps(const QString& script)
    {
        return run("powershell.exe", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-WindowStyle", "Hidden", "-Command", script});
    }
    simwin::SimState state() { return simwin::SimState(simState()); }
};

} // namespace lumora::test
