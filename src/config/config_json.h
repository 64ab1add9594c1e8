#pragma once
// The JSON value of configuration documents and the one reader and writer that
// keep what the candidate texts need: member order, and every number written
// exactly as the source wrote it.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

using Json = nlohmann::ordered_json;

// Deeper documents are refused as invalid: copying and writing are recursive.
inline constexpr int kMaxConfigJsonDepth = 256;

// Parses one JSON text. Fractions and exponents are kept as their source text
// (see isRawNumber); nullopt for malformed text or nesting deeper than the limit.
std::optional<Json> parseConfigJson(std::string_view text);
std::optional<Json> parseConfigJson(const QString& text);
inline std::optional<Json> parseConfigJson(const char* text) { return parseConfigJson(std::string_view(text)); }
inline std::optional<Json> parseConfigJson(const std::string& text) { return parseConfigJson(std::string_view(text)); }

// Two-space indentation, ": " after names, {} and [] when empty, non-ASCII
// unescaped, numbers as written.
std::string writeConfigJson(const Json& value);

// A number kept as its source text, and its constructor.
bool isRawNumber(const Json& value);
Json rawNumber(std::string_view text);

// Any JSON number, also a raw one, as a double.
std::optional<double> jsonNumber(const Json& value);

// The text form of a member: empty for absent or null, else the value as text.
std::string textFormOf(const Json* value);
std::string memberTextForm(const Json& object, std::string_view name);

// The member of an object, or null when the value is not an object or lacks it.
const Json* findMember(const Json& object, std::string_view name);
Json* findMember(Json& object, std::string_view name);

// True when the member is a string equal to text.
bool memberEquals(const Json& object, std::string_view name, std::string_view text);

} // namespace lumora
