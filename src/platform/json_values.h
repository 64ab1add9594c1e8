#pragma once
// Lenient readers of JSON values that come from outside: the text form of a
// member and the tolerant integer reading shared by the service records.
#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>

namespace lumora {

using Json = nlohmann::ordered_json;

// Empty for null; a string unchanged; numbers and booleans as written in JSON;
// arrays and objects as compact JSON.
QString textForm(const Json& value);

// Text form of member `key` of an object; empty when absent, null or when
// `object` is not an object.
QString memberText(const Json& object, const char* key);

// A member of an object that is present and not null, or nullptr.
const Json* presentMember(const Json& object, const char* key);

// A decimal integer with optional sign, white space allowed around it.
std::optional<qint64> parseDecimalInteger(const QString& text);

// An integer unchanged; another number rounded half away from zero (clamped to
// the 64-bit range); anything else through its text form as a decimal integer;
// `fallback` when that fails.
qint64 asInt(const Json& value, qint64 fallback = 0);

// QString <-> UTF-8 std::string for the JSON library.
inline std::string toStd(const QString& text) { return text.toStdString(); }
inline QString fromStd(const std::string& text) { return QString::fromStdString(text); }

} // namespace lumora
