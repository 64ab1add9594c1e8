#include "platform/outside_json.h"

namespace lumora {

std::optional<nlohmann::ordered_json> parseOutsideJson(std::string_view text)
{
    using Json = nlohmann::ordered_json;
    // The parser itself does not recurse; once past the limit every value is
    // dropped as it arrives, so nothing deep is ever built.
    bool tooDeep = false;
    const auto limitDepth = [&tooDeep](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxOutsideJsonDepth)
            tooDeep = true;
        return !tooDeep;
    };
    Json value = Json::parse(text.begin(), text.end(), limitDepth, false);
    if (tooDeep || value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace lumora
