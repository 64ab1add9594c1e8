#pragma once
// Reading JSON that comes from outside (service answers, configuration texts).
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace lumora {

// Deeper JSON from outside is refused as malformed: writing and copying a value
// recurse once per level, and a deep enough one overflows the stack.
inline constexpr int kMaxOutsideJsonDepth = 256;

// One JSON text; none when it is malformed or nested deeper than kMaxOutsideJsonDepth.
std::optional<nlohmann::ordered_json> parseOutsideJson(std::string_view text);

} // namespace lumora
