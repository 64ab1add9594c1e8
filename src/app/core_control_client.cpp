/*
 * Asks the core's control API for its byte totals and for a delay probe, and turns a failed
 * exchange into an empty or false answer. Both coroutines send an authorized request through
 * sendHttpExchange and accept only a completed exchange with status 200; the totals are then
 * checked by totalsFromConnections, which does no network work itself.
 */
#include "app/core_control_client.h"
#include "api/http_exchange.h"
#include "platform/outside_json.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace lumora {

std::optional<TrafficTotals> totalsFromConnections(const QByteArray& body)
{
    const std::optional<nlohmann::ordered_json> doc = parseOutsideJson(std::string_view(body.constData(), size_t(body.size())));
    if (!doc || !doc->is_object())
        return std::nullopt;
    const auto up = doc->find("uploadTotal");
    const auto down = doc->find("downloadTotal");
    // Both totals must be JSON integers: 12.0 or "12" in either place gives no result at all.
    if (up == doc->end() || down == doc->end() || !up->is_number_integer() || !down->is_number_integer())
        return std::nullopt;
    const auto u = up->get<long long>();
    const auto d = down->get<long long>();
    // An unsigned count above the signed 64-bit maximum turns negative in the conversion above, so
    // this check drops it too.
    if (u < 0 || d < 0)
        return std::nullopt;
    return TrafficTotals{qint64(u), qint64(d)};
}

QCoro::Task<std::optional<TrafficTotals>> readCoreTotals(CoreControlApi api, std::chrono::milliseconds limit)
{
    HttpRequestSpec spec;
    spec.method = "GET";
    spec.url = api.url(QStringLiteral("/connections"));
    spec.addHeader("Authorization", api.authorization());
    spec.limit = limit;
    const HttpOutcome answer = co_await sendHttpExchange(spec);
    if (!answer.completed() || answer.status != 200)
        co_return std::nullopt;
    co_return totalsFromConnections(answer.body);
}

// A limit of 5000 ms sends timeout=5000 and bounds the exchange at 6000 ms; a limit of 60000 sends
// 32767 but still allows 61000.
QCoro::Task<bool> coreDelayProbe(CoreControlApi api, QString outboundTag, QString url, std::chrono::milliseconds limit)
{
    // The core reads the limit as a 16-bit signed number of milliseconds.
    const long long timeout = std::clamp<long long>(limit.count(), 1, 32767);
    HttpRequestSpec spec;
    spec.method = "GET";
    // Tag and URL are encoded separately so that a "/", "?" or "&" inside them cannot split the
    // path or query: the tag "a/b" goes out as "a%2Fb".
    spec.url = QUrl(api.url(QString()).toString() + QStringLiteral("/proxies/") +
                        QString::fromLatin1(QUrl::toPercentEncoding(outboundTag)) + QStringLiteral("/delay?url=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(url)) + QStringLiteral("&timeout=") +
                        QString::number(timeout),
                    QUrl::StrictMode);
    spec.addHeader("Authorization", api.authorization());
    // The core answers once its own limit passed; a little more for the answer itself.
    spec.limit = limit + std::chrono::milliseconds(1000);
    const HttpOutcome answer = co_await sendHttpExchange(spec);
    co_return answer.completed() && answer.status == 200;
}

} // namespace lumora
