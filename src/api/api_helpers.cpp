/*
 * Formats two account values for display: a date as day and month, and a code in grouped form. For
 * dates, parseIsoDateTime matches the pattern, range-checks the parts and reports failure as an
 * empty optional, which shortDateFromIso turns into kNoDate.
 */
#include "api/api_helpers.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace lumora {

namespace {

const QString kNoDate = QStringLiteral("--.--");

// Date, then optionally a time after "T" or a space, with optional minutes,
// seconds, fraction and zone (Z or a numeric offset).
const QRegularExpression& isoPattern()
{
    // parseIsoDateTime relies on the group numbers: 1 to 3 date, 4 to 7 time and fraction, 8 whole
    // zone, 9 sign, 10 and 11 offset. A new capturing group would shift them.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?[0-9]{4,6})-?([0-9][0-9])-?([0-9][0-9]))"
        R"((?:[T ]([0-9][0-9])(?::?([0-9][0-9])(?::?([0-9][0-9])(?:[.,]([0-9]+))?)?)?)"
        R"(( ?[zZ]| ?([+-])([0-9][0-9])(?::?([0-9][0-9]))?)?)?$)"));
    return pattern;
}

std::optional<QDateTime> parseIsoDateTime(const QString& text)
{
    const QRegularExpressionMatch m = isoPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (m.hasCaptured(4)) {
        hour = m.captured(4).toInt();
        minute = m.hasCaptured(5) ? m.captured(5).toInt() : 0;
        second = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
        // Cut, not rounded, to three digits: .5 gives 500 and .123456 gives 123.
        if (m.hasCaptured(7))
            msec = m.captured(7).left(3).leftJustified(3, u'0').toInt();
    }
    const QTime time(hour, minute, second, msec);
    if (!time.isValid())
        return std::nullopt;

    if (!m.hasCaptured(8))
        return QDateTime(date, time, Qt::LocalTime);
    // A zone without a sign can only be Z, so the time is UTC.
    if (!m.hasCaptured(9))
        return QDateTime(date, time, Qt::UTC);
    const int offsetHours = m.captured(10).toInt();
    const int offsetMinutes = m.hasCaptured(11) ? m.captured(11).toInt() : 0;
    if (offsetMinutes > 59)
        return std::nullopt;
    // In seconds: +05:30 gives (5 * 60 + 30) * 60 = 19800.
    int offset = (offsetHours * 60 + offsetMinutes) * 60;
    if (m.captured(9) == QLatin1String("-"))
        offset = -offset;
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

} // namespace

QString shortDateFromIso(const std::optional<QString>& iso)
{
    if (!iso)
        return kNoDate;
    const std::optional<QDateTime> parsed = parseIsoDateTime(*iso);
    if (!parsed || !parsed->isValid())
        return kNoDate;
    // The conversion can change the day: 2024-01-31T23:30:00Z shows as 01.02 in a zone three hours
    // ahead of UTC.
    return parsed->toLocalTime().toString(QStringLiteral("dd.MM"));
}

QString normalizeAppCode(const QString& code)
{
    static const QRegularExpression notAlphanumeric(QStringLiteral("[^A-Za-z0-9]"));
    const QString compact = QString(code).remove(notAlphanumeric).toUpper();
    if (compact.size() == 11 && compact.startsWith(QLatin1String("APP")))
        return QStringLiteral("APP-") + compact.mid(3, 4) + u'-' + compact.mid(7, 4);
    // Works on the original text, so separators inside an unrecognized code survive: "a-b" becomes
    // "A-B".
    return code.trimmed().toUpper();
}

} // namespace lumora
