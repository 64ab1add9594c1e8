/*
 * Turns the home-state fields into short status words and the full plain-text diagnostics report.
 * The small functions each map a few fields to one text; diagnosticsReport combines some of them
 * with raw field values into labelled lines, then inserts up to two optional lines beside the ones
 * they explain. The fields are only read, and the time and log folder come from the caller.
 */
#include "app/diagnostics_report.h"
#include "app/status_texts.h"

#include <QStringList>

namespace lumora {

QString appVersionUiText(const AppVersion& version)
{
    return version.isKnown() ? version.display() : home_texts::unknownVersion;
}

QString appVersionValueText(const AppVersion& version)
{
    return version.isKnown() ? version.display() : QStringLiteral("unknown");
}

// The first match wins. An unknown code falls back to the first option, and an empty list to the
// catalogue's automatic entry, so first() is never called on an empty list.
ServerOption selectedServerOptionIn(const QList<ServerOption>& options, const QString& selectedServerCode)
{
    for (const ServerOption& option : options)
        if (option.code == selectedServerCode)
            return option;
    return options.isEmpty() ? serverByCode(kAutoServerCode) : options.first();
}

QString diagnosticConfigTextOf(const HomeFields& f)
{
    // The whole "or" is the condition, so either sign of a configuration is enough; a URL made
    // only of blanks does not count.
    return f.hasVpnConfig || !f.vpnSubscriptionUrl.trimmed().isEmpty() ? diagnostics_texts::configReceived
                                                                       : diagnostics_texts::configMissing;
}

QString diagnosticAccessText(const HomeFields& f)
{
    if (!f.accessActive)
        return QStringLiteral("не активен");
    // The placeholder "--.--" means that no end date is known, so it must not be printed after
    // "до".
    if (f.accessUntil == home_texts::noAccessUntil)
        return QStringLiteral("доступ активен");
    return QStringLiteral("до ") + f.accessUntil;
}

QString diagnosticVpnText(const HomeFields& f)
{
    // The flags decide here, not the status word: a reconnect also sets connecting and reads
    // "подключается", while a failed attempt reads "отключён".
    if (f.connected)
        return QStringLiteral("подключён");
    if (f.connecting)
        return QStringLiteral("подключается");
    return QStringLiteral("отключён");
}

QString diagnosticsReport(const HomeFields& f, const QList<ServerOption>& serverOptions, const QString& logDirectory,
                          const QDateTime& localNow)
{
    const QString lastErrorLine = QStringLiteral("Последняя ошибка: ") + diagnosticLastError(f);
    QStringList lines = {
        QStringLiteral("Lumora VPN Windows"),
        QStringLiteral("Дата: ") + localNow.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
        QStringLiteral("Версия приложения: ") + appVersionUiText(f.appVersion),
        QStringLiteral("Статус API: ") + f.apiStatus,
        QStringLiteral("Доступ: ") + (f.accessActive ? QStringLiteral("активен") : QStringLiteral("не активен")),
        QStringLiteral("Telegram: ") + (f.appCodeLinked ? diagnostics_texts::linked : diagnostics_texts::notLinked),
        QStringLiteral("Конфигурация VPN: ") + diagnosticConfigTextOf(f),
        QStringLiteral("Права VPN: ") + f.adminRightsText,
        QStringLiteral("Статус VPN: ") + diagnosticVpnText(f),
        QStringLiteral("Выбранный сервер: ") + selectedServerOptionIn(serverOptions, f.selectedServerCode).title,
        QStringLiteral("Последний сервер: ") + f.lastConnectedServer,
        QStringLiteral("IP до VPN: ") + f.ipBeforeVpn,
        QStringLiteral("IP после VPN: ") + f.ipAfterVpn,
        QStringLiteral("Проверка трафика: ") + f.trafficCheckText,
        lastErrorLine,
        QStringLiteral("Версия движка подключения: ") + f.singBoxVersion,
        QStringLiteral("Локальные логи: ") + logDirectory,
        QStringLiteral("Тайминги подключения:"),
        connectionTimingsText(f),
    };
    // The neighbour is found by its exact text, so both places must build it alike; otherwise
    // indexOf gives -1 and the line lands at the top. It is entry 6, counted from 0, so the new
    // line becomes entry 7 and pushes the last-error line from 14 to 15, which a fixed index below
    // would miss.
    if (f.configFormsLeftOut > 0)
        lines.insert(lines.indexOf(QStringLiteral("Конфигурация VPN: ") + diagnosticConfigTextOf(f)) + 1,
                     QStringLiteral("Не перенесено из конфигурации: ") + QString::number(f.configFormsLeftOut));
    // Support needs what the user's short text leaves out (class, path, errno).
    if (!technicalFailureAdvice(f.lastError).isEmpty())
        lines.insert(lines.indexOf(lastErrorLine) + 1, QStringLiteral("Подробности ошибки: ") + f.lastError.trimmed());
    return lines.join(u'\n');
}

} // namespace lumora
