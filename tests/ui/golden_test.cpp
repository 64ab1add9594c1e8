// Golden screenshots of the main screen (wide and narrow, in four states), of
// the settings, tariff and diagnostics dialogs, and of the version, update,
// server and Telegram code dialogs at the narrowest and a wide window, with
// the clocks frozen.
#include "golden_image.h"
#include "ui/globe_view.h"
#include "ui_fixture.h"

namespace lumora::test {
namespace {

// Puts the home window into fixed states, grabs it and compares each picture with its golden. A
// state function overwrites HomeFields, show() applies it and lets the screen settle, and
// picture() takes the image for expectMatchesGolden(). prepare() has to come first, because it
// creates the window, pins the animation values and waits for the globe. Dialogs are opened
// through the state object and closed before the next one is taken.
constexpr QSize wideWindow(1280, 800);
constexpr QSize narrowWindow(460, 900);

// The name becomes the last part of the golden's file name, so renaming a state orphans its
// picture.
struct ScreenState {
    const char* name;
    std::function<void(HomeFields&)> fields;
};

// Like the other state functions it starts from fresh fields, so nothing set by an earlier picture
// carries over.
void idleWithoutAccess(HomeFields& f)
{
    f = HomeFields{};
}
void connecting(HomeFields& f)
{
    f = HomeFields{};
    f.accessActive = true;
    f.accessUntil = "24.12";
    f.busy = true;
    f.connecting = true;
    f.vpnStatus = "connecting";
    f.connectionStageText = QStringLiteral("Подключаемся к Германии…");
}
void connected(HomeFields& f)
{
    f = HomeFields{};
    f.accessActive = true;
    f.accessUntil = "24.12";
    f.connected = true;
    f.trafficVerified = true;
    f.vpnStatus = "connected";
    f.connectionDuration = "00:12:45";
    f.selectedServerCode = "DE-Reality";
}
// Access stays active here, so the picture shows a failed connection and not a missing plan.
void failed(HomeFields& f)
{
    f = HomeFields{};
    f.accessActive = true;
    f.accessUntil = "24.12";
    f.vpnStatus = "error";
    f.lastError = QStringLiteral("Ошибка подключения: Telegram не отвечает через VPN");
}

class GoldenTest : public UiFixture {
protected:
    void prepare(QSize size)
    {
        createHome(size);
        // Constant values replace the running animation, so every grab shows the same frame.
        screen().setFrameSource([] { return MainScreen::FrameValues{0.3, 0.5}; });
        // The textured globe can appear after the window does; a grab before that would not match
        // the golden.
        ASSERT_TRUE(waitUntil([&] { return screen().globe()->showsTexturedGlobe(); }, 20s));
    }
    void show(const std::function<void(HomeFields&)>& fields)
    {
        state().update([&](HomeFields& f) {
            const AppVersion version = f.appVersion; // read at start-up; kept on screen
            // The state functions replace the whole structure, which would wipe the version too,
            // so it is saved before and put back after.
            fields(f);
            f.appVersion = version;
        });
        home->snackBar()->dismiss();
        // Focus left on the main screen could draw a highlight that depends on earlier steps. With
        // a dialog open it stays, since the dialog's focused control belongs in the picture.
        if (QWidget* focus = QApplication::focusWidget(); focus && !topDialog())
            focus->clearFocus();
        QTest::qWait(320); // the button's decoration blend settles
    }
    QImage picture()
    {
        // Runs pending layout and update events, so the grab shows the state just applied.
        QCoreApplication::processEvents();
        return home->grab().toImage();
    }
};

TEST_F(GoldenTest, MainScreenWideAndNarrow)
{
    const QList<ScreenState> states = {{"idle", idleWithoutAccess}, {"connecting", connecting},
                                       {"connected", connected}, {"error", failed}};
    // Two layouts with four states give eight goldens, such as main_narrow_error.
    for (const auto& [layout, size] : {std::pair{"wide", wideWindow}, std::pair{"narrow", narrowWindow}}) {
        prepare(size);
        for (const ScreenState& s : states) {
            SCOPED_TRACE(s.name);
            show(s.fields);
            expectMatchesGolden(picture(), QStringLiteral("main_%1_%2").arg(layout, s.name));
        }
        // Destroys this window before prepare() creates the next one at the other size.
        home.reset();
    }
}

TEST_F(GoldenTest, Dialogs)
{
    prepare(wideWindow);
    show(connected);
    state().showSettingsDialog();
    ASSERT_TRUE(waitForDialog(QStringLiteral("Настройки")));
    expectMatchesGolden(picture(), QStringLiteral("dialog_settings"));
    // Closed before the next state is applied, so that topDialog() then refers to the next dialog.
    topDialog()->session()->close();

    show(idleWithoutAccess);
    state().showTariffDialog();
    ASSERT_TRUE(waitForDialog(QStringLiteral("Доступ Lumora")));
    expectMatchesGolden(picture(), QStringLiteral("dialog_tariffs"));
    topDialog()->session()->close();

    show([](HomeFields& f) {
        // Must come first: connected() resets all fields and would wipe the ones set below.
        connected(f);
        f.apiStatus = QStringLiteral("доступен");
        f.appCodeLinked = false;
        f.hasVpnConfig = true;
        f.singBoxVersion = QStringLiteral("1.11.4");
        f.ipBeforeVpn = QStringLiteral("203.0.113.7");
        f.ipAfterVpn = QStringLiteral("198.51.100.20");
        f.trafficCheckText = QStringLiteral("Telegram и YouTube отвечают через VPN");
    });
    state().showTechnicalDiagnosticsDialog();
    ASSERT_TRUE(waitForDialog(QStringLiteral("Диагностика")));
    // show() cleared the snack bar before this dialog opened, so a message raised since then is
    // cleared here.
    home->snackBar()->dismiss();
    expectMatchesGolden(picture(), QStringLiteral("dialog_diagnostics"));
}

// The dialogs whose rows or buttons are the first to run out of room, at the
// narrowest window and at a wide one; the sandbox offers an update.
class DialogGoldenTest : public GoldenTest {
protected:
    // Set in the constructor because GoogleTest builds the fixture before it calls SetUp(), where
    // the flag has to be in place.
    DialogGoldenTest() { withSandbox = true; }
};

TEST_F(DialogGoldenTest, DialogsAtTheNarrowestAndAWideWindow)
{
    const QSize narrowest(theme::minWindowWidth, theme::minWindowHeight);
    // Each open dialog at both sizes: the window is resized under it.
    auto atBothSizes = [&](const QString& name) {
        for (const auto& [layout, size] : {std::pair{"narrow", narrowest}, std::pair{"wide", wideWindow}}) {
            SCOPED_TRACE(layout);
            home->resize(size);
            // Applies the same state after each resize, and its wait gives the new layout time to
            // settle. The open dialog keeps its focus.
            show(connected);
            expectMatchesGolden(picture(), QStringLiteral("%1_%2").arg(name, QString::fromLatin1(layout)));
        }
        // Back to the narrowest size, so the next dialog also opens there and its first picture
        // needs no shrinking.
        home->resize(narrowest);
        topDialog()->session()->close();
    };
    prepare(narrowest);
    // The automatic check finds the sandbox's newer version and offers it.
    ASSERT_TRUE(waitForDialog(QStringLiteral("Доступна новая версия Lumora VPN")));
    atBothSizes(QStringLiteral("dialog_update"));

    state().showVersionDialog();
    ASSERT_TRUE(waitForDialog(QStringLiteral("Версия приложения")));
    // Gives null when no action has exactly this label, so it can also be polled until a button
    // appears.
    auto actionLabeled = [&](const QString& label) -> QWidget* {
        for (QWidget* w : topDialog()->frame()->actionWidgets())
            if (w->accessibleName() == label)
                return w;
        return nullptr;
    };
    QWidget* check = actionLabeled(QStringLiteral("Проверить обновление"));
    ASSERT_TRUE(check);
    QTest::mouseClick(check, Qt::LeftButton);
    // Looks the buttons up afresh on each poll, because the dialog's content can be rebuilt when
    // the check ends; the earlier pointer is not used after its click.
    ASSERT_TRUE(waitUntil([&] { return actionLabeled(QStringLiteral("Скачать обновление")) != nullptr; }, 10s));
    atBothSizes(QStringLiteral("dialog_version_update"));

    state().showServerSelector();
    ASSERT_TRUE(waitForDialog(QStringLiteral("Выбор сервера")));
    atBothSizes(QStringLiteral("dialog_servers"));

    state().showTelegramCodeDialog();
    ASSERT_TRUE(waitForDialog(QStringLiteral("У меня есть доступ в Telegram")));
    atBothSizes(QStringLiteral("dialog_telegram_code"));
}

} // namespace
} // namespace lumora::test
