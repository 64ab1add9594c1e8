#pragma once
// The account's access state as the service reports it.
#include "platform/json_values.h"
#include <QString>
#include <optional>

namespace lumora {

struct AppProfile {
    bool accessActive = false;
    bool trialUsed = false;
    bool hasVpnConfig = false;
    bool appCodeLinked = false;
    // End of access as ISO-8601 text.
    std::optional<QString> subscriptionUntil;

    // Lenient reading of the answer's "profile" object; fails with
    // ApiAnswerFormatError only for a "subscription_until" that is neither a
    // string nor null.
    static AppProfile fromJson(const Json& json);

    friend bool operator==(const AppProfile&, const AppProfile&) = default;
};

} // namespace lumora
