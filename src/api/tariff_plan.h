#pragma once
// A purchasable plan and the built-in list.
#include "platform/json_values.h"
#include <QList>
#include <QString>

namespace lumora {

struct TariffPlan {
    QString id;
    QString title;
    qint64 days = 0;
    qint64 priceRub = 0;
    QString badge;

    // "30 ₽"
    QString priceLabel() const;
    static TariffPlan fromJson(const Json& json);

    friend bool operator==(const TariffPlan&, const TariffPlan&) = default;
};

QList<TariffPlan> defaultTariffs();

} // namespace lumora
