// Account flows against the sandbox service: token, synchronisation, trial,
// payment with polling, Telegram code, and their dialogs.
#include "account_home_fixture.h"

#include "api/app_profile.h"
#include "device/device_id.h"
#include "platform/pending_work.h"
#include "sim_state.h"

using namespace lumora;
using namespace lumora::test;

namespace {

class AccountFlows : public AccountHomeTest {};

// Returns the first component with this label, or nullptr if there is none. The pointer leads into
// dialog.children, so it is good only while that list lives unchanged.
const DialogComponent* findChild(const LumoraDialog& dialog, const QString& label)
{
    for (const DialogComponent& c : dialog.children)
        if (componentLabel(c) == label)
            return &c;
    return nullptr;
}

// Keeps the order and any duplicates, so comparing the result with an expected list checks the
// number and order of components as well as their texts.
QStringList labels(const QList<DialogComponent>& components)
{
    QStringList out;
    for (const DialogComponent& c : components)
        out.append(componentLabel(c));
    return out;
}

} // namespace

TEST_F(AccountFlows, TheDeviceIdentifierReachesTheRegistryWhenItChangesNotOnEverySave)
{
    LumoraHomeState& state = start();
    simwin::SimState sim;
    const QString key = "HKCU\\Software\\LumoraVPN";
    EXPECT_EQ(sim.registryValue(key, "DeviceId"), state.fields().deviceId);

    // Taken away behind the program's back: saves do not start a registry write each.
    sim.removeRegistryValue(key, "DeviceId");
    // The identifier in the fields is still the one written at the start, so none of these saves
    // has a change to pass on, although the registry value is gone.
    for (int i = 0; i < 3; ++i)
        state.savePreferences();
    // Registry writes may still be running when savePreferences returns. Settling first makes the
    // missing value below mean that no write was made, not that one is late.
    EXPECT_TRUE(PendingWork::settle(std::chrono::seconds(10)));
    EXPECT_EQ(sim.registryValue(key, "DeviceId"), std::nullopt);

    // Another identifier (as when registration answers one) is written.
    const QString other = newWindowsDeviceId();
    state.update([&](HomeFields& f) { f.deviceId = other; });
    state.savePreferences();
    EXPECT_TRUE(PendingWork::settle(std::chrono::seconds(10)));
    EXPECT_EQ(sim.registryValue(key, "DeviceId"), other);
}

// Runs the program twice over the same preferences: the first start has to register, the second
// has to manage with what the first one stored.
TEST_F(AccountFlows, FirstStartRegistersStoresTheTokenProtectedAndTheNextStartAsksNothing)
{
    LumoraHomeState& state = start();
    const QString token = state.fields().authToken;
    ASSERT_FALSE(token.isEmpty());
    EXPECT_EQ(requestCount("/api/app/register-device"), 1);
    EXPECT_EQ(state.fields().apiStatus, QStringLiteral("доступен"));
    const Json accounts = sandbox().state().at("accounts");
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(qs(accounts[0].at("token")), token);
    EXPECT_EQ(qs(accounts[0].at("device_id")), state.fields().deviceId);

    // On disk the token exists only protected.
    const QString file = prefsFileText();
    EXPECT_FALSE(file.contains(token));
    EXPECT_TRUE(storedText("authToken").startsWith(UserCredentialProtector::protectedPrefix()));

    // The first run must end before the second reads the preferences. The record is cleared
    // between them, so the zero registrations counted below belong to the second start alone.
    stop();
    sandbox().clearRequests();
    LumoraHomeState& again = start();
    EXPECT_EQ(again.fields().authToken, token);
    EXPECT_EQ(requestCount("/api/app/register-device"), 0);
    // Device statistics carry the installed version and the status word.
    const Json stats = sandbox().requests("/api/app/device-stats");
    // Stops here when nothing was sent, since stats[0] is read next.
    ASSERT_GE(stats.size(), 1u);
    const Json body = Json::parse(stats[0].at("body").get<std::string>());
    EXPECT_EQ(qs(body.at("app_version")), again.appVersionValue());
}

TEST_F(AccountFlows, RegistrationAnswerWithoutTokenStoresNothing)
{
    // Injected before start() so that the start's own registration meets it. The status is 200 and
    // ok is true, so the absent auth_token is the only reason for the failure.
    sandbox().injectFault({{"path", "/api/app/register-device"}, {"status", 200}, {"body", R"({"ok":true,"device_id":"x"})"},
                           {"contentType", "application/json"}});
    LumoraHomeState& state = start();
    EXPECT_EQ(state.fields().authToken, QString());
    EXPECT_EQ(state.fields().apiStatus, QStringLiteral("недоступен"));
    // Asks for a token a second time, now directly, to see the error text that the start shows
    // only as an unavailable service. The fault has no "times" limit and answers this request too.
    EXPECT_EQ(apiFailureOf(state.ensureApiToken()), QStringLiteral("Сервер не вернул токен приложения"));
    EXPECT_EQ(state.fields().authToken, QString());
    EXPECT_EQ(storedText("authToken"), QString());
}

TEST_F(AccountFlows, RegistrationKeepsTheSentIdentifierWhenTheServiceNamesNoneAndAppliesItsProfile)
{
    // The answer carries a token and a profile but no device_id. It stays in force for the renewal
    // as well, which therefore brings back the same "tok-fixed".
    sandbox().injectFault({{"path", "/api/app/register-device"},
                           {"status", 200},
                           {"contentType", "application/json"},
                           {"body", R"({"ok":true,"auth_token":"tok-fixed","profile":{"status":"active",)"
                                    R"("subscription_until":"2031-05-06T12:00:00Z","trial_used":true}})"}});
    // The start's own synchronisation fails with this unknown token, also after
    // the one renewal it allows; the registration's answer alone sets the fields.
    LumoraHomeState& state = start();
    EXPECT_EQ(state.fields().authToken, QStringLiteral("tok-fixed"));
    EXPECT_FALSE(state.fields().deviceId.isEmpty());
    const Json registered = sandbox().requests("/api/app/register-device");
    // One registration from the start and one from the renewal. Both must send the identifier that
    // the fields still hold, which shows that the answer did not replace or empty it.
    ASSERT_EQ(registered.size(), 2u);
    for (const Json& request : registered)
        EXPECT_EQ(qs(Json::parse(request.at("body").get<std::string>()).at("device_id")), state.fields().deviceId);
    EXPECT_TRUE(state.fields().accessActive);
    EXPECT_TRUE(state.fields().trialUsed);
    // A day and month such as "06.05" take five characters. The "--.--" shown without access is as
    // long, so it is accessActive above that tells the two apart.
    EXPECT_EQ(state.fields().accessUntil.size(), 5);
}

TEST_F(AccountFlows, FailingDeviceUpdateDoesNotStopTheSynchronisation)
{
    // A single plan, unlike the built-in list, so finding it in the state proves that the
    // synchronisation went on to the tariffs after the device update had failed.
    sandbox().setSettings({{"tariffs", Json::array({{{"id", "14"}, {"title", "14 дней"}, {"days", 14}, {"price_rub", 70}}})}});
    sandbox().injectFault({{"path", "/api/app/device"}, {"status", 500}});
    LumoraHomeState& state = start();
    EXPECT_EQ(state.fields().apiStatus, QStringLiteral("доступен"));
    ASSERT_EQ(state.lists().tariffs.size(), 1);
    EXPECT_EQ(state.lists().tariffs[0].title, QStringLiteral("14 дней"));
    EXPECT_TRUE(debug->contains(QStringLiteral("[LumoraWindows] device id sync skipped: ")));
}

TEST_F(AccountFlows, FailingProfileMarksTheServiceUnavailableAndKeepsTheOldTariffs)
{
    // The service offers a plan of its own here, so a list still equal to defaultTariffs() shows
    // that the failed profile kept the new plans from being applied.
    sandbox().setSettings({{"tariffs", Json::array({{{"id", "14"}, {"title", "14 дней"}, {"days", 14}, {"price_rub", 70}}})}});
    sandbox().injectFault({{"path", "/api/app/profile"}, {"status", 500}});
    LumoraHomeState& state = start();
    EXPECT_EQ(state.fields().apiStatus, QStringLiteral("недоступен"));
    EXPECT_EQ(state.lists().tariffs, defaultTariffs());
    // A failure during the start shows only in apiStatus; the user gets no message for it.
    EXPECT_TRUE(snacks.isEmpty());
}

// Calls applyProfile directly on local HomeFields, so each starting status can be set up without a
// real connection.
TEST_F(AccountFlows, ApplyingAProfileNeverRelabelsARunningConnection)
{
    LumoraHomeState& state = start();
    AppProfile inactive;
    HomeFields connected;
    connected.connected = true;
    connected.vpnStatus = QStringLiteral("connected");
    state.applyProfile(connected, inactive);
    EXPECT_EQ(connected.vpnStatus, QStringLiteral("connected"));
    // Only the status word is protected by the connection; the access date still follows the
    // profile.
    EXPECT_EQ(connected.accessUntil, QStringLiteral("--.--"));

    HomeFields failed;
    failed.vpnStatus = QStringLiteral("error");
    AppProfile active;
    active.accessActive = true;
    active.subscriptionUntil = QStringLiteral("2031-05-06");
    state.applyProfile(failed, active);
    // Without a connection the profile decides the status: "error" becomes "idle" when access is
    // active, and the same fields turn "inactive" once it is not. The date 2031-05-06 is shown as
    // "06.05", day first.
    EXPECT_EQ(failed.vpnStatus, QStringLiteral("idle"));
    EXPECT_EQ(failed.accessUntil, QStringLiteral("06.05"));
    state.applyProfile(failed, inactive);
    EXPECT_EQ(failed.vpnStatus, QStringLiteral("inactive"));
}

// The service forgot the stored token (its accounts were reset): the next
// action registers the device again and shows the service's state, not the
// access cached from before.
TEST_F(AccountFlows, ATokenTheServiceNoLongerKnowsIsRenewedAndTheActionRetried)
{
    LumoraHomeState& state = start();
    const QString forgotten = state.fields().authToken;
    // Gives the stored token 30 days and synchronises, so that active access is cached before the
    // service forgets the account. Otherwise the inactive state at the end would prove nothing.
    sandbox().setAccount({{"token", forgotten.toStdString()}, {"accessDays", 30}});
    runTask(state.syncWithApi());
    ASSERT_TRUE(state.fields().accessActive);

    sandbox().reset();
    sandbox().setSettings({{"manifest", nullptr}});
    // The path is a refused profile request, a registration, then the profile again with the new
    // token. The new account has no access, so the start ends with the hint instead of a
    // connection.
    runTask(state.startVpn());
    EXPECT_EQ(requestCount("/api/app/register-device"), 1);
    EXPECT_EQ(requestCount("/api/app/profile"), 2); // the refused one and the retry
    EXPECT_NE(state.fields().authToken, forgotten);
    EXPECT_FALSE(state.fields().authToken.isEmpty());
    EXPECT_FALSE(state.fields().accessActive);
    EXPECT_EQ(state.fields().vpnStatus, QStringLiteral("inactive"));
    EXPECT_EQ(snacks.last(), QStringLiteral("Активируйте 3 дня бесплатно, выберите тариф или введите код из Telegram"));
}

// A service that refuses every token: one registration per user action, then
// the refusal is reported as before; no loop.
TEST_F(AccountFlows, ATokenRefusedAgainAfterRenewalIsReportedOncePerAction)
{
    LumoraHomeState& state = start();
    // Only the trial endpoint refuses; registration still succeeds and hands out tokens. With no
    // "times" limit the refusal also meets the retry, which is what could start a loop.
    sandbox().injectFault({{"path", "/api/app/trial"}, {"status", 401},
                           {"body", R"({"ok":false,"error":"Требуется авторизация"})"}, {"contentType", "application/json"}});
    sandbox().clearRequests();
    for (int action = 1; action <= 2; ++action) {
        SCOPED_TRACE(action);
        runTask(state.activateTrial());
        EXPECT_EQ(snacks.last(), QStringLiteral("Бесплатный доступ недоступен: Требуется авторизация"));
        // The record is not cleared between actions, so the counts add up: one registration and
        // two trial requests after the first action, two and four after the second.
        EXPECT_EQ(requestCount("/api/app/register-device"), action);
        EXPECT_EQ(requestCount("/api/app/trial"), 2 * action);
        EXPECT_FALSE(state.fields().busy);
    }
}

TEST_F(AccountFlows, TrialOnceThenRefusedWithTheServicesTextThenASync)
{
    LumoraHomeState& state = start();
    // The trial must be what grants access, so the test needs an account without it.
    ASSERT_FALSE(state.fields().accessActive);
    runTask(state.activateTrial());
    EXPECT_TRUE(state.fields().accessActive);
    EXPECT_TRUE(state.fields().trialUsed);
    EXPECT_EQ(state.fields().vpnStatus, QStringLiteral("idle"));
    EXPECT_FALSE(state.fields().busy);
    EXPECT_EQ(snacks.last(), QStringLiteral("Бесплатный доступ активирован"));
    // Read from the preferences file, not from the state, to show that the used trial was also
    // saved.
    EXPECT_EQ(QSettings(prefsPath(), QSettings::IniFormat).value("trialUsed").toBool(), true);

    sandbox().clearRequests();
    runTask(state.activateTrial());
    EXPECT_EQ(snacks.last(), QStringLiteral("Бесплатный доступ недоступен: Бесплатный период уже использован"));
    EXPECT_FALSE(state.fields().busy);
    EXPECT_EQ(requestCount("/api/app/profile"), 1); // the synchronisation that follows
    // The refusal and the synchronisation after it must leave the access from the first trial in
    // place.
    EXPECT_TRUE(state.fields().accessActive);
}

TEST_F(AccountFlows, PaymentOpensThePageAndPollsUntilTheSandboxActivatesAccess)
{
    sandbox().setSettings({{"paymentActivationDelayMs", 250}});
    opener->fetchPage = true;
    LumoraHomeState& state = start();
    const TariffPlan plan = state.lists().tariffs.at(0);
    sandbox().clearRequests();

    runTask(state.buyTariff(plan));
    // buyTariff has finished and released busy while access is still missing; the polling goes on
    // in the background.
    EXPECT_FALSE(state.fields().busy);
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_TRUE(opener->opened[0].path().startsWith(QStringLiteral("/pay/")));
    EXPECT_TRUE(snacks.contains(QStringLiteral("Открываю оплату: ") + plan.title));

    ASSERT_TRUE(waitUntil([&] { return snacks.contains(QStringLiteral("Доступ обновлён")); }, 10s));
    EXPECT_TRUE(state.fields().accessActive);
    const int polls = requestCount("/api/app/profile");
    EXPECT_GE(polls, 2); // the sandbox activates after 250 ms, the polls come every 100 ms
    // Polling has stopped: no further synchronisation, the message shown once.
    QTest::qWait(400);
    EXPECT_EQ(requestCount("/api/app/profile"), polls);
    EXPECT_EQ(snacks.count(QStringLiteral("Доступ обновлён")), 1);
}

TEST_F(AccountFlows, PaymentPageThatCannotOpenStillPollsAndGivesUpSilently)
{
    // Set before start() so that the run works with three polls.
    limits.paymentPollCount = 3;
    opener->answer = false;
    LumoraHomeState& state = start();
    sandbox().clearRequests();
    runTask(state.buyTariff(state.lists().tariffs.at(0)));
    EXPECT_EQ(snacks.last(), QStringLiteral("Не удалось открыть оплату"));
    // Reaching three shows that polling began although the page did not open. The wait that
    // follows leaves room for three more polls, and the count must not move.
    ASSERT_TRUE(waitUntil([&] { return requestCount("/api/app/profile") == 3; }, 5s));
    QTest::qWait(300);
    EXPECT_EQ(requestCount("/api/app/profile"), 3);
    EXPECT_FALSE(snacks.contains(QStringLiteral("Доступ обновлён")));
}

TEST_F(AccountFlows, PaymentAnswerWithoutLinkIsReported)
{
    LumoraHomeState& state = start();
    // A successful answer whose payment has an id but no link. It must be reported like a refused
    // payment, with the reason after the usual prefix.
    sandbox().injectFault({{"path", "/api/app/payment/create"},
                           {"status", 200},
                           {"contentType", "application/json"},
                           {"body", R"({"ok":true,"payment":{"id":"p1"}})"}});
    sandbox().clearRequests();
    runTask(state.buyTariff(state.lists().tariffs.at(0)));
    EXPECT_EQ(snacks.last(), QStringLiteral("Оплата временно недоступна: Сервер не вернул ссылку оплаты"));
    EXPECT_TRUE(opener->opened.isEmpty());
    EXPECT_FALSE(state.fields().busy);
    // Polls come every 100 ms, so a polling started by mistake would show up within this time.
    QTest::qWait(300);
    EXPECT_EQ(requestCount("/api/app/profile"), 0); // no polling
}

TEST_F(AccountFlows, TariffDialogOffersTheTrialOnlyUntilItIsUsed)
{
    LumoraHomeState& state = start();
    state.showTariffDialog();
    auto dialog = dialogs->top();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->dialog().title, QStringLiteral("Доступ Lumora"));
    // The trial comes first, then the plans in the order of the state's list; the comparison
    // checks that order too.
    QStringList expected = {QStringLiteral("Бесплатно на 3 дня")};
    for (const TariffPlan& plan : state.lists().tariffs)
        expected.append(plan.title);
    EXPECT_EQ(labels(dialog->dialog().children), expected);
    EXPECT_EQ(labels(dialog->dialog().actions), QStringList{QStringLiteral("Закрыть")});

    // The trial button closes the dialog, then activates.
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Бесплатно на 3 дня")));
    EXPECT_FALSE(dialog->isOpen());
    // Waits for both conditions, because the trial may be marked as used before the action has
    // released busy.
    ASSERT_TRUE(waitUntil([&] { return state.fields().trialUsed && !state.fields().busy; }));

    state.showTariffDialog();
    dialog = dialogs->top();
    EXPECT_EQ(findChild(dialog->dialog(), QStringLiteral("Бесплатно на 3 дня")), nullptr);
    // Together with the missing trial button, the equal count shows that the plans are all still
    // offered and nothing took the button's place.
    EXPECT_EQ(dialog->dialog().children.size(), state.lists().tariffs.size());
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Закрыть")));
    EXPECT_FALSE(dialog->isOpen());
}

TEST_F(AccountFlows, TelegramCodeTypedLooselyReachesTheServiceNormalised)
{
    sandbox().telegramCode({{"code", "APP-1234-ABCD"}});
    LumoraHomeState& state = start();
    state.showTelegramCodeDialog();
    auto dialog = dialogs->top();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->dialog().title, QStringLiteral("У меня есть доступ в Telegram"));
    ASSERT_EQ(dialog->dialog().children.size(), 1);
    // get_if gives nullptr when the component is of another kind; the assertion below stops the
    // test before the pointer is used.
    const auto* field = std::get_if<DialogTextField>(&dialog->dialog().children[0]);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->hint, QStringLiteral("Код из Telegram"));
    EXPECT_TRUE(field->autofocus);
    EXPECT_EQ(labels(dialog->dialog().actions), (QStringList{QStringLiteral("Отмена"), QStringLiteral("Подключить")}));

    *field->text = QStringLiteral("  app 1234 abcd  ");
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Подключить")));
    // The dialog only trims the text. Upper case and hyphens come later, on the way to the
    // service: "  app 1234 abcd  " is "app 1234 abcd" here and "APP-1234-ABCD" in the request.
    EXPECT_EQ(dialog->result(), QStringLiteral("app 1234 abcd"));
    ASSERT_TRUE(waitUntil([&] { return snacks.contains(QStringLiteral("Telegram-доступ подключён")); }));
    const Json linked = sandbox().requests("/api/app/link-telegram");
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(qs(Json::parse(linked[0].at("body").get<std::string>()).at("code")), QStringLiteral("APP-1234-ABCD"));
    EXPECT_TRUE(state.fields().accessActive);
    EXPECT_FALSE(state.fields().busy);
}

TEST_F(AccountFlows, TelegramCodeDialogClosedWithoutACodeDoesNothing)
{
    LumoraHomeState& state = start();
    sandbox().clearRequests();
    // The start may have shown messages of its own, so the final check compares with this count
    // rather than with zero.
    const int snacksBefore = snacks.size();
    // Cancel, a tap outside, and a blank code.
    state.showTelegramCodeDialog();
    *std::get<DialogTextField>(dialogs->top()->dialog().children[0]).text = QStringLiteral("APP-1234-ABCD");
    // The field holds a well-formed code at this point, so it is the button alone that keeps it
    // from being sent.
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Отмена")));
    state.showTelegramCodeDialog();
    dialogs->tapOutside();
    state.showTelegramCodeDialog();
    *std::get<DialogTextField>(dialogs->top()->dialog().children[0]).text = QStringLiteral("   ");
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Подключить")));
    // A blank code closes the dialog just as cancelling does; it is not kept open for another try.
    EXPECT_EQ(dialogs->top(), nullptr);
    // Linking runs asynchronously, so a request sent by mistake needs time to arrive before the
    // zero is checked.
    QTest::qWait(200);
    EXPECT_EQ(requestCount("/api/app/link-telegram"), 0);
    EXPECT_EQ(snacks.size(), snacksBefore);
    EXPECT_FALSE(state.fields().busy);
}

TEST_F(AccountFlows, RefusedTelegramCodeShowsTheServicesText)
{
    LumoraHomeState& state = start();
    // Calls the action without the dialog. The code was not set up in the sandbox, and the
    // service's own reason must follow the program's prefix.
    runTask(state.linkTelegramAccess(QStringLiteral("APP-0000-0000")));
    EXPECT_EQ(snacks.last(), QStringLiteral("Не удалось подключить доступ Telegram: Код не найден"));
    EXPECT_FALSE(state.fields().busy);
    EXPECT_FALSE(state.fields().appCodeLinked);
}

TEST_F(AccountFlows, DetachedMidSynchronisationAppliesNothing)
{
    LumoraHomeState& state = start();
    // The service now has 30 days of access for this token, which the state has not seen. If the
    // answer were applied, accessActive would turn true and the test would notice.
    sandbox().setAccount({{"token", state.fields().authToken.toStdString()}, {"accessDays", 30}});
    // The delay holds the profile answer back, so detach() comes before it can arrive.
    sandbox().injectFault({{"path", "/api/app/profile"}, {"delayMs", 400}});
    const QString before = state.fields().apiStatus;
    auto sync = state.syncWithApi();
    state.detach();
    // The task must still run to its end within ten seconds after detach(); it just may not touch
    // the fields.
    runTask(std::move(sync), 10s);
    EXPECT_FALSE(state.fields().accessActive);
    EXPECT_EQ(state.fields().apiStatus, before);
}
