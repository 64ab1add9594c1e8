#pragma once
// Pure readers of the endpoint answers and the device-statistics time stamp.
#include "api/app_profile.h"
#include "api/tariff_plan.h"
#include "platform/json_values.h"
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace lumora {

// "tariffs" decoded; the built-in list when it is not an array or nothing usable remains.
QList<TariffPlan> tariffsFromAnswer(const Json& answer);

// The first deciding member among the configuration members: a non-blank
// string trimmed, or a non-empty object as compact JSON; empty when none decides.
QString vpnConfigValueFromAnswer(const Json& answer);

// "profile" decoded; ApiAnswerFormatError when it is absent or not an object.
AppProfile requiredProfileFromAnswer(const Json& answer);

// "profile" decoded when it is an object, none otherwise.
std::optional<AppProfile> optionalProfileFromAnswer(const Json& answer);

// "payment"."confirmation_url" trimmed; ApiAnswerFormatError when "payment" is not an object.
QString paymentUrlFromAnswer(const Json& answer);

// UTC ISO-8601 with milliseconds, plus microseconds only when they are not zero.
QString deviceStatsTimestamp(std::chrono::system_clock::time_point now);

} // namespace lumora
