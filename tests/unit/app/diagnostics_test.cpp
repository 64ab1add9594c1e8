// The settings dialog, the server selector, the hidden diagnostics with its
// report, and the reserve connection link.
#include "account_home_fixture.h"

#include "app/diagnostics_report.h"
#include "logging/safe_file_logger.h"
#include "sim_state.h"

#include <QDateTime>
#include <QElapsedTimer>

using namespace lumora;
using namespace lumora::test;

namespace {

class Diagnostics : public AccountHomeTest {};

// Keeps the order of the components, so comparing the whole list also catches a row that is moved,
// added or missing.
QStringList labels(const QList<DialogComponent>& components)
{
    QStringList out;
    for (const DialogComponent& c : components)
        out.append(componentLabel(c));
    return out;
}

// The result refers into the given dialog and must not outlive it. A missing title throws, which
// ends the test with the title in the message.
const SettingsTile& tile(const LumoraDialog& dialog, const QString& title)
{
    for (const DialogComponent& c : dialog.children)
        if (const auto* t = std::get_if<SettingsTile>(&c); t && t->title == title)
            return *t;
    throw std::runtime_error("no tile " + title.toStdString());
}

// Same contract as tile(): exact label, first match, a reference into the dialog, and an exception
// when nothing matches.
const DiagnosticRow& row(const LumoraDialog& dialog, const QString& label)
{
    for (const DialogComponent& c : dialog.children)
        if (const auto* r = std::get_if<DiagnosticRow>(&c); r && r->label == label)
            return *r;
    throw std::runtime_error("no row " + label.toStdString());
}

// False when no dialog is open, so it can be polled by waitUntil() before the expected dialog has
// appeared.
bool topIs(RecordingDialogPresenter& dialogs, const QString& title)
{
    const auto top = dialogs.top();
    return top && top->dialog().title == title;
}

} // namespace

TEST_F(Diagnostics, SettingsDialogRowsAndTheirSubtitles)
{
    LumoraHomeState& state = start();
    // Set explicitly so that the reserve connection subtitle does not depend on what the start-up
    // loaded.
    state.update([](HomeFields& f) { f.hasVpnConfig = false; });
    state.showSettingsDialog();
    ASSERT_TRUE(topIs(*dialogs, QStringLiteral("Настройки")));
    const LumoraDialog& d = dialogs->top()->dialog();
    // There is no diagnostics row here, because that row is listed only once the diagnostics have
    // been unlocked.
    EXPECT_EQ(labels(d.children),
              (QStringList{"Выбор сервера", "Резервное подключение", "Версия приложения", "Проверить обновление",
                           "Запускать вместе с Windows", "Подключаться при запуске"}));
    EXPECT_EQ(tile(d, "Выбор сервера").subtitle, QStringLiteral("Автоматически"));
    EXPECT_EQ(tile(d, "Резервное подключение").subtitle, QStringLiteral("получить ссылку"));
    EXPECT_EQ(tile(d, "Версия приложения").subtitle, state.appVersionUi());
    EXPECT_EQ(tile(d, "Проверить обновление").subtitle, QStringLiteral("открыть"));
    EXPECT_EQ(labels(d.actions), QStringList{"Закрыть"});

    // A row that leads on closes the settings first.
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Проверить обновление")));
    EXPECT_TRUE(topIs(*dialogs, QStringLiteral("Версия приложения")));
    dialogs->tapOutside();
    state.update([](HomeFields& f) { f.hasVpnConfig = true; });
    state.showSettingsDialog();
    EXPECT_EQ(tile(dialogs->top()->dialog(), "Резервное подключение").subtitle, QStringLiteral("ссылка готова"));
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Резервное подключение")));
    EXPECT_TRUE(topIs(*dialogs, QStringLiteral("Резервное подключение")));
}

TEST_F(Diagnostics, ServerSelectorStoresTheChoice)
{
    LumoraHomeState& state = start();
    state.showSettingsDialog();
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Выбор сервера")));
    ASSERT_TRUE(topIs(*dialogs, QStringLiteral("Выбор сервера")));
    // The pointer is kept because after the choice the selector is no longer the top dialog, yet
    // the test still has to ask whether it closed.
    const auto selector = dialogs->top();
    QStringList selected;
    // std::get throws for any other component type, so the loop also proves that the selector
    // holds nothing but choice rows.
    for (const DialogComponent& c : selector->dialog().children)
        if (std::get<ServerChoiceRow>(c).selected)
            selected.append(std::get<ServerChoiceRow>(c).option.code);
    EXPECT_EQ(selected, QStringList{"AUTO"});
    EXPECT_EQ(selector->dialog().children.size(), state.lists().serverOptions.size());

    // Taken by value before the tap. The second entry is used because the first is already
    // selected, and choosing it again would show no change.
    const ServerOption second = state.lists().serverOptions.at(1);
    ASSERT_TRUE(dialogs->tap(second.title));
    EXPECT_FALSE(selector->isOpen());
    EXPECT_EQ(state.fields().selectedServerCode, second.code);
    // The choice also overwrites the last connected server with the title, although no connection
    // was made. Both fields go to the preference file.
    EXPECT_EQ(state.fields().lastConnectedServer, second.title);
    EXPECT_EQ(storedText("selectedServerCode"), second.code);
    EXPECT_EQ(storedText("lastConnectedServer"), second.title);

    // A code that matches no entry: nothing selected, the first entry shown.
    state.update([](HomeFields& f) { f.selectedServerCode = QStringLiteral("GONE"); });
    state.showServerSelector();
    for (const DialogComponent& c : dialogs->top()->dialog().children)
        EXPECT_FALSE(std::get<ServerChoiceRow>(c).selected);
    dialogs->tapOutside();
    state.showSettingsDialog();
    EXPECT_EQ(tile(dialogs->top()->dialog(), "Выбор сервера").subtitle, state.lists().serverOptions.first().title);
}

TEST_F(Diagnostics, VersionTapsUnlockTheDiagnosticsAtTheUnlockCount)
{
    LumoraHomeState& state = start();
    state.showSettingsDialog();
    auto settings = dialogs->top();
    // Starts at 1 and stops below the constant, so it makes one tap fewer than the unlock needs:
    // for a count of N, N - 1 taps.
    for (int tap = 1; tap < kDiagnosticsUnlockTapCount; ++tap) {
        ASSERT_TRUE(dialogs->tap(QStringLiteral("Версия приложения")));
        if (tap == 3) {
            // Closing and reopening does not reset the count.
            dialogs->tapOutside();
            state.showSettingsDialog();
            // The earlier pointer now refers to a closed dialog, and the isOpen() check after the
            // loop would fail on it.
            settings = dialogs->top();
        }
    }
    EXPECT_TRUE(settings->isOpen());
    EXPECT_FALSE(state.fields().diagnosticsUnlocked);
    EXPECT_FALSE(snacks.contains(QStringLiteral("Диагностика открыта")));

    // This tap reaches the count. It unlocks, closes the settings and shows the message at once,
    // while the diagnostics dialog follows later, after the administrator check, and so has to be
    // waited for.
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Версия приложения")));
    EXPECT_TRUE(state.fields().diagnosticsUnlocked);
    EXPECT_FALSE(settings->isOpen());
    EXPECT_EQ(snacks.last(), QStringLiteral("Диагностика открыта"));
    ASSERT_TRUE(waitUntil([&] { return topIs(*dialogs, QStringLiteral("Диагностика")); }));
    dialogs->tap(QStringLiteral("Закрыть"));

    state.showSettingsDialog();
    settings = dialogs->top();
    EXPECT_EQ(labels(settings->dialog().children).last(), QStringLiteral("Диагностика"));
    // Counts all dialogs shown so far, closed ones included, so even a dialog that opened and
    // closed again would be noticed.
    const int shown = int(dialogs->all().size());
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Версия приложения")));
    EXPECT_TRUE(settings->isOpen());
    // Nothing signals that a dialog will not come, so a fixed pause gives a late one time to
    // appear before the count is compared.
    QTest::qWait(100);
    EXPECT_EQ(dialogs->all().size(), shown);
    // The counter runs on past the unlock. Only reaching the count opens the diagnostics, not
    // every tap beyond it.
    EXPECT_EQ(state.fields().versionTapCount, kDiagnosticsUnlockTapCount + 1);

    ASSERT_TRUE(dialogs->tap(QStringLiteral("Диагностика")));
    EXPECT_FALSE(settings->isOpen());
    ASSERT_TRUE(waitUntil([&] { return topIs(*dialogs, QStringLiteral("Диагностика")); }));
}

TEST_F(Diagnostics, AdministratorCheckIsBoundedAndShownInTheDialog)
{
    // Must precede start(), which copies the limits into the environment.
    limits.diagnosticsAdminCheck = 2000ms;
    LumoraHomeState& state = start();
    simwin::SimState sim;

    sim.setAdministrator(false);
    runTask(state.refreshDiagnosticsStatus());
    EXPECT_EQ(state.fields().adminRightsText, QStringLiteral("нет"));
    sim.setAdministrator(true);
    runTask(state.refreshDiagnosticsStatus());
    EXPECT_EQ(state.fields().adminRightsText, QStringLiteral("есть"));

    // The tool hangs for 4 s against a limit of 2 s, so the check can only end by its timeout.
    simwin::ToolFault hang;
    hang.hangSeconds = 4;
    sim.setFault(QStringLiteral("cmd.exe"), hang);
    QElapsedTimer clock;
    clock.start();
    state.showTechnicalDiagnosticsDialog();
    EXPECT_EQ(dialogs->top(), nullptr); // not before the check has answered or timed out
    ASSERT_TRUE(waitUntil([&] { return topIs(*dialogs, QStringLiteral("Диагностика")); }, 5s));
    // The two bounds tell the timeout from other endings. Under 1900 ms the limit was not waited
    // for (100 ms of slack below 2000), and near 4000 ms the dialog waited for the hanging tool
    // itself.
    EXPECT_LT(clock.elapsed(), 3800);
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_EQ(state.fields().adminRightsText, QStringLiteral("не удалось проверить"));
    const DiagnosticRow& rights = row(dialogs->top()->dialog(), "Права VPN");
    EXPECT_EQ(rights.value, QStringLiteral("не удалось проверить"));
    // An unanswered check is neither good nor bad: the row carries no verdict, whereas a known
    // lack of rights has its own text, set by the first check above.
    EXPECT_EQ(rights.ok, std::nullopt);
    sim.clearFault(QStringLiteral("cmd.exe"));
    // About 2 s of the 4 s hang have passed when the dialog appears, so 2.5 s more outlast it and
    // the tool does not run on into the teardown.
    QTest::qWait(2500); // the hanging check ends by itself
}

TEST_F(Diagnostics, DialogRowsFollowTheFieldsOfTheMoment)
{
    LumoraHomeState& state = start();
    // Each value selects one branch of a row's text. The link of three blanks stands beside a
    // cleared configuration flag and must not count as a configuration. The administrator text is
    // left out on purpose of this update: opening the dialog refreshes it.
    state.update([](HomeFields& f) {
        f.apiStatus = QStringLiteral("доступен");
        f.accessActive = true;
        f.accessUntil = QStringLiteral("05.03");
        f.appCodeLinked = false;
        f.connected = false;
        f.connecting = true;
        f.hasVpnConfig = false;
        f.vpnSubscriptionUrl = QStringLiteral("   ");
        f.ipBeforeVpn = QStringLiteral("203.0.113.7");
        f.trafficCheckText = QStringLiteral("Telegram: OK");
    });
    state.showTechnicalDiagnosticsDialog();
    ASSERT_TRUE(waitUntil([&] { return topIs(*dialogs, QStringLiteral("Диагностика")); }, 5s));
    // A copy, so the rows stay readable whatever happens to the open dialog later.
    const LumoraDialog d = dialogs->top()->dialog();
    EXPECT_EQ(labels(d.children),
              (QStringList{"API", "Доступ", "Доступ Telegram", "VPN", "Конфигурация VPN", "Права VPN",
                           "Версия приложения", "Версия подключения", "Сервер", "IP до VPN", "IP после VPN",
                           "Проверка трафика", "Последняя ошибка", "Тайминги подключения", "Скопировать отчёт"}));
    struct Expect {
        const char* label;
        QString value;
        // Three outcomes: true for good, false for bad, and nullopt for a row that only informs,
        // such as a version or an address.
        std::optional<bool> ok;
    };
    const Expect expected[] = {
        {"API", "доступен", true},
        {"Доступ", "до 05.03", true},
        {"Доступ Telegram", "не привязан", false},
        {"VPN", "подключается", false},
        {"Конфигурация VPN", "не получена", false},
        {"Права VPN", "есть", true},
        {"Версия приложения", state.appVersionUi(), std::nullopt},
        {"Сервер", "Автоматически", std::nullopt},
        {"IP до VPN", "203.0.113.7", std::nullopt},
        {"IP после VPN", "не проверен", std::nullopt},
        {"Последняя ошибка", "нет", true},
    };
    for (const Expect& e : expected) {
        // Names the row in the failure output, since the expectations in the loop are the same for
        // all rows.
        SCOPED_TRACE(e.label);
        EXPECT_EQ(row(d, e.label).value, e.value);
        EXPECT_EQ(row(d, e.label).ok, e.ok);
    }
    // Index 13 is the timings block, fourteenth in the label list above. It is a text block rather
    // than a row, so row() cannot find it, and with no stages recorded it says so.
    EXPECT_EQ(std::get<DiagnosticTextBlock>(d.children[13]).text, QStringLiteral("нет данных"));
    EXPECT_EQ(labels(d.actions), QStringList{"Закрыть"});

    // Not redrawn while open; the copy button copies the report.
    state.update([](HomeFields& f) { f.accessUntil = QStringLiteral("--.--"); });
    EXPECT_EQ(row(dialogs->top()->dialog(), "Доступ").value, QStringLiteral("до 05.03"));
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Скопировать отчёт")));
    ASSERT_EQ(clipboard->texts.size(), 1);
    // Only the start is compared, because the report carries the current time right after this
    // prefix.
    EXPECT_TRUE(clipboard->texts[0].startsWith(QStringLiteral("Lumora VPN Windows\nДата: ")));
    EXPECT_EQ(snacks.last(), QStringLiteral("Отчёт скопирован"));
    EXPECT_TRUE(dialogs->top()->isOpen());
    dialogs->tap(QStringLiteral("Закрыть"));
    state.showTechnicalDiagnosticsDialog();
    ASSERT_TRUE(waitUntil([&] { return topIs(*dialogs, QStringLiteral("Диагностика")); }, 5s));
    // Access is still active, but the date is now the placeholder "--.--", so the reopened dialog
    // names the state without a date. The dialog opened earlier kept "до 05.03".
    EXPECT_EQ(row(dialogs->top()->dialog(), "Доступ").value, QStringLiteral("доступ активен"));
}

// Calls the report function directly with fixed fields and a fixed time, so the whole text can be
// compared line by line.
TEST(DiagnosticsReport, NineteenLinesWithoutSecrets)
{
    HomeFields f;
    f.authToken = QStringLiteral("tok_secret_3f9a0c1d");
    f.deviceId = QStringLiteral("win-7d1c0e55aa0b4f21");
    // The link alone is set here, without the configuration flag, and the report has to say that
    // the configuration was received without printing the link.
    f.vpnSubscriptionUrl = QStringLiteral("https://sub.example.com/s/AbCdEf0123");
    f.apiStatus = QStringLiteral("доступен");
    f.accessActive = true;
    f.accessUntil = QStringLiteral("05.03");
    f.appCodeLinked = true;
    f.connected = true;
    f.appVersion = AppVersion{1, 4, 2, 17};
    f.adminRightsText = QStringLiteral("есть");
    // This code is in no server option, so the selected server falls back to the title of the
    // first entry. The last server is printed as stored, without a lookup.
    f.selectedServerCode = QStringLiteral("GONE");
    f.lastConnectedServer = QStringLiteral("DE-Reality");
    f.singBoxVersion = QStringLiteral("1.11.4");
    const QString report = diagnosticsReport(f, builtInServerOptions(), QStringLiteral("C:\\logs"),
                                             QDateTime(QDate(2025, 3, 5), QTime(9, 4, 7)));
    const QStringList lines = report.split(u'\n');
    ASSERT_EQ(lines.size(), 19);
    EXPECT_EQ(lines, (QStringList{
                         "Lumora VPN Windows",
                         "Дата: 05.03.2025 09:04:07",
                         "Версия приложения: 1.4.2+17",
                         "Статус API: доступен",
                         "Доступ: активен",
                         "Telegram: привязан",
                         "Конфигурация VPN: получена",
                         "Права VPN: есть",
                         "Статус VPN: подключён",
                         "Выбранный сервер: Автоматически",
                         "Последний сервер: DE-Reality",
                         "IP до VPN: не проверен",
                         "IP после VPN: не проверен",
                         "Проверка трафика: не проверено",
                         "Последняя ошибка: нет",
                         "Версия движка подключения: 1.11.4",
                         "Локальные логи: C:\\logs",
                         "Тайминги подключения:",
                         "нет данных",
                     }));
    // All three fields are filled above. An empty one would make contains() true and fail the
    // check.
    for (const QString& secret : {f.authToken, f.deviceId, f.vpnSubscriptionUrl})
        EXPECT_FALSE(report.contains(secret)) << secret.toStdString();

    // Recorded stages make the last part span one line each.
    f.stageTimings = {{QStringLiteral("нажали Подключить"), std::chrono::microseconds(0)},
                      {QStringLiteral("проверка доступа"), std::chrono::microseconds(1'240'000)}};
    const QStringList withStages =
        diagnosticsReport(f, builtInServerOptions(), QString(), QDateTime(QDate(2025, 3, 5), QTime(9, 4, 7))).split(u'\n');
    // Two stage lines replace the single "нет данных": 19 - 1 + 2 = 20.
    ASSERT_EQ(withStages.size(), 20);
    // Index 17 is the heading. 0 µs prints as whole milliseconds, while 1,240,000 µs is 1.24 s and
    // prints in seconds with one decimal.
    EXPECT_EQ(withStages.mid(17), (QStringList{"Тайминги подключения:", "нажали Подключить: 0 мс",
                                               "проверка доступа: 1.2 с"}));

    // A technical failure: the short text for the user, its text form for support.
    f.lastError = QStringLiteral("DE-Reality: ProcessException: powershell.exe could not be started: execvp failed");
    const QStringList technical =
        diagnosticsReport(f, builtInServerOptions(), QString(), QDateTime(QDate(2025, 3, 5), QTime(9, 4, 7))).split(u'\n');
    // The fields still hold the two stages, so the line with the details raises 20 to 21. It sits
    // directly after the error at index 14 and pushes everything below it down by one.
    ASSERT_EQ(technical.size(), 21);
    EXPECT_EQ(technical.mid(14, 2),
              (QStringList{"Последняя ошибка: не удалось запустить системную программу Windows, перезагрузите компьютер и "
                           "попробуйте снова",
                           "Подробности ошибки: " + f.lastError}));

    // Forms of the configuration that the core's dialect has no place for are counted after its line.
    f.configFormsLeftOut = 3;
    const QStringList leftOut =
        diagnosticsReport(f, builtInServerOptions(), QString(), QDateTime(QDate(2025, 3, 5), QTime(9, 4, 7))).split(u'\n');
    // The timings and the error are still set, so the extra line makes 22. It is inserted at index
    // 7, right after the configuration line, and is absent from the earlier reports, where no
    // forms were left out.
    ASSERT_EQ(leftOut.size(), 22);
    EXPECT_EQ(leftOut.mid(6, 2), (QStringList{"Конфигурация VPN: " + diagnosticConfigTextOf(f),
                                              "Не перенесено из конфигурации: 3"}));
}

TEST_F(Diagnostics, HomeStateReportUsesTheLogFolderAndTheServerTitle)
{
    LumoraHomeState& state = start();
    const QStringList lines = state.buildDiagnosticsReport().split(u'\n');
    ASSERT_EQ(lines.size(), 19);
    // Index 16 is the log folder and index 9 the selected server, as in the full list of the test
    // above.
    EXPECT_EQ(lines[16], QStringLiteral("Локальные логи: ") + SafeFileLogger::directoryPath());
    EXPECT_EQ(lines[9], QStringLiteral("Выбранный сервер: ") + state.selectedServerOption().title);
    // contains() is true for an empty string, so this also requires that the start-up has given
    // the state a token. The next check does the same for the device id.
    EXPECT_FALSE(state.buildDiagnosticsReport().contains(state.fields().authToken));
    EXPECT_FALSE(state.buildDiagnosticsReport().contains(state.fields().deviceId));
}

TEST_F(Diagnostics, ReserveLinkStoredIsCopiedWithoutAsking)
{
    LumoraHomeState& state = start();
    // The trailing blank matters: the clipboard is compared with this exact text, so the link must
    // be copied untrimmed.
    const QString stored = QStringLiteral("vless://0f1e2d3c@203.0.113.9:443?security=reality#DE ");
    state.update([&](HomeFields& f) {
        f.vpnSubscriptionUrl = stored;
        f.hasVpnConfig = true;
    });
    // Forgets the requests of the start-up, so the final count of zero speaks for the copy alone.
    sandbox().clearRequests();
    state.showReserveConnectionDialog();
    const auto dialog = dialogs->top();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->dialog().title, QStringLiteral("Резервное подключение"));
    ASSERT_EQ(dialog->dialog().children.size(), 2);
    EXPECT_TRUE(std::get<DialogText>(dialog->dialog().children[0]).text.startsWith(
        QStringLiteral("Основное подключение работает внутри Lumora VPN.")));
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Скопировать ссылку")));
    EXPECT_FALSE(dialog->isOpen());
    // The tap only begins the work. The clipboard and the message are read once the busy flag has
    // dropped.
    ASSERT_TRUE(waitUntil([&] { return !state.fields().busy; }));
    EXPECT_EQ(clipboard->texts, QStringList{stored});
    EXPECT_EQ(snacks.last(), QStringLiteral("Резервная ссылка скопирована"));
    EXPECT_EQ(requestCount("/api/app/vpn/config"), 0);
}

TEST_F(Diagnostics, ReserveLinkIsFetchedOnceAndStoredProtected)
{
    LumoraHomeState& state = start();
    // The account is tied to the token this state already holds, so the service answers its
    // configuration request with this account. The returned JSON tells the link to expect.
    const Json account = sandbox().setAccount({{"token", state.fields().authToken.toStdString()},
                                               {"config", {{"mode", "subscription"}}}});
    const QString link = qs(account.at("subscription_url"));
    state.update([](HomeFields& f) { f.hasVpnConfig = false; });
    state.showReserveConnectionDialog();
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Получить ссылку")));
    // Busy is set within the tap itself, before any waiting. Without that, the wait below could
    // succeed before the fetch had begun.
    EXPECT_TRUE(state.fields().busy);
    ASSERT_TRUE(waitUntil([&] { return !state.fields().busy; }));
    EXPECT_EQ(clipboard->texts, QStringList{link});
    EXPECT_EQ(snacks.last(), QStringLiteral("Резервная ссылка скопирована"));
    EXPECT_TRUE(state.fields().hasVpnConfig);
    EXPECT_EQ(state.fields().vpnSubscriptionUrl, link);
    // Two halves of one rule: the plain link is nowhere in the file, and the entry does exist in
    // protected form. The first alone would also hold if nothing had been stored.
    EXPECT_FALSE(prefsFileText().contains(link));
    EXPECT_TRUE(storedText("vpnSubscriptionUrl").startsWith(UserCredentialProtector::protectedPrefix()));

    state.showReserveConnectionDialog();
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Скопировать ссылку")));
    // Waits for the second clipboard text, since the first copy already left one. The request
    // count is then still 1, so this link came from the stored value.
    ASSERT_TRUE(waitUntil([&] { return clipboard->texts.size() == 2; }));
    EXPECT_EQ(requestCount("/api/app/vpn/config"), 1);
}

TEST_F(Diagnostics, ReserveLinkFailuresAreReportedAndStoreNothing)
{
    LumoraHomeState& state = start();
    sandbox().setAccount({{"token", state.fields().authToken.toStdString()}, {"config", {{"mode", "empty"}}}});
    // runTask() returns when the copy has ended, so the results can be read without polling.
    runTask(state.copyReserveConnection());
    EXPECT_EQ(snacks.last(), QStringLiteral("Не удалось получить резервное подключение: VPN-конфигурация недоступна"));
    EXPECT_FALSE(state.fields().busy);

    // Puts the configuration mode back first, so the failure that follows comes from the injected
    // connection reset and not from the empty configuration.
    sandbox().setAccount({{"token", state.fields().authToken.toStdString()}, {"config", {{"mode", "auto"}}}});
    sandbox().injectFault({{"path", "/api/app/vpn/config"}, {"action", "reset"}});
    runTask(state.copyReserveConnection());
    EXPECT_TRUE(snacks.last().startsWith(QStringLiteral("Не удалось получить резервное подключение: ")));
    // The reason after the prefix depends on the network error, so the test only requires that
    // there is one.
    EXPECT_NE(snacks.last(), QStringLiteral("Не удалось получить резервное подключение: "));
    // Checked after both failures: neither may touch the clipboard or the stored link, and busy
    // has to be released on the error path too.
    EXPECT_TRUE(clipboard->texts.isEmpty());
    EXPECT_EQ(state.fields().vpnSubscriptionUrl, QString());
    EXPECT_FALSE(state.fields().busy);
}
