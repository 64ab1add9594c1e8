// Detection of other VPN adapters and of another sing-box.
#include "engine/engine_scripts.h"
#include "engine/foreign_vpn_listing.h"
#include "engine/lumora_vpn_engine.h"

namespace lumora {

QCoro::Task<std::optional<QString>> LumoraVpnEngine::foreignVpnInterface(QString ownName)
{
    QPointer<LumoraVpnEngine> self(this);
    ProcessSpec spec;
    spec.program = QStringLiteral("ipconfig.exe");
    spec.arguments = {QStringLiteral("/all")};
    spec.timeout = m_limits.ipconfig; // on the limit the listing process is ended
    spec.decoding = OutputDecoding::ConsoleCodePage;
    const ProcessOutcome outcome = co_await runProcess(spec);
    if (!self)
        co_return std::nullopt;
    switch (outcome.kind) {
    case ProcessOutcome::Kind::TimedOut:
        log(QStringLiteral("foreign VPN check timed out"));
        co_return std::nullopt;
    case ProcessOutcome::Kind::FailedToStart:
        log(QStringLiteral("foreign VPN check skipped: ") + outcome.errorText);
        co_return std::nullopt;
    case ProcessOutcome::Kind::Crashed:
    case ProcessOutcome::Kind::Finished:
        break;
    }
    if (outcome.kind != ProcessOutcome::Kind::Finished || outcome.exitCode != 0) {
        log(QStringLiteral("foreign VPN check skipped: ipconfig exit=") + QString::number(outcome.exitCode));
        co_return std::nullopt;
    }
    const QString listing = outcome.outputText() + u'\n' + outcome.errorOutputText();
    const std::optional<QString> name = connectedForeignVpnInterfaceFromIpconfig(listing, ownName);
    if (name)
        log(QStringLiteral("foreign VPN interface detected: ") + *name);
    co_return name;
}

QCoro::Task<bool> LumoraVpnEngine::hasForeignSingBoxProcess(QString configPath)
{
    const QString output = co_await runPowerShell(foreignSingBoxScript(configPath));
    co_return output.trimmed().toLower() == QStringLiteral("true");
}

} // namespace lumora
