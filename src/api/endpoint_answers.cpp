/*
 * Picks the part each endpoint needs out of an already decoded answer, and formats a time stamp.
 * The readers differ in how they treat missing data: some fall back to a default or an empty
 * result, others throw ApiAnswerFormatError.
 */
#include "api/endpoint_answers.h"

#include "api/api_answer_error.h"
#include "api/api_texts.h"

#include <QDateTime>

namespace lumora {

QList<TariffPlan> tariffsFromAnswer(const Json& answer)
{
    const auto tariffs = answer.find("tariffs");
    if (tariffs == answer.end() || !tariffs->is_array())
        return defaultTariffs();
    QList<TariffPlan> plans;
    for (const Json& element : *tariffs) {
        if (!element.is_object())
            continue;
        TariffPlan plan = TariffPlan::fromJson(element);
        // A plan without an id is dropped, and the rest of the list is kept.
        if (!plan.id.isEmpty())
            plans.append(std::move(plan));
    }
    return plans.isEmpty() ? defaultTariffs() : plans;
}

QString vpnConfigValueFromAnswer(const Json& answer)
{
    // The order is the priority: the first usable member wins, so moving a name changes which
    // value is returned.
    static const char* const kMembers[] = {"subscription_url", "subscription", "url", "link", "vpn_url",
                                           "vpn_link", "config", "xray_config", "vpn_config"};
    for (const char* key : kMembers) {
        const auto it = answer.find(key);
        if (it == answer.end())
            continue;
        // A blank string, an empty object or another type falls through to the next name: {"url":
        // " ", "config": {"a": 1}} yields {"a":1}.
        if (it->is_string()) {
            const QString value = fromStd(it->get<std::string>()).trimmed();
            if (!value.isEmpty())
                return value;
        } else if (it->is_object() && !it->empty()) {
            // With the default handler, dump() throws on invalid UTF-8; replace substitutes the
            // bad bytes instead.
            return fromStd(it->dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    }
    return {};
}

AppProfile requiredProfileFromAnswer(const Json& answer)
{
    const auto profile = answer.find("profile");
    if (profile == answer.end() || !profile->is_object())
        throw ApiAnswerFormatError(api_texts::answerWithoutProfile());
    return AppProfile::fromJson(*profile);
}

std::optional<AppProfile> optionalProfileFromAnswer(const Json& answer)
{
    const auto profile = answer.find("profile");
    if (profile == answer.end() || !profile->is_object())
        return std::nullopt;
    return AppProfile::fromJson(*profile);
}

QString paymentUrlFromAnswer(const Json& answer)
{
    const auto payment = answer.find("payment");
    if (payment == answer.end() || !payment->is_object())
        throw ApiAnswerFormatError(api_texts::answerWithoutPayment());
    return memberText(*payment, "confirmation_url").trimmed();
}

QString deviceStatsTimestamp(std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(now.time_since_epoch());
    // duration_cast truncates toward zero, so before 1970 the remainder is negative. One
    // microsecond before the epoch gives 0 ms and -1 µs, which the correction turns into -1 ms and
    // 999 µs, printed as 1969-12-31T23:59:59.999999Z.
    auto msecs = duration_cast<milliseconds>(sinceEpoch);
    auto micros = sinceEpoch - duration_cast<microseconds>(msecs);
    if (micros.count() < 0) { // before 1970: keep the sub-millisecond part positive
        msecs -= milliseconds(1);
        micros += microseconds(1000);
    }
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(msecs.count(), Qt::UTC);
    QString text = utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits because it continues the fraction: 120 ms and 7 µs must read .120007,
    // not .1207.
    if (micros.count() != 0)
        text += QStringLiteral("%1").arg(micros.count(), 3, 10, QLatin1Char('0'));
    return text + u'Z';
}

} // namespace lumora
