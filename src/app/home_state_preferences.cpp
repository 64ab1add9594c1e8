#include "app/connection_phase.h"
#include "app/lumora_home_state.h"
#include "app/preference_keys.h"
#include "device/device_id.h"

namespace lumora {

namespace {
// A credential as stored: protected values are decrypted, a plain legacy value
// is used as it is (the next save protects it), an undecryptable one is absent.
QString readCredential(const PreferenceStore& store, CredentialProtector* protector, const QString& name)
{
    const std::optional<QString> stored = store.readText(name);
    // A missing entry and an empty one mean the same: there is no credential.
    if (!stored || stored->isEmpty())
        return QString();
    if (!protector || !protector->isProtected(*stored))
        return *stored;
    return protector->unprotect(*stored).value_or(QString());
}
} // namespace

QCoro::Task<> LumoraHomeState::loadPreferences()
{
    const HomeGuard home = guard();
    if (!m_env.preferences)
        co_return;
    auto opener = m_env.preferences;
    std::shared_ptr<PreferenceStore> store;
    try {
        store = co_await opener->open();
    } catch (...) {
        store = nullptr;
    }
    if (home.gone() || !store)
        co_return;
    // What another program or a broken disk left there is not carried along.
    if (const int dropped = store->retainOnly(key::all()); dropped > 0)
        logVpn(QStringLiteral("preferences: %1 unknown entries dropped").arg(dropped));

    const QString storedDeviceId = store->readText(key::deviceId).value_or(QString());
    const QString resolved = co_await resolveWindowsDeviceId(storedDeviceId, m_env.systemTools, m_env.deviceIdLimits);
    if (!home.attached())
        co_return;

    CredentialProtector* protector = m_env.credentials.get();
    update([&](HomeFields& f) {
        m_prefs = store;
        m_persistedDeviceId = resolved;
        f.deviceId = resolved;
        f.authToken = readCredential(*store, protector, key::authToken);
        f.vpnSubscriptionUrl = readCredential(*store, protector, key::vpnSubscriptionUrl);
        f.accessActive = store->readFlag(key::accessActive).value_or(false);
        f.appCodeLinked = store->readFlag(key::appCodeLinked).value_or(false);
        f.trialUsed = store->readFlag(key::trialUsed).value_or(false);
        f.hasVpnConfig = store->readFlag(key::hasVpnConfig).value_or(false);
        f.selectedServerCode = migrateServerCode(store->readText(key::selectedServerCode).value_or(kAutoServerCode));
        f.lastSuccessfulNodeTag = store->readText(key::lastSuccessfulNodeTag).value_or(QString());
        f.lastConnectedServer =
            store->readText(key::lastConnectedServer).value_or(serverByCode(f.selectedServerCode).title);
        f.accessUntil = store->readText(key::accessUntil).value_or(home_texts::noAccessUntil);
        f.startWithWindows = store->readFlag(key::startWithWindows).value_or(false);
        f.connectOnStart = store->readFlag(key::connectOnStart).value_or(false);
        // A tunnel restored meanwhile stays connected, an attempt started meanwhile connecting.
        const ConnectionState now = connectionState(f);
        if (now.phase == ConnectionPhase::Connected)
            setConnectionState(f, ConnectionState{ConnectionPhase::Connected, false, now.trafficVerified});
        else if (now.phase != ConnectionPhase::Connecting && now.phase != ConnectionPhase::Reconnecting)
            enterPhase(f, ConnectionPhase::Idle);
    });

    logCredentialKeyProblem();
    store->writeText(key::deviceId, resolved);
    flushPreferences(*store);
    reconcileAutostart();

    beginUserAction();
    co_await syncWithApi();
    if (!home.attached())
        co_return;
    connectIfAskedOnStart();
    checkForUpdates();
}

void LumoraHomeState::savePreferences()
{
    if (!m_prefs)
        return;
    PreferenceStore& store = *m_prefs;
    const HomeFields& f = m_fields;
    // Credentials never reach the disk in the clear. A value that cannot be
    // protected leaves the stored one alone: an empty one in its place would
    // make the next start register the device again.
    auto writeCredential = [&](const QString& name, const QString& plain) {
        if (plain.isEmpty()) {
            store.writeText(name, QString());
            return;
        }
        const QString sealed = m_env.credentials ? m_env.credentials->protect(plain) : QString();
        if (sealed.isEmpty()) {
            if (!m_unprotectedLogged.contains(name))
                logVpn(name + QStringLiteral(": the new value could not be protected; the stored value is kept"));
            m_unprotectedLogged.insert(name);
            return;
        }
        m_unprotectedLogged.remove(name);
        store.writeText(name, sealed);
    };
    store.writeText(key::deviceId, f.deviceId);
    // Written outside the preferences only when it changed: a save is frequent, a
    // registry write is a process.
    if (f.deviceId != m_persistedDeviceId) {
        m_persistedDeviceId = f.deviceId;
        persistWindowsDeviceId(f.deviceId, m_env.systemTools, m_env.deviceIdLimits);
    }
    writeCredential(key::authToken, f.authToken);
    writeCredential(key::vpnSubscriptionUrl, f.vpnSubscriptionUrl);
    logCredentialKeyProblem();
    store.writeFlag(key::accessActive, f.accessActive);
    store.writeFlag(key::appCodeLinked, f.appCodeLinked);
    store.writeFlag(key::trialUsed, f.trialUsed);
    store.writeFlag(key::hasVpnConfig, f.hasVpnConfig);
    store.writeText(key::selectedServerCode, f.selectedServerCode);
    store.writeText(key::lastConnectedServer, f.lastConnectedServer);
    store.writeText(key::lastSuccessfulNodeTag, f.lastSuccessfulNodeTag);
    store.writeText(key::accessUntil, f.accessUntil);
    store.writeFlag(key::startWithWindows, f.startWithWindows);
    store.writeFlag(key::connectOnStart, f.connectOnStart);
    flushPreferences(store);
}

// Both loading and saving call this, and the flag limits the message to one log line in the life
// of this object.
void LumoraHomeState::logCredentialKeyProblem()
{
    if (m_credentialKeyProblemLogged || !m_env.credentials)
        return;
    const QString problem = m_env.credentials->keyProblem();
    if (problem.isEmpty())
        return;
    m_credentialKeyProblemLogged = true;
    logVpn(problem);
}

// Writes the store out and tracks whether the last attempt failed. For the sequence fail, fail,
// success, fail, the log gets three lines, while the user sees a message at the first and the
// fourth, because the success resets the flag.
void LumoraHomeState::flushPreferences(PreferenceStore& store)
{
    // The store keeps the last good file; the user learns once, the log every time.
    const auto failure = store.flush();
    if (!failure) {
        m_preferencesWriteFailed = false;
        return;
    }
    logVpn(QStringLiteral("preferences not saved: ") + failure->detail);
    if (!m_preferencesWriteFailed)
        showSnack(failure->diskFull ? home_texts::settingsDiskFull : home_texts::settingsNotSaved);
    m_preferencesWriteFailed = true;
}

} // namespace lumora
