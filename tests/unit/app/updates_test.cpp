// Versions, the automatic update check with its daily rule, and the update and
// version dialogs, against the sandbox service's manifest.
#include "account_home_fixture.h"

#include "app/diagnostics_report.h"
#include "platform/app_paths.h"

#include <QDateTime>

using namespace lumora;
using namespace lumora::test;

namespace {

const QString kManifestPath = QStringLiteral("/app/LumoraVPN-Windows-version.json");
// Preference key of the last check's time; the tests write it to set up the daily rule and read it
// to see that an answer was handled.
const QString kStampKey = QStringLiteral("last_windows_update_check_at");

// Local time with milliseconds and no zone suffix, such as 2024-05-01T09:30:00.000. Qt reads such
// text back as local time.
QString localStamp(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Labels in display order, so one comparison covers which components a dialog has and how they are
// arranged.
QStringList labels(const QList<DialogComponent>& components)
{
    QStringList out;
    for (const DialogComponent& c : components)
        out.append(componentLabel(c));
    return out;
}

// Returns the first component that has both the asked type and the label, or nullptr. The pointer
// leads into the given list, so it holds only while that list is unchanged.
template <typename T> const T* componentNamed(const QList<DialogComponent>& components, const QString& label)
{
    for (const DialogComponent& c : components)
        if (const T* typed = std::get_if<T>(&c); typed && componentLabel(c) == label)
            return typed;
    return nullptr;
}

class UpdateCheck : public AccountHomeTest {
protected:
};

} // namespace

// Each case writes a stamp, starts the state and looks at two traces of the decision: the number
// of manifest requests and the stamp left in the file.
TEST_F(UpdateCheck, DailyRuleOverTheStoredTimeStamp)
{
    struct Case {
        const char* name;
        // No value means that the key is removed from the file, which differs from a stamp that is
        // present but unreadable.
        std::optional<QString> stamp;
        bool runs;
    };
    // Taken once for the whole table. The 24 h stamp is at least 86400 s old when it is examined;
    // the one from 86340 s ago has 60 s in hand, and each case has to start within that margin.
    const QDateTime now = QDateTime::currentDateTime();
    const Case cases[] = {
        {"never checked", std::nullopt, true},
        {"23 h 59 min ago", localStamp(now.addSecs(-(24 * 3600 - 60))), false},
        {"24 h ago", localStamp(now.addSecs(-24 * 3600)), true},
        {"in the future", localStamp(now.addSecs(3600)), false},
        {"unreadable", QStringLiteral("yesterday-ish"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block ends the life of this object before start(), and its destructor
            // writes the change to the file that the state will read.
            QSettings settings(prefsPath(), QSettings::IniFormat);
            if (c.stamp)
                settings.setValue(kStampKey, *c.stamp);
            else
                settings.remove(kStampKey);
        }
        sandbox().clearRequests();
        LumoraHomeState& state = start();
        // Expected in the skipped cases too: the flag tells that the start reached the update
        // check, not that a request was sent.
        EXPECT_TRUE(state.fields().updateCheckStarted);
        if (c.runs) {
            // The 404 of an unpublished manifest still counts as an answer: the time is stored.
            ASSERT_TRUE(waitUntil([&] { return storedText(kStampKey) != c.stamp.value_or(QString()); }));
            const QDateTime stored = QDateTime::fromString(storedText(kStampKey), Qt::ISODateWithMs);
            // The stored time is compared with the clock within a minute, which leaves room for a
            // slow run.
            EXPECT_LE(std::abs(stored.secsTo(QDateTime::currentDateTime())), 60);
            EXPECT_EQ(requestCount(kManifestPath), 1);
        } else {
            // A request that must not happen gives nothing to wait for, so the test allows 300 ms
            // and then checks that none came.
            QTest::qWait(300);
            EXPECT_EQ(requestCount(kManifestPath), 0);
            EXPECT_EQ(storedText(kStampKey), *c.stamp);
        }
        EXPECT_FALSE(state.fields().updateAvailable);
        // Ends this run before the next case edits the same preference file.
        stop();
    }
}

TEST_F(UpdateCheck, NewerManifestIsOfferedOnceWithItsDetails)
{
    sandbox().reset(); // the default manifest: 1.0.1+2 with a download link
    // Makes opening the link fail, so the error message after the tap can be checked as well as
    // the address.
    opener->answer = false;
    LumoraHomeState& state = start();
    // The check runs in the background after start(), and the dialog can be examined once this
    // field is set.
    ASSERT_TRUE(waitUntil([&] { return state.fields().updateAvailable; }));
    const auto dialog = dialogs->top();
    ASSERT_TRUE(dialog);
    const LumoraDialog& d = dialog->dialog();
    EXPECT_EQ(d.title, QStringLiteral("Доступна новая версия Lumora VPN"));
    EXPECT_EQ(labels(d.children), (QStringList{"Текущая версия", "Новая версия", "Размер", "Что изменилось",
                                               "Контрольная сумма"}));
    // The installed version depends on the package under test, so it is compared with the state's
    // own text and not with a fixed one.
    EXPECT_EQ(componentNamed<DialogLine>(d.children, "Текущая версия")->value, state.appVersionUi());
    EXPECT_EQ(componentNamed<DialogLine>(d.children, "Новая версия")->value, QStringLiteral("1.0.1+2"));
    EXPECT_EQ(componentNamed<DialogLine>(d.children, "Размер")->value, QStringLiteral("46.0 MB"));
    const QString notes = componentNamed<DiagnosticTextBlock>(d.children, "Что изменилось")->text;
    // Two line breaks mean three notes, each shown as a line with a leading dash.
    EXPECT_EQ(notes.count(u'\n'), 2);
    EXPECT_TRUE(notes.startsWith(QStringLiteral("- Быстрее подключение к серверам\n- ")));
    EXPECT_EQ(labels(d.actions), (QStringList{"Напомнить позже", "Обновить сейчас"}));
    EXPECT_FALSE(std::get<NeonTextButton>(d.actions[0]).primary);
    EXPECT_TRUE(std::get<NeonTextButton>(d.actions[1]).primary);

    ASSERT_TRUE(dialogs->tap(QStringLiteral("Обновить сейчас")));
    // The dialog closes on the tap itself, while the link is opened later; hence the wait on the
    // next line.
    EXPECT_FALSE(dialog->isOpen());
    ASSERT_TRUE(waitUntil([&] { return snacks.contains(QStringLiteral("Не удалось открыть обновление")); }));
    // The attempt is recorded although the opener answered that it failed.
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_EQ(opener->opened[0].toString(), sandbox().url("/download/LumoraVPN-Windows-1.0.1.zip"));
    // Finding an update counts as a completed check, so the time is stored here too.
    EXPECT_FALSE(storedText(kStampKey).isEmpty());
}

// Compares a check that got no answer with one that got an answer but had nothing newer. Only the
// second may store a time.
TEST_F(UpdateCheck, FailedFetchStoresNoTimeStampAndAnOldVersionOffersNothing)
{
    // Set before start(), because the start itself launches the check.
    sandbox().injectFault({{"path", kManifestPath.toStdString()}, {"action", "reset"}});
    LumoraHomeState& state = start();
    ASSERT_TRUE(waitUntil([&] { return requestCount(kManifestPath) >= 1; }));
    // Gives the broken connection time to be handled, so that a stamp written by mistake would be
    // visible.
    QTest::qWait(200);
    // With no stamp the daily rule does not hold back the next start, and the second half of the
    // test relies on that.
    EXPECT_EQ(storedText(kStampKey), QString());
    stop();

    sandbox().clearFaults();
    // The manifest has a download link, so the version comparison alone decides that nothing is
    // offered.
    sandbox().setSettings({{"manifest", {{"version", "1.0.0"}, {"build", 0}, {"download_url", "https://x.example/a.zip"}}}});
    LumoraHomeState& again = start();
    // The stored time marks that the answer was processed; the short pause after it leaves room
    // for a dialog that should not appear.
    ASSERT_TRUE(waitUntil([&] { return !storedText(kStampKey).isEmpty(); }));
    QTest::qWait(100);
    EXPECT_FALSE(again.fields().updateAvailable);
    EXPECT_EQ(dialogs->top(), nullptr);
    (void)state;
}

TEST_F(UpdateCheck, VersionDialogCheckNowRunsOneCheckAndOffersTheDownload)
{
    LumoraHomeState& state = start();
    // Lets the automatic check finish first. Otherwise its request could be counted with the
    // manual one, or its result could depend on the manifest set below.
    ASSERT_TRUE(waitUntil([&] { return !storedText(kStampKey).isEmpty(); }));
    sandbox().reset();
    // The delay keeps the check running long enough to read the dialog's intermediate texts and to
    // tap a second time.
    sandbox().injectFault({{"path", kManifestPath.toStdString()}, {"delayMs", 300}});
    sandbox().clearRequests();

    state.showVersionDialog();
    const auto dialog = dialogs->top();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->dialog().title, QStringLiteral("Версия приложения"));
    EXPECT_EQ(labels(dialog->dialog().children), (QStringList{"Текущая версия", "Результат"}));
    EXPECT_EQ(componentNamed<DiagnosticTextBlock>(dialog->dialog().children, "Результат")->text,
              QStringLiteral("Нажмите «Проверить обновление»"));
    EXPECT_EQ(labels(dialog->dialog().actions), (QStringList{"Закрыть", "Проверить обновление"}));

    ASSERT_TRUE(dialogs->tap(QStringLiteral("Проверить обновление")));
    // Read without waiting: the button and the result text change during the tap, before any
    // answer arrives.
    EXPECT_EQ(labels(dialog->dialog().actions), (QStringList{"Закрыть", "Проверяем…"}));
    EXPECT_EQ(componentNamed<DiagnosticTextBlock>(dialog->dialog().children, "Результат")->text,
              QStringLiteral("Проверяем обновление…"));
    // The running check's button still looks enabled and does nothing.
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Проверяем…")));
    // The download button appears when the check ends with a newer version that has a link, so it
    // serves as the end signal.
    ASSERT_TRUE(waitUntil([&] { return labels(dialog->dialog().actions).contains("Скачать обновление"); }));
    // Two taps, one request: the tap made during the running check started nothing.
    EXPECT_EQ(requestCount(kManifestPath), 1);
    EXPECT_EQ(componentNamed<DiagnosticTextBlock>(dialog->dialog().children, "Результат")->text,
              QStringLiteral("Доступна версия 1.0.1+2"));
    EXPECT_EQ(componentNamed<DialogLine>(dialog->dialog().children, "Новая версия")->value, QStringLiteral("1.0.1+2"));
    EXPECT_EQ(labels(dialog->dialog().actions), (QStringList{"Закрыть", "Проверить обновление", "Скачать обновление"}));
    // The manual check neither offers the update dialog nor touches the daily rule.
    EXPECT_FALSE(state.fields().updateAvailable);

    ASSERT_TRUE(dialogs->tap(QStringLiteral("Скачать обновление")));
    EXPECT_FALSE(dialog->isOpen());
    ASSERT_TRUE(waitUntil([&] { return opener->opened.size() == 1; }));
    EXPECT_EQ(opener->opened[0].toString(), sandbox().url("/download/LumoraVPN-Windows-1.0.1.zip"));
}

// One running state serves all cases; what varies is the service's answer, and a new dialog is
// opened for each.
TEST_F(UpdateCheck, VersionDialogResultTexts)
{
    LumoraHomeState& state = start();
    struct Case {
        const char* name;
        // A null value means that no fault is injected; a null manifest in the next field means
        // that none is published.
        Json fault;
        Json manifest;
        QString result;
    };
    // Five answers lead to two texts: a failed or unreadable reply is a failure, while a valid
    // reply with nothing to download counts as up to date. That includes 9.0.0, newer but with an
    // empty link.
    const Case cases[] = {
        {"network failure", {{"path", kManifestPath.toStdString()}, {"action", "reset"}}, nullptr,
         QStringLiteral("Не удалось проверить обновление. VPN продолжит работать")},
        {"not JSON", {{"path", kManifestPath.toStdString()}, {"action", "html"}, {"status", 200}}, nullptr,
         QStringLiteral("Не удалось проверить обновление. VPN продолжит работать")},
        {"no manifest", nullptr, nullptr, QStringLiteral("Установлена актуальная версия")},
        {"not newer", nullptr, {{"version", "1.0.0"}, {"build", 0}, {"download_url", "https://x.example/a.zip"}},
         QStringLiteral("Установлена актуальная версия")},
        {"newer without link", nullptr, {{"version", "9.0.0"}, {"download_url", ""}},
         QStringLiteral("Установлена актуальная версия")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fault left from the previous case would otherwise decide this one as well.
        sandbox().clearFaults();
        sandbox().setSettings({{"manifest", c.manifest}});
        if (!c.fault.is_null())
            sandbox().injectFault(c.fault);
        state.showVersionDialog();
        const auto dialog = dialogs->top();
        ASSERT_TRUE(dialogs->tap(QStringLiteral("Проверить обновление")));
        // The tap has already changed the label to the running text, so the return of the first
        // label means that the check has ended.
        ASSERT_TRUE(waitUntil([&] { return labels(dialog->dialog().actions).contains("Проверить обновление"); }));
        EXPECT_EQ(componentNamed<DiagnosticTextBlock>(dialog->dialog().children, "Результат")->text, c.result);
        EXPECT_FALSE(labels(dialog->dialog().actions).contains("Скачать обновление"));
        // Closed so that the next case finds its own new dialog on top.
        dialogs->tap(QStringLiteral("Закрыть"));
    }
}

TEST_F(UpdateCheck, ClosingTheVersionDialogDropsARunningCheck)
{
    LumoraHomeState& state = start();
    // The automatic check has to be over, because the request awaited below must come from the
    // dialog.
    ASSERT_TRUE(waitUntil([&] { return !storedText(kStampKey).isEmpty(); }));
    sandbox().reset();
    // Holds the answer back for 300 ms, so the dialog is closed while the check is still under
    // way.
    sandbox().injectFault({{"path", kManifestPath.toStdString()}, {"delayMs", 300}});
    state.showVersionDialog();
    const auto dialog = dialogs->top();
    ASSERT_TRUE(dialogs->tap(QStringLiteral("Проверить обновление")));
    dialogs->tapOutside();
    EXPECT_FALSE(dialog->isOpen());
    ASSERT_TRUE(waitUntil([&] { return requestCount(kManifestPath) >= 1; }));
    // Twice the injected delay, so the answer has had time to arrive and could have been applied.
    QTest::qWait(600);
    // Nothing was applied to the closed dialog or the home state.
    EXPECT_EQ(componentNamed<DiagnosticTextBlock>(dialog->dialog().children, "Результат")->text,
              QStringLiteral("Проверяем обновление…"));
    // The restored manifest is newer than the installed version, so an answer applied to the state
    // would be visible here.
    EXPECT_FALSE(state.fields().updateAvailable);
    EXPECT_EQ(dialogs->top(), nullptr);

    // A new opening starts from its initial values.
    state.showVersionDialog();
    EXPECT_EQ(componentNamed<DiagnosticTextBlock>(dialogs->top()->dialog().children, "Результат")->text,
              QStringLiteral("Нажмите «Проверить обновление»"));
}

TEST_F(UpdateCheck, VersionsAreLoadedAtStart)
{
    LumoraHomeState& state = start();
    const InstalledVersionText installed = readPackageVersion();
    // Builds the expectation from the same package data; a version that cannot be parsed becomes
    // the default value, which is shown as unknown.
    const AppVersion expected = AppVersion::tryParse(installed.version, installed.build).value_or(AppVersion{});
    ASSERT_TRUE(waitUntil([&] { return state.fields().appVersion == expected; }));
    EXPECT_EQ(state.appVersionUi(), expected.isKnown() ? expected.display() : QStringLiteral("не определена"));

    // The asset may be absent where the tests run, so both outcomes are accepted: its trimmed
    // version, or the unknown text.
    QFile asset(packagedAssetPath(QStringLiteral("third_party/sing-box/sing-box-version.json")));
    if (asset.open(QIODevice::ReadOnly)) {
        const Json json = Json::parse(asset.readAll().toStdString());
        EXPECT_EQ(state.fields().singBoxVersion, qs(json.at("version")).trimmed());
    } else {
        EXPECT_EQ(state.fields().singBoxVersion, QStringLiteral("не определена"));
    }
}

TEST(AppVersionTexts, ScreenAndServiceForms)
{
    EXPECT_EQ(appVersionUiText(AppVersion{}), QStringLiteral("не определена"));
    EXPECT_EQ(appVersionValueText(AppVersion{}), QStringLiteral("unknown"));
    // A build number alone makes a version known: 0.0.0+1 is printed, while four zeros give the
    // unknown text. That text differs between the screen and the service form.
    EXPECT_EQ(appVersionUiText(AppVersion{0, 0, 0, 1}), QStringLiteral("0.0.0+1"));
    EXPECT_EQ(appVersionValueText(AppVersion{1, 4, 2, 17}), QStringLiteral("1.4.2+17"));
}
