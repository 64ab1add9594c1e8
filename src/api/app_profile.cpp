/*
 * Reduces a JSON profile to a few access flags and an optional end date, combining several members
 * where one alone does not decide.
 */
#include "api/app_profile.h"

#include "api/api_answer_error.h"
#include "api/api_texts.h"

namespace lumora {

AppProfile AppProfile::fromJson(const Json& json)
{
    const QString status = memberText(json, "status");
    const qint64 daysLeft = json.contains("days_left") ? asInt(json.at("days_left"), 0) : 0;
    const QString telegramUserId = memberText(json, "telegram_user_id").trimmed();

    AppProfile profile;
    // Either sign is enough: days left above zero grant access whatever the status says.
    profile.accessActive = status == QLatin1String("active") || daysLeft > 0;

    if (json.contains("trial_used")) {
        const Json& trial = json.at("trial_used");
        // Accepts a boolean true or a value that asInt reads as 1.
        profile.trialUsed = (trial.is_boolean() && trial.get<bool>()) || asInt(trial, 0) == 1;
    }

    const auto vpnConfig = json.find("has_vpn_config");
    profile.hasVpnConfig = vpnConfig != json.end() && vpnConfig->is_boolean() && vpnConfig->get<bool>();

    // An id of "0" counts as no link; a non-blank linked_at can still set the flag.
    profile.appCodeLinked = (!telegramUserId.isEmpty() && telegramUserId != QLatin1String("0"))
        || !memberText(json, "linked_at").trimmed().isEmpty();

    if (const Json* until = presentMember(json, "subscription_until")) {
        if (!until->is_string())
            throw ApiAnswerFormatError(api_texts::badSubscriptionUntil());
        profile.subscriptionUntil = fromStd(until->get<std::string>());
    }
    return profile;
}

} // namespace lumora
