/*
 * Defines the preference keys as shared inline constants and gathers the same constants in all().
 * A new key has to be added in both places, since one that is defined but left out of the list
 * counts as unknown there.
 */
#pragma once
// The names the program keeps in the per-user preferences; anything else found
// there is dropped on the next save.
#include <QString>
#include <QStringList>

namespace lumora::key {

inline const QString deviceId = QStringLiteral("deviceId");
inline const QString authToken = QStringLiteral("authToken");
inline const QString vpnSubscriptionUrl = QStringLiteral("vpnSubscriptionUrl");
inline const QString accessActive = QStringLiteral("accessActive");
inline const QString appCodeLinked = QStringLiteral("appCodeLinked");
inline const QString trialUsed = QStringLiteral("trialUsed");
inline const QString hasVpnConfig = QStringLiteral("hasVpnConfig");
inline const QString selectedServerCode = QStringLiteral("selectedServerCode");
inline const QString lastSuccessfulNodeTag = QStringLiteral("lastSuccessfulNodeTag");
inline const QString lastConnectedServer = QStringLiteral("lastConnectedServer");
inline const QString accessUntil = QStringLiteral("accessUntil");
// The stored string differs from the constant's name, unlike the other keys here. Changing it
// would orphan values already saved under it.
inline const QString lastUpdateCheck = QStringLiteral("last_windows_update_check_at");
inline const QString startWithWindows = QStringLiteral("startWithWindows");
inline const QString connectOnStart = QStringLiteral("connectOnStart");

// Builds a new list on each call, so a caller may alter its copy freely.
inline QStringList all()
{
    return {deviceId,           authToken,           vpnSubscriptionUrl, accessActive,     appCodeLinked,
            trialUsed,          hasVpnConfig,        selectedServerCode, lastSuccessfulNodeTag,
            lastConnectedServer, accessUntil,        lastUpdateCheck,    startWithWindows, connectOnStart};
}

} // namespace lumora::key
