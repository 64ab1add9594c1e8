// The program's own icon on the window, and the notification-area icon: its
// look, tooltip and menu follow the state, and its menu drives the real window
// with the sandbox service and the simulated Windows behind it.
#include "app/status_texts.h"
#include "ui/app_icon.h"
#include "ui/lumora_tray.h"
#include "ui_fixture.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

namespace lumora::test {
namespace {

// Drives the tray through its actions and handleActivation(), never by simulated clicks on an
// icon, and compares what it shows with state().fields().
class TrayTest : public UiFixture {
protected:
    void SetUp() override
    {
        // Has to come before UiFixture::SetUp(), which reads the flag once to decide whether to
        // start the service. Set later, sandbox would stay null and the window would be pointed at
        // the closed port.
        withSandbox = true;
        UiFixture::SetUp();
        sandbox->setSettings({{"manifest", nullptr}});
    }
    // The window of an account with active access.
    LumoraTray& activeTray()
    {
        createHome();
        // The account is addressed by the window's own token, so createHome() comes first: it
        // returns only after the start-up loads. Access is granted on the service side here, and
        // nothing waits for the window to notice it.
        sandbox->setAccount({{"token", state().fields().authToken.toStdString()}, {"accessDays", 30}});
        return *home->tray();
    }
    QStringList menuTexts(const LumoraTray& tray) const
    {
        QStringList texts;
        // A separator becomes a dash, so one list comparison checks the grouping as well as the
        // order of the entries.
        for (QAction* a : tray.menu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
        return texts;
    }
};

// withSandbox stays false: the icon checks need a window but no service.
class AppIconTest : public UiFixture {};

// Share of opaque pixels whose colour is grey (r = g = b).
double greyShare(const QImage& image)
{
    int opaque = 0, grey = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Half-transparent edge pixels are left out, because blending makes their colour
            // unreliable.
            if (c.alpha() < 250)
                continue;
            ++opaque;
            // Neighbouring channels may differ by 2 to absorb rounding: (120, 122, 124) still
            // counts as grey, (120, 123, 123) does not.
            if (qAbs(c.red() - c.green()) <= 2 && qAbs(c.green() - c.blue()) <= 2)
                ++grey;
        }
    // An image with no opaque pixel gives 0.0 instead of a division by zero, so a blank picture
    // cannot pass for a greyed one.
    return opaque ? double(grey) / opaque : 0.0;
}

} // namespace

TEST_F(AppIconTest, WindowAndApplicationCarryTheProgramIconAtEverySize)
{
    createHome();
    for (const QIcon& icon : {home->windowIcon(), QApplication::windowIcon()}) {
        ASSERT_FALSE(icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        for (int s : appIconSizes)
            EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
    }
    // Legible at 16 px: a cyan globe in the middle of a dark tile with transparent corners.
    const QImage small = home->windowIcon().pixmap(16, 16).toImage();
    // QIcon may return a pixmap of another size than requested, and the fixed coordinates below
    // mean something only at exactly 16 x 16.
    ASSERT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(small.pixelColor(0, 0).alpha(), 0);
    const QColor centre = small.pixelColor(7, 7);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_GT(centre.blue(), 150);
    EXPECT_GT(centre.green(), 100);
    EXPECT_LT(centre.red(), 120);
    // Two pixels in from the left at half height: inside the tile but clear of the globe.
    const QColor tile = small.pixelColor(2, 8);
    EXPECT_LT(tile.lightness(), 90) << "the tile's edge is dark glass";
}

TEST(TrayLooks, EachStateLooksDifferent)
{
    const QImage off = renderTrayImage(TrayLook::Disconnected, 32);
    const QImage connecting = renderTrayImage(TrayLook::Connecting, 32);
    const QImage on = renderTrayImage(TrayLook::Connected, 32);
    // The remaining 1% leaves room for a few tinted pixels.
    EXPECT_GT(greyShare(off), 0.99) << "disconnected is greyed";
    EXPECT_LT(greyShare(on), 0.5);
    EXPECT_NE(connecting, on);
    // The corner badge: a cyan dot when connected, a dark centre in a pale ring while connecting.
    const QColor dot = on.pixelColor(25, 25);
    EXPECT_EQ(dot, QColor(theme::cyan));
    EXPECT_LT(connecting.pixelColor(25, 25).lightness(), 40);
    // Four pixels above the badge centre, which lands on the pale ring. These coordinates hold
    // only for the 32 px rendering.
    EXPECT_GT(connecting.pixelColor(25, 21).lightness(), 150);
    for (TrayLook look : {TrayLook::Disconnected, TrayLook::Connecting, TrayLook::Connected})
        EXPECT_FALSE(trayIcon(look).isNull());
}

TEST(TrayMenuState, FollowsTheBigButton)
{
    struct Case {
        const char* name;
        std::function<void(HomeFields&)> set;
        TrayLook look;
        QString toggle;
        bool enabled;
    };
    // busy alone does not decide whether the toggle is enabled: with connecting it stays enabled
    // so the attempt can be cancelled, while with disconnecting or another operation it is
    // disabled.
    const Case cases[] = {
        {"no access", [](HomeFields&) {}, TrayLook::Disconnected, "Подключить", true},
        {"idle", [](HomeFields& f) { f.accessActive = true; }, TrayLook::Disconnected, "Подключить", true},
        {"connecting (busy, still cancellable)", [](HomeFields& f) { f.connecting = f.busy = true; },
         TrayLook::Connecting, "Отменить", true},
        {"connected", [](HomeFields& f) { f.connected = true; }, TrayLook::Connected, "Отключить", true},
        {"disconnecting", [](HomeFields& f) { f.connected = f.busy = true; f.vpnStatus = "disconnecting"; },
         TrayLook::Connected, "Отключить", false},
        {"another operation holds the controls", [](HomeFields& f) { f.busy = true; f.accessActive = true; },
         TrayLook::Disconnected, "Подключить", false},
        {"failed", [](HomeFields& f) { f.accessActive = true; f.vpnStatus = "error"; f.lastError = "x: y"; },
         TrayLook::Disconnected, "Подключить", true},
        {"reconnecting a lost tunnel", [](HomeFields& f) { f.connecting = f.reconnecting = f.busy = true; },
         TrayLook::Connecting, "Отменить", true},
    };
    for (const Case& c : cases) {
        // Fresh fields for each case, so no flag leaks from one into the next.
        HomeFields f;
        c.set(f);
        const TrayMenuState s = trayMenuStateOf(f);
        EXPECT_EQ(s.look, c.look) << c.name;
        EXPECT_EQ(s.toggleText, c.toggle) << c.name;
        EXPECT_EQ(s.toggleEnabled, c.enabled) << c.name;
        EXPECT_EQ(s.tooltip, statusTitle(f)) << c.name;
    }
    // While connected the tooltip carries the traffic too.
    HomeFields f;
    // Units are steps of 1024 with one decimal and a comma: 1258291 / 1048576 is just under 1.2
    // and shows as 1,2 МБ, 87040 / 1024 is exactly 85 КБ, 36700160 is exactly 35 МБ, and 2202009
    // rounds to 2,1 МБ.
    f.connected = f.trafficKnown = true;
    f.downRate = 1258291;
    f.upRate = 87040;
    f.downTotal = 36700160;
    f.upTotal = 2202009;
    EXPECT_EQ(trayMenuStateOf(f).tooltip,
              "VPN подключён\n↓ 1,2 МБ/с · ↑ 85 КБ/с\nвсего ↓ 35 МБ · ↑ 2,1 МБ");
}

TEST_F(TrayTest, MenuConnectsCancelsDisconnectsAndFollowsTheState)
{
    LumoraTray& tray = activeTray();
    // Offscreen there is no notification area; the menu is there all the same.
    EXPECT_EQ(tray.systemTrayIcon(), nullptr);
    EXPECT_EQ(menuTexts(tray), (QStringList{"Подключить", "—", "Открыть Lumora VPN", "Выход"}));

    // Connect, and cancel while connecting.
    tray.toggleAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return state().fields().connecting; }, 10s));
    // Read without a further wait: once the state says connecting, the tray must already have
    // followed.
    EXPECT_EQ(tray.shown().look, TrayLook::Connecting);
    EXPECT_EQ(tray.shown().tooltip, "Подключаем");
    EXPECT_EQ(tray.toggleAction()->text(), "Отменить");
    EXPECT_TRUE(tray.toggleAction()->isEnabled());
    // The same action now cancels, since its effect depends on the state and not on a separate
    // menu entry.
    tray.toggleAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return state().currentSnack() == "Подключение отменено"; }, 20s));
    // The snack text alone is not enough to go on: while busy without connecting the toggle is
    // disabled, and triggering a disabled action does nothing.
    ASSERT_TRUE(waitUntil([&] { return !state().fields().busy; }, 20s));
    EXPECT_EQ(tray.toggleAction()->text(), "Подключить");
    EXPECT_EQ(tray.shown().look, TrayLook::Disconnected);

    // Connect to the end, then disconnect.
    tray.toggleAction()->trigger();
    // Waits for busy to clear as well, so that the toggle below is enabled and really disconnects.
    ASSERT_TRUE(waitUntil([&] { return state().fields().connected && !state().fields().busy; }, 60s));
    EXPECT_EQ(tray.shown().look, TrayLook::Connected);
    // The title alone, without the traffic lines that trafficKnown would add.
    EXPECT_EQ(tray.shown().tooltip, "VPN подключён");
    EXPECT_EQ(tray.toggleAction()->text(), "Отключить");
    tray.toggleAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return state().currentSnack() == "VPN отключён"; }, 30s));
    EXPECT_EQ(tray.toggleAction()->text(), "Подключить");
    // After the stop the tooltip falls back to the access status, which shows that the window has
    // picked up the 30 days granted in activeTray().
    EXPECT_EQ(tray.shown().tooltip, "Доступ активен");
}

TEST_F(TrayTest, OpenAndDoubleClickBringTheWindowBack)
{
    LumoraTray& tray = activeTray();
    home->showMinimized();
    ASSERT_TRUE(home->isMinimized());
    // Called directly, because offscreen there is no notification-area icon that could deliver a
    // click.
    tray.handleActivation(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(home->isMinimized()) << "a single click only shows the menu";
    tray.handleActivation(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(home->isMinimized());
    EXPECT_TRUE(home->isVisible());
    // Minimised again so that the menu entry is tested on its own, not on the result of the double
    // click.
    home->showMinimized();
    tray.openAction()->trigger();
    EXPECT_FALSE(home->isMinimized());
}

TEST_F(TrayTest, ExitWhileConnectedStopsSilentlyAndClosesTheWindow)
{
    LumoraTray& tray = activeTray();
    // Connects through the state and runs the task to its end, so the exit starts from a settled
    // connection.
    runTask(state().startVpn(), 60s);
    ASSERT_TRUE(state().fields().connected);
    tray.exitAction()->trigger();
    ASSERT_TRUE(waitUntil([&] { return home->exitAllowed() && !home->isVisible(); }, 20s));
    // Checked after the window has gone: the tunnel process must not outlive it.
    EXPECT_TRUE(simwin::processTable(simState(), "sing-box.exe").isEmpty());
    EXPECT_FALSE(debug->contains("VPN stopped")) << "the exit path's stop is silent";
}

TEST_F(TrayTest, ADroppedTunnelIsAnnounced)
{
    LumoraTray& tray = activeTray();
    // Attached before the tunnel drops, since a spy records only signals emitted after its
    // creation.
    QSignalSpy notes(&tray, &LumoraTray::notificationRequested);
    runTask(state().startVpn(), 60s);
    ASSERT_TRUE(state().fields().connected);
    // Kills the processes behind the program's back, so the state has to discover the loss itself
    // instead of being told by a stop.
    for (const auto& p : simwin::processTable(simState(), "sing-box.exe"))
        simwin::killProcess(p.pid);
    ASSERT_TRUE(waitUntil([&] { return notes.size() == 1; }, 10s));
    EXPECT_EQ(notes.first().at(0).toString(), "Lumora VPN");
    EXPECT_EQ(notes.first().at(1).toString(), "VPN-подключение прервалось, трафик больше не защищён. Нажмите Подключить");
    // The snack bar and the notification must carry the same text, so the message reaches the user
    // with the window open or hidden.
    EXPECT_EQ(home->snackBar()->text(), notes.first().at(1).toString());
    EXPECT_EQ(tray.shown().look, TrayLook::Disconnected);
}

} // namespace lumora::test
