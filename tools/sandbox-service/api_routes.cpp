// The /api/app/... endpoints of the sandbox service.
#include "sandbox_service.h"

#include <QRegularExpression>
#include <cmath>

namespace lumora::sandbox {

namespace {
const QString kApi = QStringLiteral("/api/app/");

// A missing member and one of another type both come back as an empty string, so callers cover
// both cases with a single isEmpty() check.
QString stringMember(const Json& body, const char* key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}
} // namespace

// Days are added to the end of access that is still running, otherwise to now, so paid time is not
// lost and expired time is not refilled. With access until 10 June, adding 30 days on 5 June gives
// 10 July; on 15 June it gives 15 July.
void SandboxService::extendAccess(Account& account, qint64 days, const QDateTime& now)
{
    const QDateTime from = account.accessUntil.isValid() && account.accessUntil > now ? account.accessUntil : now;
    account.accessUntil = from.addDays(days);
}

// Credits payments whose activation delay has run out. A payment has no valid activatesAt until
// its /pay/ page is opened, so an unopened order is skipped. The new days are counted when this
// runs, not from activatesAt.
void SandboxService::applyDuePayments()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (Payment& payment : m_payments) {
        if (payment.applied || !payment.activatesAt.isValid() || payment.activatesAt > now)
            continue;
        // Set before the account lookup, so a payment is credited at most once, and one whose
        // token has no account is used up as well.
        payment.applied = true;
        if (auto it = m_accounts.find(payment.token); it != m_accounts.end()) {
            extendAccess(*it, payment.days, now);
            // An account in "empty" mode would still get no config after paying, so it returns to
            // "auto", which follows the access date just extended.
            if (it->configMode == QLatin1String("empty"))
                it->configMode = QStringLiteral("auto");
        }
    }
}

// In "auto" mode the answer depends on the access date at the moment of the call. The other modes
// are forced by a test, so they count as available even without access, except "empty".
bool SandboxService::configAvailable(const Account& account) const
{
    if (account.configMode == QLatin1String("auto"))
        return account.accessUntil.isValid() && account.accessUntil > QDateTime::currentDateTimeUtc();
    return account.configMode != QLatin1String("empty");
}

Json SandboxService::profileJson(const Account& account) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool active = account.accessUntil.isValid() && account.accessUntil > now;
    // Rounded up, so a started day counts in full: 90000 seconds left is 1.04 days and is reported
    // as 2, and one remaining second is reported as 1.
    const qint64 daysLeft = active ? static_cast<qint64>(std::ceil(now.secsTo(account.accessUntil) / 86400.0)) : 0;

    Json profile = Json::object();
    profile["status"] = active ? "active" : "inactive";
    profile["days_left"] = daysLeft;
    profile["subscription_until"] = account.accessUntil.isValid() ? Json(toStd(isoUtc(account.accessUntil))) : Json();
    profile["trial_used"] = account.trialUsed;
    profile["telegram_user_id"] = account.telegramUserId ? Json(*account.telegramUserId) : Json();
    profile["linked_at"] = account.linkedAt.isValid() ? Json(toStd(isoUtc(account.linkedAt))) : Json();
    profile["has_vpn_config"] = configAvailable(account);
    // Copied in last, so a test can replace a computed member or add a new one. The override
    // changes this answer but not the account's real access.
    for (const auto& [key, value] : account.profileOverride.items())
        profile[key] = value;
    return profile;
}

// Finds the account by the bearer token, or returns nullptr when the header is missing, has
// another scheme or carries an unknown token. The pointer refers to the entry inside m_accounts,
// so changes made through it are kept.
Account* SandboxService::authorised(const HttpRequest& request)
{
    const QByteArray header = request.header("Authorization").value_or(QByteArray());
    if (!header.startsWith("Bearer "))
        return nullptr;
    // 7 is the length of "Bearer " with its space.
    const QString token = QString::fromUtf8(header.mid(7)).trimmed();
    auto it = m_accounts.find(token);
    return it == m_accounts.end() ? nullptr : &*it;
}

Account& SandboxService::createAccount(const QString& deviceId)
{
    Account account;
    account.token = newId(24);
    account.deviceId = deviceId;
    account.subscriptionId = newId(12);
    // Returns the stored entry, not the local copy, because callers go on to use the account that
    // later requests will find.
    return *m_accounts.insert(account.token, account);
}

// Builds the answer for the account's config mode. "empty" matches no branch, so the client gets a
// success with "ok" and no config, which differs from the 403 that "auto" gives without access.
HttpResponse SandboxService::vpnConfigAnswer(const Account& account) const
{
    Json answer = Json::object();
    answer["ok"] = true;
    const QString& mode = account.configMode;
    if (mode == QLatin1String("auto")) {
        if (!configAvailable(account))
            return errorResponse(403, QStringLiteral("Доступ не активен"));
        answer["subscription_url"] = toStd(subscriptionUrl(account));
    } else if (mode == QLatin1String("subscription")) {
        answer["subscription_url"] = toStd(subscriptionUrl(account));
    } else if (mode == QLatin1String("inline")) {
        // A null document stands for the sandbox's default one, looked up at each call, so a later
        // settings change shows up here.
        answer["config"] = account.configDocument.is_null() ? m_settings.defaultSubscription : account.configDocument;
    } else if (mode == QLatin1String("custom")) {
        answer[toStd(account.customMember)] = account.customValue;
    }
    return jsonResponse(200, answer);
}

// Answers a request under the API prefix; nullopt means the path belongs to something else. Checks
// run in a fixed order: unknown endpoint 404, wrong method 405, bad body 400, missing account 401.
// A malformed body is therefore reported as 400 even when the token is wrong too.
std::optional<HttpResponse> SandboxService::handleApi(const HttpRequest& request)
{
    if (!request.path.startsWith(kApi))
        return std::nullopt;
    const QString endpoint = request.path.mid(kApi.size());
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";

    // One table row per endpoint. When post is false the endpoint accepts GET alone, and auth
    // makes the token check run before the branch, which is why those branches may dereference
    // account.
    struct Route {
        const char* name;
        bool post;
        bool auth;
    };
    static const Route kRoutes[] = {
        {"register-device", true, false}, {"device", true, true},   {"tariffs", false, false},
        {"profile", false, true},         {"vpn/config", false, true}, {"payment/create", true, true},
        {"trial", true, true},            {"link-telegram", true, true}, {"device-stats", true, true},
    };
    const Route* route = nullptr;
    for (const Route& candidate : kRoutes)
        if (endpoint == QLatin1String(candidate.name))
            route = &candidate;
    if (!route)
        return errorResponse(404, QStringLiteral("Неизвестный метод API"));
    if ((route->post && !post) || (!route->post && !get))
        return errorResponse(405, QStringLiteral("Метод не поддерживается"));

    std::optional<Json> body = Json::object();
    if (post) {
        body = jsonObjectBody(request);
        if (!body)
            return errorResponse(400, QStringLiteral("Некорректный JSON"));
    }
    Account* account = nullptr;
    if (route->auth) {
        account = authorised(request);
        if (!account)
            return errorResponse(401, QStringLiteral("Требуется авторизация"));
    }

    Json answer = Json::object();
    answer["ok"] = true;
    const QDateTime now = QDateTime::currentDateTimeUtc();

    if (endpoint == QLatin1String("register-device")) {
        const QString deviceId = stringMember(*body, "device_id").trimmed();
        if (deviceId.isEmpty())
            return errorResponse(400, QStringLiteral("Не указан device_id"));
        // Registering the same device again returns its existing account and token, so a
        // reinstalled client keeps its access. A new account is made when no device_id matches.
        Account* existing = nullptr;
        for (Account& candidate : m_accounts)
            if (candidate.deviceId == deviceId)
                existing = &candidate;
        Account& registered = existing ? *existing : createAccount(deviceId);
        answer["auth_token"] = toStd(registered.token);
        answer["device_id"] = toStd(registered.deviceId);
        answer["profile"] = profileJson(registered);
    } else if (endpoint == QLatin1String("device")) {
        const QString deviceId = stringMember(*body, "device_id").trimmed();
        if (deviceId.isEmpty())
            return errorResponse(400, QStringLiteral("Не указан device_id"));
        account->deviceId = deviceId;
        answer["profile"] = profileJson(*account);
    } else if (endpoint == QLatin1String("tariffs")) {
        answer["tariffs"] = m_settings.tariffs;
    } else if (endpoint == QLatin1String("profile")) {
        answer["profile"] = profileJson(*account);
    } else if (endpoint == QLatin1String("vpn/config")) {
        return vpnConfigAnswer(*account);
    } else if (endpoint == QLatin1String("payment/create")) {
        const QString tariffId = stringMember(*body, "tariff_id").trimmed();
        // Tariffs can be set to arbitrary JSON through the control route, so both the list and its
        // entries are checked for type before use.
        const Json* plan = nullptr;
        if (m_settings.tariffs.is_array())
            for (const Json& candidate : m_settings.tariffs)
                if (candidate.is_object() && memberText(candidate, "id") == tariffId)
                    plan = &candidate;
        if (!plan)
            return errorResponse(400, QStringLiteral("Неизвестный тариф"));
        Payment payment;
        payment.id = newId(10);
        payment.token = account->token;
        payment.tariffId = tariffId;
        // Without a usable "days" member the tariff id itself is read as the number of days: id
        // "30" falls back to 30, and an id that is not a number falls back to 0.
        payment.days = asInt(plan->value("days", Json()), parseDecimalInteger(tariffId).value_or(0));
        payment.amount = asInt(plan->value("price_rub", Json()), 0);
        // Stored without an activation time, so creating a payment grants nothing yet. Opening the
        // confirmation URL starts the delay, and applyDuePayments() adds the days.
        m_payments.insert(payment.id, payment);
        Json paymentJson = Json::object();
        paymentJson["id"] = toStd(payment.id);
        paymentJson["amount"] = payment.amount;
        paymentJson["confirmation_url"] = toStd(m_baseUrl + QStringLiteral("/pay/") + payment.id);
        answer["payment"] = paymentJson;
    } else if (endpoint == QLatin1String("trial")) {
        // The flag, not the access date, decides, so an expired trial cannot be taken a second
        // time.
        if (account->trialUsed)
            return errorResponse(409, QStringLiteral("Бесплатный период уже использован"));
        account->trialUsed = true;
        extendAccess(*account, m_settings.trialDays, now);
        answer["profile"] = profileJson(*account);
    } else if (endpoint == QLatin1String("link-telegram")) {
        static const QRegularExpression codeForm(QStringLiteral("^APP-[A-Z0-9]{4}-[A-Z0-9]{4}$"));
        const QString code = stringMember(*body, "code");
        if (!codeForm.match(code).hasMatch())
            return errorResponse(400, QStringLiteral("Неверный формат кода"));
        auto it = m_codes.find(code);
        if (it == m_codes.end())
            return errorResponse(404, QStringLiteral("Код не найден"));
        if (!it->usedBy.isEmpty() && it->usedBy != account->token)
            return errorResponse(409, QStringLiteral("Код уже использован"));
        // Days are granted on first use. The same account may send its code again and gets a
        // success without more days, while another account was already turned away with 409.
        if (it->usedBy.isEmpty()) {
            it->usedBy = account->token;
            extendAccess(*account, it->days, now);
        }
        account->telegramUserId = it->telegramUserId;
        account->linkedAt = now;
        answer["profile"] = profileJson(*account);
    } else if (endpoint == QLatin1String("device-stats")) {
        // Keeps the latest 100 reports: the 101st is appended and the oldest dropped, so a long
        // run does not grow without limit.
        account->deviceStats.append(*body);
        if (account->deviceStats.size() > 100)
            account->deviceStats.removeFirst();
    }
    return jsonResponse(200, answer);
}

} // namespace lumora::sandbox
