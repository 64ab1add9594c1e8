#include "app/connection_phase.h"
#include "app/lumora_home_state.h"

#include <QCoreApplication>
#include <QDir>

namespace lumora {

AutostartTask LumoraHomeState::autostartTask() const
{
    const QString exe = m_env.autostartExecutable.isEmpty() ? QCoreApplication::applicationFilePath()
                                                            : m_env.autostartExecutable;
    return AutostartTask(m_env.systemTools, AutostartTaskDefinition{QDir::toNativeSeparators(exe), m_env.identity.tokenUserSid},
                         m_env.autostartLimits);
}

QCoro::Task<> LumoraHomeState::reconcileAutostart()
{
    const HomeGuard home = guard();
    const AutostartTask task = autostartTask();
    for (const QString& name : co_await task.removeRunKeyValues())
        if (!home.gone())
            logVpn(QStringLiteral("removed the Run-key value ") + name + QStringLiteral(" (it cannot start an elevated program)"));
    if (!home.attached())
        co_return;
    // A logon task registered now would be the administrator's, not this session's user's.
    if (!m_env.identity.sameUser()) {
        update([](HomeFields& f) { f.autostartUnavailable = home_texts::autostartOtherUser; });
        logVpn(QStringLiteral("autostart unavailable: elevated as another user than the session's"));
        co_return;
    }
    const QString line = co_await task.reconcile(m_fields.startWithWindows);
    if (!home.gone() && !line.isEmpty())
        logVpn(line);
}

QCoro::Task<> LumoraHomeState::setStartWithWindows(bool on)
{
    const HomeGuard home = guard();
    if (!m_fields.autostartUnavailable.isEmpty() || m_fields.startWithWindows == on)
        co_return;
    update([on](HomeFields& f) { f.startWithWindows = on; });
    savePreferences();
    const AutostartTask task = autostartTask();
    const QString error = on ? co_await task.install() : co_await task.remove();
    if (home.gone() || error.isEmpty())
        co_return;
    logVpn((on ? QStringLiteral("autostart task not registered: ") : QStringLiteral("autostart task not removed: ")) + error);
    if (on) {
        update([](HomeFields& f) { f.startWithWindows = false; });
        savePreferences();
    }
    showSnack(on ? home_texts::autostartFailed : home_texts::autostartNotRemoved);
}

void LumoraHomeState::setConnectOnStart(bool on)
{
    if (m_fields.connectOnStart == on)
        return;
    update([on](HomeFields& f) { f.connectOnStart = on; });
    savePreferences();
}

void LumoraHomeState::connectIfAskedOnStart()
{
    if (!m_fields.connectOnStart || !m_fields.accessActive)
        return;
    if (connectionState(m_fields).phase != ConnectionPhase::Idle)
        return;
    logVpn(QStringLiteral("connecting on start, as the settings ask"));
    startVpn();
}

} // namespace lumora
