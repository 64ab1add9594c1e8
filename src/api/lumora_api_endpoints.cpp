// The endpoint methods of LumoraApiClient: thin calls of the shared request routine.
#include "api/lumora_api_client.h"

#include "api/endpoint_answers.h"
#include "api/api_helpers.h"

namespace lumora {

namespace {
const QString kPost = QStringLiteral("POST");
const QString kGet = QStringLiteral("GET");
const std::string kPlatform = "windows";
} // namespace

// Sent without a token, so request adds no Authorization header. The decoded answer goes back
// unconverted, and the device id is sent as given, without the trimming updateDeviceId does.
QCoro::Task<Json> LumoraApiClient::registerDevice(QString deviceId) const
{
    Json body = Json::object();
    body["device_id"] = toStd(deviceId);
    body["platform"] = kPlatform;
    co_return co_await request(kPost, QStringLiteral("/api/app/register-device"), {}, std::move(body));
}

QCoro::Task<std::optional<AppProfile>> LumoraApiClient::updateDeviceId(QString token, QString deviceId) const
{
    // An id of blanks alone ends the call with no value and no request; " abc " is sent as "abc".
    const QString id = deviceId.trimmed();
    if (id.isEmpty())
        co_return std::nullopt;
    Json body = Json::object();
    body["device_id"] = toStd(id);
    body["platform"] = kPlatform;
    const Json answer = co_await request(kPost, QStringLiteral("/api/app/device"), token, std::move(body));
    co_return optionalProfileFromAnswer(answer);
}

QCoro::Task<QList<TariffPlan>> LumoraApiClient::fetchTariffs() const
{
    // Neither token nor body is passed, so the plans can be fetched before the device has a token.
    const Json answer = co_await request(kGet, QStringLiteral("/api/app/tariffs"));
    co_return tariffsFromAnswer(answer);
}

// The result is a plain AppProfile, so there is no empty result to handle as with updateDeviceId.
// Exceptions from request pass through to the awaiting caller.
QCoro::Task<AppProfile> LumoraApiClient::fetchProfile(QString token) const
{
    const Json answer = co_await request(kGet, QStringLiteral("/api/app/profile"), token);
    co_return requiredProfileFromAnswer(answer);
}

QCoro::Task<QString> LumoraApiClient::fetchVpnConfig(QString token) const
{
    const Json answer = co_await request(kGet, QStringLiteral("/api/app/vpn/config"), token);
    co_return vpnConfigValueFromAnswer(answer);
}

QCoro::Task<QString> LumoraApiClient::createPayment(QString token, QString tariffId) const
{
    Json body = Json::object();
    // The plan's id is sent, not its days or price, so it has to be the id the service knows the
    // plan by.
    body["tariff_id"] = toStd(tariffId);
    body["platform"] = kPlatform;
    const Json answer = co_await request(kPost, QStringLiteral("/api/app/payment/create"), token, std::move(body));
    co_return paymentUrlFromAnswer(answer);
}

QCoro::Task<AppProfile> LumoraApiClient::activateTrial(QString token) const
{
    // With no body given, request posts "{}" labelled as plain text.
    const Json answer = co_await request(kPost, QStringLiteral("/api/app/trial"), token);
    co_return requiredProfileFromAnswer(answer);
}

QCoro::Task<AppProfile> LumoraApiClient::linkTelegramAccess(QString token, QString code) const
{
    Json body = Json::object();
    // The code is normalized here, so callers can pass it as the user typed it.
    body["code"] = toStd(normalizeAppCode(code));
    const Json answer = co_await request(kPost, QStringLiteral("/api/app/link-telegram"), token, std::move(body));
    co_return requiredProfileFromAnswer(answer);
}

// All four parameters are QString, so arguments in the wrong order still compile; note that
// appVersion comes before deviceId.
QCoro::Task<> LumoraApiClient::sendDeviceStats(QString token, QString appVersion, QString deviceId,
                                               QString vpnStatus) const
{
    // The try block also covers building the body. The await has to stay inside it, since a
    // failure of request is rethrown at that point.
    try {
        Json body = Json::object();
        body["platform"] = kPlatform;
        body["device_id"] = toStd(deviceId);
        body["vpn_status"] = toStd(vpnStatus);
        body["app_version"] = toStd(appVersion);
        // Taken before sending, so it marks the time of the call, not of its arrival.
        body["timestamp"] = toStd(deviceStatsTimestamp(std::chrono::system_clock::now()));
        co_await request(kPost, QStringLiteral("/api/app/device-stats"), token, std::move(body));
    } catch (...) {
        // Statistics are best effort: every failure is swallowed.
    }
}

} // namespace lumora
