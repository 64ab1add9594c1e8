// Detection of other VPN adapters and of another sing-box.
#include "engine/engine_scripts.h"
#include "engine/foreign_vpn_listing.h"
#include "engine/lumora_vpn_engine.h"

namespace lumora {

// An empty result has two meanings: no foreign VPN was found, or ipconfig gave no usable answer. A
// failed start, a timeout, a crash and a non-zero exit code are logged and end the same way, so a
// caller cannot tell them from a clear result.
QCoro::Task<std::optional<QString>> LumoraVpnEngine::foreignVpnInterface(QString ownName, Abandon abandon)
{
    const EngineGuard engine = guard();
    ProcessSpec spec = m_tools.spec(SystemTool::Ipconfig, {QStringLiteral("/all")});
    spec.decoding = OutputDecoding::ConsoleCodePage;
    spec.timeout = m_limits.ipconfig;
    try {
        const ProcessOutcome outcome = co_await engine.after(runTool(spec, abandon));
        // This comes before the outcome is looked at, because a tool ended through the latch would
        // otherwise be logged as a crashed or failed check.
        if (abandon && abandon->isOpen())
            co_return std::nullopt; // nobody waits for the answer
        switch (outcome.kind) {
        case ProcessOutcome::Kind::FailedToStart:
            log(QStringLiteral("foreign VPN check skipped: ") + outcome.errorText);
            co_return std::nullopt;
        case ProcessOutcome::Kind::TimedOut:
            log(QStringLiteral("foreign VPN check timed out"));
            co_return std::nullopt;
        case ProcessOutcome::Kind::Crashed:
        case ProcessOutcome::Kind::Finished:
            break;
        }
        if (outcome.kind == ProcessOutcome::Kind::Crashed || outcome.exitCode != 0) {
            log(QStringLiteral("foreign VPN check skipped: ipconfig exit=") + QString::number(outcome.exitCode));
            co_return std::nullopt;
        }
        const QString text = outcome.outputText() + u'\n' + outcome.errorOutputText();
        const std::optional<QString> name = connectedForeignVpnInterfaceFromIpconfig(text, ownName);
        if (name)
            log(QStringLiteral("foreign VPN interface detected: ") + *name);
        co_return name;
    } catch (const EngineGoneException&) {
        co_return std::nullopt;
    }
}

// The whole trimmed output must be the word "true", in upper or lower case. A timeout or a failed
// start of PowerShell arrives here as an exception and passes on to the caller, unlike in
// foreignVpnInterface.
QCoro::Task<bool> LumoraVpnEngine::hasForeignSingBoxProcess(QString configPath, Abandon abandon)
{
    const QString output = co_await runPowerShell(foreignSingBoxScript(configPath), abandon);
    co_return output.trimmed().toLower() == QStringLiteral("true");
}

} // namespace lumora
