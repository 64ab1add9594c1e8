#pragma once
// The only gateway to the service's HTTP API. Holds nothing but its base URL
// and limits, so every request stands alone and several may run at once.
#include "api/api_limits.h"
#include "api/app_profile.h"
#include "api/tariff_plan.h"
#include "platform/json_values.h"
#include "version/app_update_info.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QCoroTask>
#include <optional>

namespace lumora {

// The build-time base URL setting, trimmed; the default URL when it is empty.
QString resolveApiBaseUrl(const QString& setting);
// resolveApiBaseUrl of the compiled-in setting, computed once.
QString resolvedApiBaseUrl();
inline constexpr const char* kDefaultApiBaseUrl = "https://api.lumoravpn.com";

class LumoraApiClient {
public:
    explicit LumoraApiClient(QString baseUrl, ApiLimits limits = {});

    const QString& baseUrl() const { return m_baseUrl; }
    const ApiLimits& limits() const { return m_limits; }

    // baseUrl without its trailing slashes, followed by path.
    QUrl uri(const QString& path) const;

    // The shared request routine: headers, the bound on the whole exchange,
    // failure texts, charset decoding and the answer envelope.
    QCoro::Task<Json> request(QString method, QString path, QString token = {},
                              std::optional<Json> body = std::nullopt) const;

    QCoro::Task<Json> registerDevice(QString deviceId) const;
    QCoro::Task<std::optional<AppProfile>> updateDeviceId(QString token, QString deviceId) const;
    QCoro::Task<QList<TariffPlan>> fetchTariffs() const;
    QCoro::Task<AppProfile> fetchProfile(QString token) const;
    QCoro::Task<QString> fetchVpnConfig(QString token) const;
    QCoro::Task<QString> createPayment(QString token, QString tariffId) const;
    QCoro::Task<AppProfile> activateTrial(QString token) const;
    QCoro::Task<AppProfile> linkTelegramAccess(QString token, QString code) const;
    // Never fails; the answer is ignored.
    QCoro::Task<> sendDeviceStats(QString token, QString appVersion, QString deviceId, QString vpnStatus) const;

    // The update manifest; none for a status outside 2xx or a non-object body.
    // Fails on a time-out, a network failure or a body that is not JSON.
    QCoro::Task<std::optional<AppUpdateInfo>> fetchWindowsUpdateInfo() const;

private:
    QString m_baseUrl;
    ApiLimits m_limits;
};

} // namespace lumora
