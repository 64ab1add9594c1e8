// Detection of other VPN adapters and of another sing-box.
#include "engine/engine_scripts.h"
#include "engine/foreign_vpn_listing.h"
#include "engine/lumora_vpn_engine.h"

namespace lumora {

QCoro::Task<std::optional<QString>> LumoraVpnEngine::foreignVpnInterface(QString ownName)
{
    QPointer<LumoraVpnEngine> self(this);
    const EngineLimits limits = m_limits;
    struct Collected {
        QStringList out, err;
        bool crashed = false;
    };
    auto collected = std::make_shared<Collected>();
    EngineProcess listing = newChild();
    listing->onStdoutLine = [collected](const QString& l) { collected->out.append(l); };
    listing->onStderrLine = [collected](const QString& l) { collected->err.append(l); };
    listing->onExit = [collected, raw = listing.get()](int, bool crashed) {
        collected->crashed = crashed;
        raw->ended.open();
    };
    ProcessSpec spec;
    spec.program = QStringLiteral("ipconfig.exe");
    spec.arguments = {QStringLiteral("/all")};
    spec.decoding = OutputDecoding::ConsoleCodePage;
    const bool started = co_await listing->start(spec);
    if (!self)
        co_return std::nullopt;
    if (!started) {
        log(QStringLiteral("foreign VPN check skipped: ") + listing->errorText());
        co_return std::nullopt;
    }
    const bool ended = co_await listing->waitForFinished(limits.ipconfig);
    if (!self)
        co_return std::nullopt;
    if (!ended) {
        co_await terminateProcess(listing);
        if (self)
            log(QStringLiteral("foreign VPN check timed out"));
        co_return std::nullopt;
    }
    co_await listing->ended.wait(m_limits.exitOutput);
    if (!self)
        co_return std::nullopt;
    const int code = listing->exitCode();
    if (collected->crashed || code != 0) {
        log(QStringLiteral("foreign VPN check skipped: ipconfig exit=") + QString::number(code));
        co_return std::nullopt;
    }
    const QString text = collected->out.join(u'\n') + u'\n' + collected->err.join(u'\n');
    const std::optional<QString> name = connectedForeignVpnInterfaceFromIpconfig(text, ownName);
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
