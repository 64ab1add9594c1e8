/*
 * Turns the home fields and failure texts into the Russian wording shown to the user, keeping no
 * state between calls. Title and subtitle test the connection flags in the same order, so the two
 * lines describe the same state. Failures go through diagnosticLastError, which tries fragment
 * rules first, then technicalFailureAdvice, then removes a leading label; friendlyError feeds it
 * the text form of an exception.
 */
#include "app/status_texts.h"
#include "logging/safe_log_sanitizer.h"
#include "platform/failure.h"

#include <QStringList>

namespace lumora {

// Divides by 1024 until the value fits its unit: 1300000 becomes 1269.5, then about 1.24, and is
// shown as "1,2 МБ".
QString byteCountText(qint64 bytes)
{
    static const char16_t* const units[] = {u"Б", u"КБ", u"МБ", u"ГБ", u"ТБ"};
    const QChar nbsp(0x00A0);
    // Negative counts are shown as 0.
    if (bytes < 1024)
        return QString::number(qMax<qint64>(0, bytes)) + nbsp + QString::fromUtf16(units[0]);
    double value = double(bytes);
    int unit = 0;
    // Index 4 is the last unit, so larger values stay in ТБ instead of running past the array.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    // 9.96 would read "10,0": above that the whole number, rounded.
    QString number = value < 9.95 ? QString::number(value, 'f', 1) : QString::number(qRound64(value));
    // QString::number writes a dot whatever the locale; whole numbers contain none and pass
    // unchanged.
    number.replace(u'.', u',');
    return number + nbsp + QString::fromUtf16(units[unit]);
}

QString trafficText(const HomeFields& f)
{
    if (!f.connected || !f.trafficKnown)
        return QString();
    const QChar nbsp(0x00A0);
    const QString perSecond = QStringLiteral("/с");
    const QString down = QStringLiteral("↓") + nbsp;
    const QString up = QStringLiteral("↑") + nbsp;
    // These are ordinary spaces, so a line may wrap around the dot but not between an arrow, its
    // number and its unit.
    const QString dot = QStringLiteral(" · ");
    return down + byteCountText(f.downRate) + perSecond + dot + up + byteCountText(f.upRate) + perSecond +
           QStringLiteral("\nвсего ") + down + byteCountText(f.downTotal) + dot + up + byteCountText(f.upTotal);
}

QString reconnectingSubtitle(int round)
{
    return home_texts::reconnectAttemptPrefix + QString::number(qMax(1, round));
}

// The order decides when several flags are set: connected hides a leftover error, and an error
// hides active access.
QString statusTitle(const HomeFields& f)
{
    if (f.connected)
        return QStringLiteral("VPN подключён");
    // Must precede the plain connecting test, which would otherwise catch reconnects too.
    if (f.connecting && f.reconnecting)
        return home_texts::reconnectingTitle;
    if (f.connecting)
        return QStringLiteral("Подключаем");
    if (f.vpnStatus == status::error)
        return QStringLiteral("Ошибка подключения");
    if (f.accessActive)
        return QStringLiteral("Доступ активен");
    return QStringLiteral("Доступ не активен");
}

QString statusSubtitle(const HomeFields& f)
{
    if (f.connected && f.trafficVerified)
        return QStringLiteral("Подключение проверено: ") + f.connectionDuration;
    if (f.connected)
        return QStringLiteral("Подключение работает: ") + f.connectionDuration;
    // Without a network the round number gives way to the no-internet text.
    if (f.connecting && f.reconnecting)
        return f.waitingForNetwork ? home_texts::noInternet : reconnectingSubtitle(f.reconnectRound);
    if (f.connecting)
        return f.connectionStageText;
    if (f.vpnStatus == status::error)
        return diagnosticLastError(f.lastError);
    if (f.accessActive)
        return QStringLiteral("Нажмите Подключить");
    return QStringLiteral("Активируйте 3 дня бесплатно, выберите тариф или введите код, если доступ уже куплен в Telegram.");
}

namespace {

// One leading label of 1 to 40 non-colon characters, its colon and the spaces after
// it; -1 when the text has none.
qsizetype afterLeadingLabel(const QString& t)
{
    const qsizetype colon = t.indexOf(u':');
    // The colon's index equals the label's length, so this covers a missing colon (-1), an empty
    // label (0) and one over 40 characters.
    if (colon < 1 || colon > 40)
        return -1;
    qsizetype k = colon + 1;
    while (k < t.size() && isEcmaSpace(t[k].unicode()))
        ++k;
    return k;
}

} // namespace

// Skips at most one tag: in "NL-1: TimeoutException: x" the remainder starts at index 6 and
// matches the second label.
QString technicalFailureAdvice(const QString& text)
{
    // Our failures whose text form names a class, a path or an errno: the user
    // reads what to do, the log and the report keep the text form.
    struct Advice { const char16_t* label; const char16_t* sentence; };
    static const Advice advices[] = {
        {u"ProcessException: ", u"не удалось запустить системную программу Windows, перезагрузите компьютер и попробуйте снова"},
        {u"TimeoutException: ", u"Windows не ответила вовремя, попробуйте ещё раз через минуту"},
        {u"FileSystemException: ", u"не удалось записать файл на диск, проверьте свободное место и перезапустите Lumora VPN"},
    };
    const QString t = text.trimmed();
    const qsizetype rest = afterLeadingLabel(t);
    for (const Advice& advice : advices) {
        const QStringView label(advice.label);
        // The label opens the text, or follows a server tag put in front of it.
        if (t.startsWith(label) || (rest > 0 && QStringView(t).mid(rest).startsWith(label)))
            return QString::fromUtf16(advice.sentence);
    }
    return {};
}

QString diagnosticLastError(const QString& lastError)
{
    const QString t = lastError.trimmed();
    // The placeholder for no error is returned as is, before any rule could treat it as a failure.
    if (t.isEmpty() || t == home_texts::none)
        return home_texts::none;
    struct Rule { const char16_t* fragment; const char16_t* result; };
    // The first matching fragment wins, so specific ones come before general ones: "sing-box уже
    // запущен" must stay above "sing-box", or a running client would be reported as one that
    // failed to start. A null result keeps the whole trimmed text.
    static const Rule rules[] = {
        {u"sing-box уже запущен", u"другой VPN уже запущен"},
        {u"Другой VPN уже подключён", nullptr},
        {u"администратора", u"запустите Lumora VPN от имени администратора"},
        {u"внешний IP", u"VPN не изменил внешний IP"},
        {u"Telegram", u"Telegram не отвечает"},
        {u"YouTube", u"YouTube не отвечает"},
        {u"Wildberries", u"российские сайты не отвечают"},
        {u"конфиг", u"VPN-конфигурация недоступна"},
        {u"config", u"VPN-конфигурация недоступна"},
        {u"sing-box", u"VPN-клиент не запустился"},
    };
    for (const Rule& rule : rules) {
        if (t.contains(QStringView(rule.fragment), Qt::CaseSensitive))
            return rule.result ? QString::fromUtf16(rule.result) : t;
    }
    // Runs before the label is stripped, because it recognises failures by that label.
    if (QString advice = technicalFailureAdvice(t); !advice.isEmpty())
        return advice;
    // "NL-1: timeout" becomes "timeout"; a bare "NL-1:" leaves nothing and gets the generic text.
    const qsizetype k = afterLeadingLabel(t);
    const QString rest = k < 0 ? t : t.mid(k);
    return rest.isEmpty() ? QStringLiteral("ошибка подключения") : rest;
}

QString friendlyError(const std::exception& error) { return diagnosticLastError(failureText(error)); }

QString friendlyError(std::exception_ptr error) { return diagnosticLastError(failureText(error)); }

QString connectionTimingsText(const HomeFields& f)
{
    if (f.stageTimings.isEmpty())
        return QStringLiteral("нет данных");
    QStringList lines;
    for (const ConnectionStageTiming& timing : f.stageTimings)
        lines << timing.reportLine();
    return lines.join(u'\n');
}

} // namespace lumora
