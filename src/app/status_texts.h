#pragma once
// Texts the status panel and diagnostics show, as functions of the fields.
#include "app/home_fields.h"

#include <QString>
#include <exception>

namespace lumora {

QString statusTitle(const HomeFields& f);
QString statusSubtitle(const HomeFields& f);
// The short text of a failure text (the rules applied to lastError).
QString diagnosticLastError(const QString& lastError);
inline QString diagnosticLastError(const HomeFields& f) { return diagnosticLastError(f.lastError); }
// The same rules applied to a failure's text form.
QString friendlyError(const std::exception& error);
QString friendlyError(std::exception_ptr error);
// "нет данных", or every stage's report line, oldest first.
QString connectionTimingsText(const HomeFields& f);

} // namespace lumora
