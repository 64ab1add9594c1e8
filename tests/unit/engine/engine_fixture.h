#pragma once
// An engine on a fresh simulated Windows, recording its events; after each
// test no sing-box.exe of this test may still run.
#include "engine/engine_failures.h"
#include "engine/lumora_vpn_engine.h"
#include "platform/app_paths.h"
#include "sim_processes.h"
#include "sim_state.h"
#include "support/run_task.h"
#include "support/sim_leftovers.h"
#include "support/temp_env.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lumora::test {

// The tag names both the only node and the selector's default, so that node is the one in use. The
// interface name is what tunAliasFromConfig reads back from the text.
inline QString coreConfig(const QString& tag = "nl-1", const QString& iface = "tun0")
{
    nlohmann::ordered_json doc = {
        {"inbounds",
         {{{"type", "tun"}, {"tag", "tun-in"}, {"interface_name", iface.toStdString()},
           {"address", {"172.19.0.1/30"}}, {"stack", "gvisor"}, {"auto_route", true},
           {"strict_route", true}, {"endpoint_independent_nat", true}}}},
        {"outbounds",
         {{{"type", "selector"}, {"tag", "select"}, {"outbounds", {tag.toStdString()}}, {"default", tag.toStdString()}},
          {{"type", "vless"}, {"tag", tag.toStdString()}, {"server", "203.0.113.5"}, {"server_port", 443},
           {"uuid", "7f1c2b7e-1111-4c5d-9e8f-0123456789ab"}, {"tls", {{"enabled", true}}}},
          {{"type", "direct"}, {"tag", "direct"}}}}};
    return QString::fromStdString(doc.dump(2));
}

inline QString singBoxPath()
{
    return binDir() + "/data/" + packagedAssetDirName() + "/third_party/sing-box/sing-box.exe";
}

class EngineFixture : public TempEnvFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since the lines below already use its folder and simulated state.
        TempEnvFixture::SetUp();
        sim = std::make_unique<simwin::SimState>(simState());
        sim->setScriptTimeScale(0.1);
        sim->setDefaultInterfaceDelayMs(50);
        m_env.set("LUMORA_SIM_INVOCATION_LOG", root() + "/invocations.log");
    }

    void TearDown() override
    {
        // The engine goes first because its callbacks write into the lists of this fixture. Left
        // to the destructor it would outlive them, as members are destroyed in reverse order of
        // declaration. Foreign cores must be gone too before the check for leftovers.
        engine.reset();
        for (QProcess* p : foreignCores) {
            p->kill();
            p->waitForFinished(3000);
            delete p;
        }
        foreignCores.clear();
        QCoreApplication::processEvents();
        expectNoCoreLeft(simState(), std::chrono::seconds(3));
        TempEnvFixture::TearDown();
    }

    static EngineLimits fastLimits()
    {
        EngineLimits l;
        l.statusTick = std::chrono::milliseconds(50);
        return l;
    }

    LumoraVpnEngine& makeEngine(EngineLimits limits = fastLimits())
    {
        engine = std::make_unique<LumoraVpnEngine>(
            [this](const VpnEngineStatus& s) { statuses.append(s); }, [this](const QString& l) { logs.append(l); },
            limits);
        engine->setSystemTools(simSystemTools());
        return *engine;
    }

    QList<simwin::SimProcess> cores() const { return simwin::processTable(simState(), "sing-box.exe"); }

    // The simulated tools started so far, one name each ("sing-box.exe run" for the core).
    QStringList invocations() const
    {
        // A log that cannot be opened, such as one not yet created, reads as no invocations.
        QFile f(root() + "/invocations.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts) : QStringList();
    }

    // Simulated Windows tools of this test still running.
    QStringList toolsRunning() const
    {
        QStringList out;
        for (const auto& p : simwin::processTable(simState()))
            if (p.name != "sing-box.exe" && p.pid != QCoreApplication::applicationPid())
                out.append(p.name);
        return out;
    }

    // Runs start to its end; the failure, if any.
    std::exception_ptr start(const QString& config, LumoraVpnEngine::CancelQuery isCancelled = [] { return false; })
    {
        // A thrown failure comes back as a pointer that failureMessage can turn into text; null
        // means the start succeeded.
        try {
            runTask(engine->start(config, isCancelled, [this](const QString& s) { stages.append(s); }),
                    std::chrono::seconds(40));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    // Runs start while the test goes on: `done` once it has ended, `failure` its failure.
    QCoro::Task<> startInBackground(QString config, bool& done, std::exception_ptr& failure)
    {
        // A named local lives in the coroutine's frame until the start has ended, as does the
        // config taken by value. The caller must keep done and failure alive just as long.
        const LumoraVpnEngine::StageCallback onStage = [this](const QString& s) { stages.append(s); };
        try {
            co_await engine->start(config, [] { return false; }, onStage);
        } catch (...) {
            failure = std::current_exception();
        }
        // Set last and on both outcomes, so whoever sees done may read failure.
        done = true;
    }

    // A core the engine did not start, with the given config path.
    QProcess* startForeignCore(const QString& configPath, const QString& config)
    {
        // The file is written and closed before the launch, because the core gets only its path.
        QFile f(configPath);
        f.open(QIODevice::WriteOnly);
        f.write(config.toUtf8());
        f.close();
        auto* p = new QProcess;
        p->setStandardInputFile(QProcess::nullDevice());
        p->start(singBoxPath(), {"run", "-c", configPath});
        p->waitForStarted();
        foreignCores.append(p);
        return p;
    }

    QStringList states() const
    {
        QStringList out;
        for (const auto& s : statuses)
            out.append(s.state);
        return out;
    }

    std::unique_ptr<simwin::SimState> sim;
    std::unique_ptr<LumoraVpnEngine> engine;
    QList<VpnEngineStatus> statuses;
    QStringList logs;
    QStringList stages;
    // Owned by the fixture: whoever empties this list must first kill and delete the processes.
    QList<QProcess*> foreignCores;
};

inline QString failureMessage(const std::exception_ptr& e) { return e ? failureText(e) : QStringLiteral("<success>"); }

} // namespace lumora::test
