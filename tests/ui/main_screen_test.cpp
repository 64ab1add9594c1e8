// The main screen as a person sees it in each state, and the animation policy:
// ticks repaint the globe and the button only, and stop while hidden.
#include "ui/app_header.h"
#include "ui/connect_button.h"
#include "ui/control_column_view.h"
#include "ui/globe_view.h"
#include "ui/info_tile.h"
#include "ui/mini_action_button.h"
#include "ui/status_panel.h"
#include "ui_fixture.h"

#include <QEnterEvent>
#include <QPaintEvent>
#include <QScreen>

namespace lumora::test {
namespace {

// Counts paint events of the watched widgets.
class PaintCounter : public QObject {
public:
    // Widgets without a paint have no entry, and reading them with value() gives 0, so an
    // untouched widget needs no special case.
    QHash<QObject*, int> counts;
    void watch(QWidget* w) { w->installEventFilter(this); }
    // Returning false lets the event go on to the widget. Returning true would swallow the paint
    // and change the very behaviour being counted.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++counts[o];
        return false;
    }
};

class MainScreenTest : public UiFixture {
protected:
    // These helpers reach through the live window, so createHome() has to run before they are
    // used.
    ControlColumnView& column() const { return *screen().column(); }
    ConnectButton& button() const { return *column().connectButton(); }
    void set(const std::function<void(HomeFields&)>& change) { state().update(change); }
};

TEST_F(MainScreenTest, ButtonLabelsAndTapsFollowTheState)
{
    createHome();
    struct Case {
        const char* name;
        std::function<void(HomeFields&)> fields;
        QString label;
        bool disabled;
        bool active;
    };
    // The changes build on one another, because they are applied in turn to the same state. The
    // first resets the fields; the last leaves connected as the disconnecting case set it.
    // Reordering the cases changes what they test.
    const QList<Case> cases = {
        {"idle without access", [](HomeFields& f) { f = HomeFields{}; }, "ПОДКЛЮЧИТЬ", false, false},
        {"connecting while busy", [](HomeFields& f) { f.busy = true; f.connecting = true; f.vpnStatus = "connecting"; },
         "ОТМЕНИТЬ", false, false},
        {"disconnecting", [](HomeFields& f) { f.busy = true; f.connecting = false; f.connected = true; f.vpnStatus = "disconnecting"; },
         "ОТКЛЮЧИТЬ", true, true},
        {"connected without access", [](HomeFields& f) { f.busy = false; f.accessActive = false; f.vpnStatus = "connected"; },
         "ОТКЛЮЧИТЬ", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.fields);
        // No events are processed between the change and these checks, so the button must take its
        // new look within the update itself.
        EXPECT_EQ(button().look().label, c.label);
        EXPECT_EQ(button().look().disabled, c.disabled);
        EXPECT_EQ(button().look().active, c.active); // connected keeps the cyan look
        EXPECT_EQ(button().accessibleName(), c.label);
    }
}

TEST_F(MainScreenTest, DisabledButtonIgnoresTapsAndCancelStaysPossible)
{
    createHome();
    int pressed = 0;
    QObject::connect(&button(), &ConnectButton::pressedWhileEnabled, [&] { ++pressed; });
    set([](HomeFields& f) { f.busy = true; f.connecting = false; f.vpnStatus = "disconnecting"; });
    // A baseline is compared instead of zero, so clicks counted earlier do not matter.
    const int clicksBefore = haptics->clicks;
    // The click aims at the centre of the button's body, not of the whole widget, so it lands on
    // the part that takes taps.
    QTest::mouseClick(&button(), Qt::LeftButton, {}, button().bodyRect().center().toPoint());
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(haptics->clicks, clicksBefore);
    set([](HomeFields& f) { f.connecting = true; f.vpnStatus = "connecting"; });
    // busy is still true from the previous change. Connecting alone makes the button usable again,
    // which keeps cancelling possible while other work is blocked.
    QTest::mouseClick(&button(), Qt::LeftButton, {}, button().bodyRect().center().toPoint());
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(haptics->clicks, clicksBefore + 1);
    set([](HomeFields& f) { f = HomeFields{}; });
}

TEST_F(MainScreenTest, StatusPanelTextsAccentAndLineLimits)
{
    createHome();
    set([](HomeFields& f) { f.vpnStatus = "error"; f.accessActive = true; f.lastError = "Ошибка подключения: boom"; });
    // The reference is taken once and used through the updates below, so the panel has to be
    // updated in place and not replaced.
    StatusPanel& panel = *column().statusPanel();
    EXPECT_EQ(panel.title(), QStringLiteral("Ошибка подключения"));
    EXPECT_EQ(panel.accent(), 0xFF00E5FFu);
    set([](HomeFields& f) { f.accessActive = false; });
    // The status is still an error. Losing access alone turns the accent from cyan to pink, so the
    // colour does not follow the error by itself.
    EXPECT_EQ(panel.accent(), 0xFFFF6A9Eu);
    set([](HomeFields& f) { f.vpnStatus = "connecting"; f.connecting = true; f.connectionStageText = "Подключаемся к Германии…"; });
    EXPECT_EQ(panel.accent(), 0xFFBFF8FFu);
    EXPECT_EQ(panel.subtitle(), QStringLiteral("Подключаемся к Германии…"));
    // A long subtitle is cut after four lines.
    set([](HomeFields& f) {
        f.connectionStageText = QStringLiteral("Очень длинный текст этапа подключения ").repeated(12);
    });
    QCoreApplication::processEvents();
    // The repeated text is 38 × 12 = 456 characters, far more than four lines hold, so the last
    // line has to end in an ellipsis.
    const QStringList lines = panel.subtitleLines();
    EXPECT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…")));
    EXPECT_EQ(panel.accessibleName(), panel.title());
}

TEST_F(MainScreenTest, LongServerTitleWrapsToTwoLines)
{
    createHome(QSize(1280, 800));
    // The option and its selection go in through one update, so the selected code has a matching
    // entry when the tile is refreshed.
    state().updateLists([](HomeFields& f, HomeLists& l) {
        l.serverOptions.append({"X", QStringLiteral("Очень длинное название сервера где-то далеко на севере"), "X"});
        f.selectedServerCode = "X";
    });
    QCoreApplication::processEvents();
    InfoTile& tile = *column().serverTile();
    EXPECT_EQ(tile.value(), QStringLiteral("Очень длинное название сервера где-то далеко на севере"));
    // Too long for half the column: the pair stacks and the title shows whole.
    EXPECT_EQ(tile.valueLines().size(), 2);
    // Joining the lines with spaces gives back the full title, which shows that it broke between
    // words and lost nothing to an ellipsis.
    EXPECT_EQ(tile.valueLines().join(u' '), tile.value());
    EXPECT_EQ(tile.width(), column().accessTile()->width());
    EXPECT_GT(column().accessTile()->y(), tile.y());
    EXPECT_EQ(column().accessTile()->value(), QStringLiteral("--.--"));
}

TEST_F(MainScreenTest, EveryMainControlIsReachedByTabAndNamed)
{
    createHome();
    QList<QWidget*> controls = {&button(), column().telegramButton(), column().tariffsButton(), column().newsButton(),
                                column().supportButton(), column().settingsButton()};
    // Six controls need five Tab presses after this starting focus. Each key goes to whichever
    // widget has the focus by then, so one wrong step shows up in the compared list.
    button().setFocus(Qt::TabFocusReason);
    QList<QWidget*> reached = {QApplication::focusWidget()};
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    EXPECT_EQ(reached, controls);
    QStringList names;
    for (QWidget* c : controls)
        names << c->accessibleName();
    EXPECT_EQ(names, (QStringList{"ПОДКЛЮЧИТЬ", "У меня есть доступ в Telegram", "Тарифы", "Канал Lumora", "Поддержка",
                                  "Настройки"}));
}

TEST_F(MainScreenTest, LinkButtonsOpenTheirLinksOrSayTheyCannot)
{
    createHome();
    // The opener now reports failure. It still records the requested links, which lets the test
    // check both the message and the address that was tried.
    opener->answer = false;
    QTest::keyClick(column().newsButton(), Qt::Key_Space);
    // The message may arrive after the key press has returned, so the test polls for it instead of
    // reading it at once.
    EXPECT_TRUE(waitUntil([&] { return home->snackBar()->text() == QStringLiteral("Не удалось открыть канал Lumora"); }, 3s));
    EXPECT_TRUE(home->snackBar()->isVisible());
    QTest::mouseClick(column().supportButton(), Qt::LeftButton);
    // The new message replaces the old one.
    EXPECT_TRUE(waitUntil([&] { return home->snackBar()->text() == QStringLiteral("Не удалось открыть поддержку"); }, 3s));
    // Both links are requested once and in order, even though the first one failed.
    EXPECT_EQ(opener->openedTexts(), (QStringList{state().environment().newsUrl, state().environment().supportUrl}));
    // Above the bottom edge, inside the window.
    const QRect bar = home->snackBar()->geometry();
    EXPECT_LT(bar.bottom(), home->height() - 10);
    EXPECT_GT(bar.top(), home->height() / 2);
}

TEST_F(MainScreenTest, TicksRepaintOnlyTheGlobeAndTheButton)
{
    createHome();
    // Textures arriving from their loader mid-count would compose one more frame.
    ASSERT_TRUE(waitUntil([&] { return screen().globe()->showsTexturedGlobe(); }, 20s));
    double spin = 0.1, pulse = 0.2;
    // The test owns the clock values: the lambda reads spin and pulse by reference, so changing
    // the variables before tick() decides what the next frame sees.
    screen().setFrameSource([&] { return MainScreen::FrameValues{spin, pulse}; });
    // Paints already pending are flushed before the counter exists, so they are not counted
    // against the ticks.
    QCoreApplication::processEvents();
    PaintCounter counter;
    QList<QWidget*> still = {column().statusPanel(), column().serverTile(), column().accessTile(),
                             column().telegramButton(), column().tariffsButton(), column().newsButton(),
                             column().supportButton(), column().settingsButton(), screen().header()};
    for (QWidget* w : still)
        counter.watch(w);
    counter.watch(screen().globe());
    counter.watch(&button());
    const int composedBefore = screen().globe()->composedFrames();
    for (int i = 1; i <= 5; ++i) {
        // Both values move on each step: the globe and the button are both expected to repaint at
        // least five times below.
        spin = 0.1 + i * 0.01;
        pulse = 0.2 + i * 0.1;
        screen().tick();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        home->repaint(); // flush as a frame would
    }
    for (QWidget* w : still)
        EXPECT_EQ(counter.counts.value(w), 0) << w->metaObject()->className();
    // Paint events are a lower bound, because the explicit repaint may add more. Compositions are
    // compared exactly further down, since a finished frame should be reused.
    EXPECT_GE(counter.counts.value(screen().globe()), 5);
    EXPECT_GE(counter.counts.value(&button()), 5);
    // One globe composition per tick, however many repaints asked for it.
    EXPECT_EQ(screen().globe()->composedFrames() - composedBefore, 5);
    // A tick with the same clock values repaints nothing.
    screen().tick();
    home->repaint();
    EXPECT_EQ(screen().globe()->composedFrames() - composedBefore, 5);
    // A spin step alone redraws the sphere, not the halo over the whole slot.
    const int halosBefore = screen().globe()->composedHalos();
    // pulse keeps its last value, so the frame count goes from 5 to 6 while the halo count stays
    // where it was.
    spin += 0.01;
    screen().tick();
    QCoreApplication::processEvents();
    home->repaint();
    EXPECT_EQ(screen().globe()->composedFrames() - composedBefore, 6);
    EXPECT_EQ(screen().globe()->composedHalos(), halosBefore);
}

TEST_F(MainScreenTest, NoTicksWhileMinimisedOrHidden)
{
    createHome();
    EXPECT_TRUE(screen().animating());
    // Ticks must be seen running first, or the standstill checked below would also hold for a
    // clock that had not started.
    EXPECT_TRUE(waitUntil([&] { return screen().ticks() > 3; }, 2s));
    home->showMinimized();
    EXPECT_TRUE(waitUntil([&] { return !screen().animating(); }, 2s));
    int ticks = screen().ticks();
    // At twenty ticks a second, 200 ms would bring about four more, enough to expose a timer left
    // running.
    QTest::qWait(200);
    EXPECT_EQ(screen().ticks(), ticks);
    home->showNormal();
    EXPECT_TRUE(waitUntil([&] { return screen().animating(); }, 2s));
    // Hiding is tried after restoring, so it has to stop a running animation by itself and not
    // inherit the stop from minimising.
    home->hide();
    EXPECT_TRUE(waitUntil([&] { return !screen().animating(); }, 2s));
    ticks = screen().ticks();
    QTest::qWait(200);
    EXPECT_EQ(screen().ticks(), ticks);
    home->show();
    EXPECT_TRUE(waitUntil([&] { return screen().animating(); }, 2s));
}

TEST_F(MainScreenTest, ConnectButtonBlendsItsDecorationOver260ms)
{
    createHome();
    set([](HomeFields& f) { f.accessActive = false; });
    // Longer than the 260 ms blend, so the transition started by the first change is over before
    // the measured one begins.
    QTest::qWait(300);
    EXPECT_DOUBLE_EQ(button().decorationProgress(), 1.0);
    set([](HomeFields& f) { f.accessActive = true; f.vpnStatus = "idle"; });
    // The second change restarts the progress near 0. After 120 ms a linear blend would stand at
    // about 0.46; the wide bounds leave room for easing and late timers. By 370 ms it has to be
    // complete.
    EXPECT_LT(button().decorationProgress(), 0.5);
    QTest::qWait(120);
    const double middle = button().decorationProgress();
    EXPECT_GT(middle, 0.2);
    EXPECT_LT(middle, 1.0);
    QTest::qWait(250);
    EXPECT_DOUBLE_EQ(button().decorationProgress(), 1.0);
    // The label shrinks to stay on one line in a narrow window.
    EXPECT_EQ(button().labelPixelSize(), theme::connectLabelPx);
    home->resize(330, 700);
    QCoreApplication::processEvents();
    EXPECT_LE(button().labelPixelSize(), theme::connectLabelPx);
}

TEST_F(MainScreenTest, TransitionsRepaintAtTheDisplayRateThenSettle)
{
    createHome();
    // Clocks standing still: only a transition repaints the button.
    screen().setFrameSource([] { return MainScreen::FrameValues{0.3, 0.5}; });
    set([](HomeFields& f) { f.accessActive = false; });
    // Lets the earlier blend run out before the counter is attached, so that its repaints are not
    // counted.
    QTest::qWait(400);
    PaintCounter counter;
    counter.watch(&button());
    set([](HomeFields& f) { f.accessActive = true; f.vpnStatus = "idle"; });
    EXPECT_TRUE(button().transitionRunning());
    // The interval is cut to whole milliseconds: a 60 Hz display gives 1000 / 60 = 16.67, so 16.
    EXPECT_EQ(button().transitionFrameInterval(), int(1000.0 / button().screen()->refreshRate()));
    // At 60 Hz the blend has room for about sixteen frames. The floor of nine tolerates a slow
    // machine but stays clearly above the five of the ordinary clock.
    QTest::qWait(260);
    // About one repaint a refresh through the blend; the 20-a-second clock alone gave five.
    EXPECT_GE(counter.counts.value(&button()), 9);
    EXPECT_TRUE(waitUntil([&] { return !button().transitionRunning(); }, 1s));
    // The last repaint may still be queued when the transition reports its end. This pause lets it
    // through before the count is cleared.
    QTest::qWait(100);
    counter.counts.clear();
    QTest::qWait(300);
    EXPECT_EQ(counter.counts.value(&button()), 0); // settled

    // Hover and press shading fade in the same way.
    const QPointF inside = button().bodyRect().center();
    // The enter event is made by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(inside, inside, button().mapToGlobal(inside));
    QCoreApplication::sendEvent(&button(), &enter);
    EXPECT_LT(button().hoverAmount(), 0.5);
    QTest::qWait(75);
    EXPECT_GT(button().hoverAmount(), 0.0);
    EXPECT_LT(button().hoverAmount(), 1.0);
    QTest::qWait(150);
    EXPECT_DOUBLE_EQ(button().hoverAmount(), 1.0);
    // The count was cleared and then found to be 0, so these repaints come from the hover fade
    // alone.
    EXPECT_GE(counter.counts.value(&button()), 6);
    QTest::mousePress(&button(), Qt::LeftButton, {}, inside.toPoint());
    EXPECT_TRUE(button().transitionRunning());
    QTest::qWait(150);
    EXPECT_DOUBLE_EQ(button().pressAmount(), 1.0);
    // The release still has to undo the press shading, which is checked once the transition ends.
    QTest::mouseRelease(&button(), Qt::LeftButton, {}, QPoint(-5, -5)); // outside: no tap
    EXPECT_TRUE(waitUntil([&] { return !button().transitionRunning(); }, 1s));
    EXPECT_DOUBLE_EQ(button().pressAmount(), 0.0);
}

} // namespace
} // namespace lumora::test
