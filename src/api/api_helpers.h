#pragma once
// Small decoding helpers of the account records.
#include <QString>
#include <optional>

namespace lumora {

// "dd.MM" of an ISO-8601 date or date-time in the local time zone; "--.--"
// for none or a text that is not such a date.
QString shortDateFromIso(const std::optional<QString>& iso);

// "app 1234 abcd" -> "APP-1234-ABCD"; anything else trimmed and upper-cased.
QString normalizeAppCode(const QString& code);

} // namespace lumora
