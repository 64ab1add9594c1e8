/*
 * Reduces loosely typed JSON to text or a 64-bit integer. Member reads go through presentMember,
 * so an absent key, a null and a non-object all give empty text. asInt takes JSON numbers directly
 * and sends every other type through textForm and parseDecimalInteger.
 */
#include "platform/json_values.h"

#include <cmath>
#include <limits>

namespace lumora {

QString textForm(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::string:
        return fromStd(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
        return fromStd(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

const Json* presentMember(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString memberText(const Json& object, const char* key)
{
    const Json* member = presentMember(object, key);
    return member ? textForm(*member) : QString();
}

std::optional<qint64> parseDecimalInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    int start = (trimmed[0] == u'+' || trimmed[0] == u'-') ? 1 : 0;
    if (start == trimmed.size())
        return std::nullopt;
    // Digits only from here on, so "12.5", "1e3" and "+-4" give none.
    for (int i = start; i < trimmed.size(); ++i) {
        if (trimmed[i] < u'0' || trimmed[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // QString::toLongLong rejects a leading '+', so parse the digits and apply the sign.
    const qint64 magnitude = trimmed.mid(start).toLongLong(&ok);
    if (!ok) {
        // The one value whose magnitude does not fit.
        if (trimmed == QStringLiteral("-9223372036854775808"))
            return std::numeric_limits<qint64>::min();
        return std::nullopt;
    }
    return trimmed[0] == u'-' ? -magnitude : magnitude;
}

namespace {
qint64 roundAwayFromZero(double number)
{
    if (std::isnan(number))
        return 0;
    const double rounded = std::round(number);
    // As a double this literal is 2^63, one above the qint64 maximum, so equality must clamp too:
    // casting that value would be undefined.
    if (rounded >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (rounded <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(rounded);
}
} // namespace

qint64 asInt(const Json& value, qint64 fallback)
{
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<qint64>();
    if (value.is_number_unsigned()) {
        // Parsed non-negative integers are stored as unsigned: 5 stays 5, while
        // 18446744073709551615 clamps to 9223372036854775807.
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
            ? std::numeric_limits<qint64>::max()
            : static_cast<qint64>(u);
    }
    if (value.is_number_float())
        return roundAwayFromZero(value.get<double>());
    // The string " 42 " gives 42; null, true and arrays give the fallback.
    return parseDecimalInteger(textForm(value)).value_or(fallback);
}

} // namespace lumora
