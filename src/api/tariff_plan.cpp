/*
 * Builds plans from service JSON, filling gaps from other fields, and supplies a fixed list of
 * plans.
 */
#include "api/tariff_plan.h"

namespace lumora {

QString TariffPlan::priceLabel() const
{
    return QString::number(priceRub) + QStringLiteral(" \u20BD");
}

TariffPlan TariffPlan::fromJson(const Json& json)
{
    TariffPlan plan;
    plan.id = (presentMember(json, "id") ? memberText(json, "id") : memberText(json, "tariff_id")).trimmed();

    // An id of "30" without "days" gives 30 days; an id that is no number gives 0.
    const qint64 idAsDays = parseDecimalInteger(plan.id).value_or(0);
    plan.days = json.contains("days") ? asInt(json.at("days"), idAsDays) : idAsDays;

    // "price_rub" wins over "amount"; with neither, the price stays 0.
    if (const Json* price = presentMember(json, "price_rub"))
        plan.priceRub = asInt(*price, 0);
    else if (json.contains("amount"))
        plan.priceRub = asInt(json.at("amount"), 0);

    // Needs plan.days already set: 30 days without a title become "30 дней".
    plan.title = presentMember(json, "title") ? memberText(json, "title")
                                              : QString::number(plan.days) + QStringLiteral(" дней");
    plan.badge = memberText(json, "badge");
    return plan;
}

QList<TariffPlan> defaultTariffs()
{
    return {
        {QStringLiteral("7"), QStringLiteral("7 дней"), 7, 30, QStringLiteral("попробовать")},
        {QStringLiteral("30"), QStringLiteral("30 дней"), 30, 120, QStringLiteral("популярный")},
        {QStringLiteral("90"), QStringLiteral("90 дней"), 90, 310, QStringLiteral("выгодно")},
    };
}

} // namespace lumora
