#include "app/lumora_home_state.h"
#include "config/subscription_download.h"
#include "platform/failure.h"

#include <memory>

namespace lumora {

QCoro::Task<QString> LumoraHomeState::fetchVpnConfigValue()
{
    const HomeGuard home = guard();
    const QString token = co_await ensureApiToken();
    if (home.gone())
        throw ConnectionCancelledException();
    const QString value = co_await m_api->fetchVpnConfig(token);
    if (value.isEmpty())
        throw LumoraApiException(QStringLiteral("VPN-конфиг пока не выдан"));
    if (home.attached()) {
        update([&](HomeFields& f) {
            f.vpnSubscriptionUrl = value;
            f.hasVpnConfig = true;
        });
        savePreferences();
    }
    co_return value;
}

QCoro::Task<PreparedVpnConfig> LumoraHomeState::fetchPreparedVpnConfig()
{
    const HomeGuard home = guard();
    const QString value = co_await fetchVpnConfigValue();
    if (home.gone())
        throw ConnectionCancelledException();
    const ConfigLimits limits = m_env.configLimits;
    // Shared with the task, so it outlives a home state gone meanwhile.
    const auto notes = std::make_shared<DialectNotes>();
    std::exception_ptr failure;
    QList<PreparedVpnCandidate> candidates;
    try {
        candidates = co_await prepareVpnCandidates(value, limits, notes.get());
    } catch (...) {
        failure = std::current_exception();
    }
    if (home.gone())
        throw ConnectionCancelledException();
    // What the document lost is said also when nothing in it could be used.
    for (const std::string& line : notes->m_lines)
        logVpn(QStringLiteral("config: ") + QString::fromStdString(line));
    if (home.attached())
        update([&](HomeFields& f) { f.configFormsLeftOut = notes->m_leftOut; });
    if (failure)
        std::rethrow_exception(failure);
    applyDiscoveredNodes(candidates);
    co_return PreparedVpnConfig{candidates};
}

void LumoraHomeState::applyDiscoveredNodes(const QList<PreparedVpnCandidate>& candidates)
{
    const QList<ServerOption> options = discoveredServerOptions(candidates);
    if (!attached())
        return;
    updateLists([&](HomeFields& f, HomeLists& lists) {
        lists.serverOptions = options;
        // Checked against the new options in the same update, so the list and the selection change
        // together.
        f.selectedServerCode = selectedCodeAfterDiscovery(options, f.selectedServerCode);
    });
    savePreferences();
}

ServerOption LumoraHomeState::selectedServerOption() const
{
    for (const ServerOption& option : m_lists.serverOptions)
        if (option.code == m_fields.selectedServerCode)
            return option;
    // Without a match the first option is used, and with an empty list the automatic choice, so
    // callers always get an option.
    return m_lists.serverOptions.isEmpty() ? serverByCode(kAutoServerCode) : m_lists.serverOptions.first();
}

} // namespace lumora
