#pragma once
// Texts the status panel and diagnostics show, as functions of the fields.
#include "app/home_fields.h"

#include <QString>
#include <exception>

namespace lumora {

QString statusTitle(const HomeFields& f);
QString statusSubtitle(const HomeFields& f);
// A byte count as the panel shows it: "850 Б", "85 КБ", "1,2 МБ", "3,4 ГБ"
// (one decimal below ten, decimal comma, a no-break space before the unit).
QString byteCountText(qint64 bytes);
// While connected with counters: the speed down and up, then this connection's
// totals on a line of their own; "" otherwise. Each quantity stays whole when
// the text wraps.
QString trafficText(const HomeFields& f);
// While a lost tunnel is brought back: the round, counted from 1.
QString reconnectingSubtitle(int round);
// The short text of a failure text (the rules applied to lastError).
QString diagnosticLastError(const QString& lastError);
inline QString diagnosticLastError(const HomeFields& f) { return diagnosticLastError(f.lastError); }
// For the text form of one of our technical failures (process start, time-out,
// file write), alone or after a server tag: a short Russian sentence saying what
// to do; "" for any other text.
QString technicalFailureAdvice(const QString& text);
// The same rules applied to a failure's text form.
QString friendlyError(const std::exception& error);
QString friendlyError(std::exception_ptr error);
// "нет данных", or every stage's report line, oldest first.
QString connectionTimingsText(const HomeFields& f);

} // namespace lumora
