// Subscription links, the update manifest and the payment page of the sandbox.
#include "sandbox_service.h"

namespace lumora::sandbox {

// A configured link base takes precedence over the service's own base URL, so subscription links
// can point at a different address than the API.
QString SandboxService::subscriptionUrl(const Account& account) const
{
    return (m_linkBase.isEmpty() ? m_baseUrl : m_linkBase) + QStringLiteral("/sub/") + account.subscriptionId;
}

// Serves the update manifest, subscription documents and payment pages. Returns nullopt for other
// paths, so the caller can tell "not mine" from a 404 given here.
std::optional<HttpResponse> SandboxService::handleContent(const HttpRequest& request)
{
    const QString& path = request.path;

    if (path == QLatin1String("/app/LumoraVPN-Windows-version.json")) {
        if (request.method != "GET")
            return errorResponse(405, QStringLiteral("Метод не поддерживается"));
        if (m_settings.manifest.is_null())
            return errorResponse(404, QStringLiteral("Не найдено"));
        return jsonResponse(200, m_settings.manifest);
    }

    if (path.startsWith(QLatin1String("/sub/"))) {
        if (request.method != "GET")
            return errorResponse(405, QStringLiteral("Метод не поддерживается"));
        const QString id = path.mid(5);
        // Links made through the control route are looked up first and are sent with their own
        // status, type and bytes.
        if (auto it = m_subscriptions.find(id); it != m_subscriptions.end()) {
            HttpResponse response = HttpResponse::text(it->status, it->contentType, it->body);
            return response;
        }
        // Accounts are keyed by token, so finding one by subscription id takes a scan. The
        // document is picked as in the "inline" config mode: the account's own, or the default
        // when that is null.
        for (const Account& account : m_accounts) {
            if (account.subscriptionId != id)
                continue;
            const Json& document = account.configDocument.is_null() ? m_settings.defaultSubscription
                                                                    : account.configDocument;
            return jsonResponse(200, document);
        }
        return errorResponse(404, QStringLiteral("Подписка не найдена"));
    }

    if (path.startsWith(QLatin1String("/pay/"))) {
        auto it = m_payments.find(path.mid(5));
        if (it == m_payments.end())
            return HttpResponse::text(404, "text/html; charset=utf-8",
                                      QStringLiteral("<!DOCTYPE html><html><body><h1>Платёж не найден</h1></body></html>").toUtf8());
        // The first visit starts the activation delay and reloads leave it alone. With a delay of
        // 3000 ms, a page opened at 12:00:00 and again at 12:00:02 still falls due at 12:00:03.
        if (!it->activatesAt.isValid())
            it->activatesAt = QDateTime::currentDateTimeUtc().addMSecs(m_settings.paymentActivationDelayMs);
        // The tariff id comes from settings that a test may fill with arbitrary text, so it is
        // escaped before it goes into the HTML.
        const QString page = QStringLiteral(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Оплата Lumora VPN</title></head>"
            "<body><h1>Оплата принята</h1><p>Тариф %1, %2 ₽. Доступ будет активирован в течение нескольких секунд.</p>"
            "</body></html>")
                                 .arg(it->tariffId.toHtmlEscaped())
                                 .arg(it->amount);
        return HttpResponse::text(200, "text/html; charset=utf-8", page.toUtf8());
    }
    return std::nullopt;
}

} // namespace lumora::sandbox
