// Account chapter: the bearer token, the profile, synchronisation with the
// service, and the three ways to get access (trial, payment, Telegram code).
#include "api/api_helpers.h"
#include "app/connection_phase.h"
#include "app/diagnostics_report.h"
#include "app/lumora_home_state.h"
#include "app/status_texts.h"
#include "device/device_id.h"
#include "platform/failure.h"
#include "platform/pending_work.h"

namespace lumora {

namespace {

const QString kDeviceIdSyncSkipped = QStringLiteral("[LumoraWindows] device id sync skipped: ");

} // namespace

// Returns the stored token at once, or registers the device and stores what the service answers.
// The calls that need a token await this first; an answer without one ends in an exception, so a
// returned token is never empty.
QCoro::Task<QString> LumoraHomeState::ensureApiToken()
{
    // A copy: QCoro's co_return moves from a non-const lvalue.
    if (!m_fields.authToken.isEmpty())
        co_return QString(m_fields.authToken);
    const HomeGuard home = guard();
    // A stored identifier is sent again, so registering anew keeps the device's identity; a new
    // one is made only when none is stored.
    const QString id = m_fields.deviceId.isEmpty() ? newWindowsDeviceId() : m_fields.deviceId;
    const Json answer = co_await m_api->registerDevice(id);
    const QString token = memberText(answer, "auth_token");
    if (token.isEmpty())
        throw LumoraApiException(QStringLiteral("Сервер не вернул токен приложения"));
    // Detached, the fields and preferences stay as they are, but the caller still gets its token.
    if (home.attached()) {
        const Json* answeredId = presentMember(answer, "device_id");
        // The service may answer with another identifier, which then replaces the one sent.
        const QString deviceId = answeredId ? textForm(*answeredId) : id;
        std::optional<AppProfile> profile;
        // A profile that is missing or not an object is skipped; the token and identifier are
        // stored all the same.
        if (const auto it = answer.find("profile"); it != answer.end() && it->is_object())
            profile = AppProfile::fromJson(*it);
        update([&](HomeFields& f) {
            f.deviceId = deviceId;
            f.authToken = token;
            if (profile)
                applyProfile(f, *profile);
        });
        savePreferences();
    }
    co_return token;
}

void LumoraHomeState::applyProfile(HomeFields& f, const AppProfile& profile) const
{
    f.trialUsed = profile.trialUsed;
    f.accessActive = profile.accessActive;
    f.appCodeLinked = profile.appCodeLinked;
    f.hasVpnConfig = profile.hasVpnConfig;
    f.accessUntil = shortDateFromIso(profile.subscriptionUntil);
    // A running or established connection is never relabelled by a profile.
    const ConnectionPhase phase = connectionState(f).phase;
    if (phase != ConnectionPhase::Connected && phase != ConnectionPhase::Connecting &&
        phase != ConnectionPhase::Reconnecting)
        enterPhase(f, ConnectionPhase::Idle);
}

QCoro::Task<> LumoraHomeState::syncWithApi()
{
    const HomeGuard home = guard();
    auto debugOutput = m_env.debugOutput;
    try {
        const QString token = co_await ensureApiToken();
        if (home.gone())
            co_return;

        // The device identifier update may fail without stopping the rest.
        std::optional<QString> skipped;
        try {
            const std::optional<AppProfile> profile = co_await m_api->updateDeviceId(token, m_fields.deviceId);
            if (profile && home.attached())
                update([&](HomeFields& f) { applyProfile(f, *profile); });
        } catch (...) {
            skipped = failureText(std::current_exception());
        }
        if (skipped && debugOutput)
            debugOutput->write(kDeviceIdSyncSkipped + *skipped);
        if (home.gone())
            co_return;

        const QList<TariffPlan> plans = co_await m_api->fetchTariffs();
        if (home.gone())
            co_return;
        const ProfileCall fetch = [this](QString token) { return m_api->fetchProfile(token); };
        const AppProfile profile = co_await authorised<AppProfile>(fetch);
        if (!home.attached())
            co_return;

        updateLists([&](HomeFields& f, HomeLists& lists) {
            lists.tariffs = plans;
            f.apiStatus = diagnostics_texts::apiAvailable;
            applyProfile(f, profile);
        });
        // The token may have been renewed by the profile request.
        m_api->sendDeviceStats(m_fields.authToken, appVersionValue(), m_fields.deviceId, m_fields.vpnStatus);
        savePreferences();
    } catch (...) {
        if (home.attached())
            update([](HomeFields& f) { f.apiStatus = diagnostics_texts::apiUnavailable; });
    }
}

QCoro::Task<> LumoraHomeState::buyTariff(TariffPlan plan)
{
    const HomeGuard home = guard();
    beginUserAction();
    update([](HomeFields& f) { f.busy = true; });
    std::optional<QString> failure;
    try {
        const std::function<QCoro::Task<QString>(QString)> pay = [this, id = plan.id](QString token) {
            return m_api->createPayment(token, id);
        };
        const QString url = co_await authorised<QString>(pay);
        if (home.gone())
            co_return;
        if (url.isEmpty())
            throw LumoraApiException(QStringLiteral("Сервер не вернул ссылку оплаты"));
        showSnack(QStringLiteral("Открываю оплату: ") + plan.title);
        co_await openExternal(url, QStringLiteral("Не удалось открыть оплату"));
        if (home.gone())
            co_return;
        pollProfileAfterPayment();
    } catch (...) {
        failure = friendlyError(std::current_exception());
    }
    if (home.gone())
        co_return;
    if (failure)
        showSnack(QStringLiteral("Оплата временно недоступна: ") + *failure);
    update([](HomeFields& f) { f.busy = false; });
}

QCoro::Task<> LumoraHomeState::pollProfileAfterPayment()
{
    const HomeGuard home = guard();
    const auto interval = m_env.limits.paymentPollInterval;
    const int polls = m_env.limits.paymentPollCount;
    for (int poll = 0; poll < polls; ++poll) {
        // The pause comes before the first request too, which gives the payment time to reach the
        // service.
        co_await pauseWork(interval);
        if (!home.attached())
            co_return;
        co_await syncWithApi();
        if (!home.attached())
            co_return;
        // Reads what the sync has just stored. A sync that failed leaves the field alone, so the
        // loop simply goes on to its next round.
        if (m_fields.accessActive) {
            showSnack(QStringLiteral("Доступ обновлён"));
            co_return;
        }
    }
}

QCoro::Task<std::optional<QString>> LumoraHomeState::applyProfileCall(ProfileCall call)
{
    const HomeGuard home = guard();
    std::optional<QString> failure;
    try {
        const AppProfile profile = co_await authorised<AppProfile>(call);
        if (home.gone())
            co_return failure;
        if (attached()) {
            update([&](HomeFields& f) { applyProfile(f, profile); });
            savePreferences();
        }
    } catch (...) {
        failure = friendlyError(std::current_exception());
    }
    co_return failure;
}

QCoro::Task<> LumoraHomeState::activateTrial()
{
    const HomeGuard home = guard();
    beginUserAction();
    update([](HomeFields& f) { f.busy = true; });
    const ProfileCall call = [this](QString token) { return m_api->activateTrial(token); };
    const std::optional<QString> failure = co_await applyProfileCall(call);
    if (home.gone())
        co_return;
    if (failure) {
        showSnack(QStringLiteral("Бесплатный доступ недоступен: ") + *failure);
        // Show the service's current state instead of guessing.
        co_await syncWithApi();
        if (home.gone())
            co_return;
    } else {
        showSnack(QStringLiteral("Бесплатный доступ активирован"));
    }
    update([](HomeFields& f) { f.busy = false; });
}

QCoro::Task<> LumoraHomeState::linkTelegramAccess(QString code)
{
    const HomeGuard home = guard();
    beginUserAction();
    update([](HomeFields& f) { f.busy = true; });
    const ProfileCall call = [this, code](QString token) { return m_api->linkTelegramAccess(token, code); };
    const std::optional<QString> failure = co_await applyProfileCall(call);
    if (home.gone())
        co_return;
    if (failure)
        showSnack(QStringLiteral("Не удалось подключить доступ Telegram: ") + *failure);
    else
        showSnack(QStringLiteral("Telegram-доступ подключён"));
    update([](HomeFields& f) { f.busy = false; });
}

void LumoraHomeState::showTariffDialog()
{
    if (!m_env.dialogs || !attached())
        return;
    const HomeGuard home = guard();
    // The rows are fixed when the dialog opens.
    const bool trialUsed = m_fields.trialUsed;
    const QList<TariffPlan> plans = m_lists.tariffs;
    // The builder works on copies and a guard, not on this, so a rebuild gives the same rows even
    // after the fields have changed.
    m_env.dialogs->show([home, trialUsed, plans](DialogSession& session) {
        LumoraDialog dialog;
        dialog.title = QStringLiteral("Доступ Lumora");
        // A raw pointer is enough, because the session owns the dialog and so its handlers. A
        // shared pointer in them would make the session keep itself alive.
        DialogSession* dialogSession = &session;
        if (!trialUsed)
            dialog.children.append(FullWidthNeonButton{QStringLiteral("auto_awesome"), QStringLiteral("Бесплатно на 3 дня"),
                                                       [home, dialogSession] {
                                                           // The dialog closes before the action starts, so it
                                                           // does not stay open over the action's messages. The
                                                           // guard is asked afterwards, as the home state may
                                                           // have gone while the dialog was open.
                                                           dialogSession->close();
                                                           if (!home.gone())
                                                               home->activateTrial();
                                                       }});
        for (const TariffPlan& plan : plans)
            dialog.children.append(TariffRow{plan, [home, dialogSession, plan] {
                                                 dialogSession->close();
                                                 if (!home.gone())
                                                     home->buyTariff(plan);
                                             }});
        dialog.actions.append(
            NeonTextButton{QStringLiteral("Закрыть"), false, [dialogSession] { dialogSession->close(); }});
        return dialog;
    });
}

void LumoraHomeState::showTelegramCodeDialog()
{
    if (!m_env.dialogs || !attached())
        return;
    // The text-entry controller lives as long as the dialog.
    auto code = std::make_shared<QString>();
    // The text field and the submit button share this string, so the button reads whatever has
    // been typed by the time it is tapped.
    const auto session = m_env.dialogs->show([code](DialogSession& s) {
        DialogSession* dialogSession = &s;
        LumoraDialog dialog;
        dialog.title = QStringLiteral("У меня есть доступ в Telegram");
        // No submit handler: Enter does not send the code.
        dialog.children.append(DialogTextField{QStringLiteral("Код из Telegram"), code, true});
        dialog.actions.append(
            NeonTextButton{QStringLiteral("Отмена"), false, [dialogSession] { dialogSession->close(); }});
        dialog.actions.append(NeonTextButton{QStringLiteral("Подключить"), true,
                                             [dialogSession, code] { dialogSession->close(code->trimmed()); }});
        return dialog;
    });
    // Held weakly because the slot below is stored with the session's own connection; a shared
    // pointer there would keep the session alive for good.
    std::weak_ptr<DialogSession> weakSession = session;
    connect(session.get(), &DialogSession::closed, this, [this, weakSession] {
        const auto closed = weakSession.lock();
        // Cancelling or tapping outside gives no result, and a code of blanks trims to nothing.
        // Both end as an empty string and send no request.
        const QString entered = closed && closed->result() ? closed->result()->trimmed() : QString();
        if (!entered.isEmpty())
            linkTelegramAccess(entered);
    });
}

} // namespace lumora
