#pragma once
// Every run-time field of the home state, with its initial value. Views and
// dialogs are functions of this value.
#include "app/connection_stage_timing.h"
#include "version/app_version.h"

#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace lumora {

namespace status {
// Being inline, these constants are one object each for the whole program, however many files
// include the header.
inline const QString inactive = QStringLiteral("inactive");
inline const QString idle = QStringLiteral("idle");
inline const QString connecting = QStringLiteral("connecting");
inline const QString connected = QStringLiteral("connected");
inline const QString disconnecting = QStringLiteral("disconnecting");
inline const QString error = QStringLiteral("error");
} // namespace status

namespace home_texts {
inline const QString none = QStringLiteral("нет");
inline const QString notChecked = QStringLiteral("не проверено");
inline const QString addressNotChecked = QStringLiteral("не проверен");
inline const QString unknownVersion = QStringLiteral("не определена");
inline const QString preparingConnection = QStringLiteral("Готовим подключение…");
inline const QString noAccessUntil = QStringLiteral("--.--");
inline const QString automatic = QStringLiteral("Автоматически");
inline const QString vpnDropped = QStringLiteral("VPN-подключение прервалось, трафик больше не защищён. Нажмите Подключить");
inline const QString reconnectingTitle = QStringLiteral("Переподключаем");
inline const QString reconnectAttemptPrefix = QStringLiteral("Связь с сервером пропала, попытка ");
inline const QString noInternet = QStringLiteral("Нет подключения к интернету");
inline const QString tunnelLost = QStringLiteral("VPN-сервер перестал отвечать, переподключаемся");
inline const QString checkingRestored = QStringLiteral("Проверяем прежнее подключение…");
inline const QString restoredTunnelSilent = QStringLiteral("Прежнее подключение не работало и было закрыто. Нажмите Подключить");
inline const QString settingsDiskFull = QStringLiteral("Не удалось сохранить настройки: недостаточно места на диске");
inline const QString settingsNotSaved = QStringLiteral("Не удалось сохранить настройки на диск");
inline const QString startWithWindows = QStringLiteral("Запускать вместе с Windows");
inline const QString connectOnStart = QStringLiteral("Подключаться при запуске");
inline const QString switchOn = QStringLiteral("включено");
inline const QString switchOff = QStringLiteral("выключено");
inline const QString autostartOtherUser =
    QStringLiteral("Недоступно: программа запущена от имени другого пользователя");
inline const QString autostartFailed = QStringLiteral("Не удалось включить запуск вместе с Windows");
inline const QString autostartNotRemoved = QStringLiteral("Не удалось отключить запуск вместе с Windows");
} // namespace home_texts

struct HomeFields {
    bool busy = false;
    bool accessActive = false;
    bool appCodeLinked = false;
    bool trialUsed = false;
    bool hasVpnConfig = false;
    bool connected = false;
    bool connecting = false;
    // A lost tunnel is being brought back (connecting is set too): which round,
    // and whether it waits for the machine's own network to return.
    bool reconnecting = false;
    int reconnectRound = 0;
    bool waitingForNetwork = false;
    bool trafficVerified = false;
    bool updateAvailable = false;
    bool updateCheckStarted = false;
    bool diagnosticsUnlocked = false;
    // Start with Windows (a logon task) and connect once started; both stored.
    bool startWithWindows = false;
    bool connectOnStart = false;
    // Why the first switch cannot be used in this run ("" when it can).
    QString autostartUnavailable;
    int versionTapCount = 0;
    QString deviceId;
    QString authToken;
    QString vpnSubscriptionUrl;
    QString accessUntil = home_texts::noAccessUntil;
    QString connectionDuration = QStringLiteral("00:00:00");
    QString vpnStatus = status::inactive;
    QString connectionStageText = home_texts::preparingConnection;
    QString lastError = home_texts::none;
    // This connection's traffic from the core's counters: bytes a second and in all.
    bool trafficKnown = false;
    qint64 downRate = 0, upRate = 0, downTotal = 0, upTotal = 0;
    QString trafficCheckText = home_texts::notChecked;
    QString ipBeforeVpn = home_texts::addressNotChecked;
    QString ipAfterVpn = home_texts::addressNotChecked;
    QString selectedServerCode = QStringLiteral("AUTO");
    QString lastConnectedServer = home_texts::automatic;
    QString lastSuccessfulNodeTag;
    QString singBoxVersion = home_texts::unknownVersion;
    QString apiStatus = home_texts::addressNotChecked;
    QString adminRightsText = home_texts::notChecked;
    // Forms of the last configuration that the core's current dialect has no place for.
    int configFormsLeftOut = 0;
    // Monotonic, so a wall-clock change during an attempt cannot skew the stages.
    std::optional<std::chrono::steady_clock::time_point> connectionStartedAt;
    QList<ConnectionStageTiming> stageTimings;
    AppVersion appVersion;
    qint64 connectAttempt = 0;
    bool cancelRequested = false;
};

} // namespace lumora
