#pragma once
// The texts the diagnostics dialog and report show, as pure functions of the
// home-state fields, so that tools and tests can build them for any state.
#include "app/home_fields.h"
#include "config/server_catalogue.h"
#include "version/app_version.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace lumora {

// Taps on the settings dialog's version line that unlock the diagnostics.
inline constexpr int kDiagnosticsUnlockTapCount = 7;

namespace diagnostics_texts {
inline const QString apiAvailable = QStringLiteral("доступен");
inline const QString apiUnavailable = QStringLiteral("недоступен");
inline const QString configReceived = QStringLiteral("получена");
inline const QString configMissing = QStringLiteral("не получена");
inline const QString adminYes = QStringLiteral("есть");
inline const QString adminNo = QStringLiteral("нет");
inline const QString adminUnknown = QStringLiteral("не удалось проверить");
inline const QString linked = QStringLiteral("привязан");
inline const QString notLinked = QStringLiteral("не привязан");
} // namespace diagnostics_texts

// The installed version for the screen ("не определена" until read) and for the service ("unknown").
QString appVersionUiText(const AppVersion& version);
QString appVersionValueText(const AppVersion& version);

// The option whose code equals the code, else the first option.
ServerOption selectedServerOptionIn(const QList<ServerOption>& options, const QString& selectedServerCode);

// "получена" when a configuration is known (flag or a non-blank value), else "не получена".
QString diagnosticConfigTextOf(const HomeFields& f);
// "доступ активен", "до dd.MM" or "не активен".
QString diagnosticAccessText(const HomeFields& f);
// "подключён", "подключается" or "отключён".
QString diagnosticVpnText(const HomeFields& f);

// The nineteen-line report at the given local time, one line more each for a
// configuration that lost forms in the migration and for a technical failure.
// It never holds the token, the device identifier or the configuration value.
QString diagnosticsReport(const HomeFields& f, const QList<ServerOption>& serverOptions, const QString& logDirectory,
                          const QDateTime& localNow);

} // namespace lumora
