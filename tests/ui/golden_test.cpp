// Golden screenshots of the main screen (wide and narrow, in four states) and
// of the settings, tariff and diagnostics dialogs, with the clocks frozen.
#include "golden_image.h"
#include "ui/globe_view.h"
#include "ui_fixture.h"

namespace lumora::test {
namespace {

constexpr QSize wideWindow(1280, 800);
constexpr QSize narrowWindow(460, 900);

struct ScreenState {
    const char* name;
    std::function<void(HomeFields&)> fields;
};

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
        screen().setFrameSource([] { return MainScreen::FrameValues{0.3, 0.5}; });
        ASSERT_TRUE(waitUntil([&] { return screen().globe()->showsTexturedGlobe(); }, 20s));
    }
    void show(const std::function<void(HomeFields&)>& fields)
    {
        state().update([&](HomeFields& f) {
            const AppVersion version = f.appVersion; // read at start-up; kept on screen
            fields(f);
            f.appVersion = version;
        });
        home->snackBar()->dismiss();
        if (QWidget* focus = QApplication::focusWidget(); focus && !topDialog())
            focus->clearFocus();
        QTest::qWait(320); // the button's decoration blend settles
    }
    QImage picture()
    {
        QCoreApplication::processEvents();
        return home->grab().toImage();
    }
};

TEST_F(GoldenTest, MainScreenWideAndNarrow)
{
    const QList<ScreenState> states = {{"idle", idleWithoutAccess}, {"connecting", connecting},
                                       {"connected", connected}, {"error", failed}};
    for (const auto& [layout, size] : {std::pair{"wide", wideWindow}, std::pair{"narrow", narrowWindow}}) {
        prepare(size);
        for (const ScreenState& s : states) {
            SCOPED_TRACE(s.name);
            show(s.fields);
            expectMatchesGolden(picture(), QStringLiteral("main_%1_%2").arg(layout, s.name));
        }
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
    topDialog()->session()->close();

    show(idleWithoutAccess);
    state().showTariffDialog();
    ASSERT_TRUE(waitForDialog(QStringLiteral("Доступ Lumora")));
    expectMatchesGolden(picture(), QStringLiteral("dialog_tariffs"));
    topDialog()->session()->close();

    show([](HomeFields& f) {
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
    home->snackBar()->dismiss();
    expectMatchesGolden(picture(), QStringLiteral("dialog_diagnostics"));
}

} // namespace
} // namespace lumora::test
