// The main screen's geometry and the dialog frame's size limits, on real widgets.
#include "ui/control_column_view.h"
#include "ui/dialog_body.h"
#include "ui/globe_view.h"
#include "ui/main_layout.h"
#include "ui/mini_action_button.h"
#include "ui_fixture.h"

#include <QScrollArea>
#include <QScrollBar>

namespace lumora::test {
namespace {

// The rules are called as plain functions here, with no window. Width alone decides the layout,
// and the lower bound is inclusive: 980 is wide, 979 is not.
TEST(MainLayoutRules, WideFrom980AndGlobeSizes)
{
    EXPECT_TRUE(isWideLayout(980));
    EXPECT_FALSE(isWideLayout(979));
    EXPECT_TRUE(isWideLayout(2000)); // the 1120 cap still leaves the wide layout
    struct Case { QSizeF area; double globe; };
    // The expected sizes fit two capped proportions. Wide areas go by height: 600 × 0.62 = 372,
    // while 900 would give 558 and stops at 430. Narrow areas go by width: 300 × 0.86 = 258, while
    // 500 would give 430 and stops at 330.
    for (const Case& c : {Case{{1200, 600}, 372}, Case{{1200, 900}, 430}, Case{{500, 700}, 330}, Case{{300, 700}, 258}})
        EXPECT_DOUBLE_EQ(globeSizeFor(c.area), c.globe) << c.area.width() << "x" << c.area.height();
}

TEST(MainLayoutRules, WideSharesAndCap)
{
    // The callback stands in for measuring the real column. It ignores its argument and returns a
    // fixed 500, so the geometry can be checked without building a widget.
    const MainLayout wide = computeMainLayout(QSizeF(1400, 700), [](double) { return 500.0; });
    ASSERT_TRUE(wide.wide);
    // 1120 centred in 1400: the globe gets 11 of 21 shares, the column the other 10.
    EXPECT_DOUBLE_EQ(wide.globeSlot.left(), 140);
    // The left edge above is (1400 − 1120) / 2 = 140. The share is about 586.67, which has no
    // exact double, hence the tolerance instead of an exact comparison.
    EXPECT_NEAR(wide.globeSlot.width(), 1120.0 * 11 / 21, 1e-9);
    EXPECT_NEAR(wide.column.right(), 1400 - 140 - theme::columnPadding, 1e-9);
    // The globe is centred in its slot, and both halves are centred on the window's height: 700 /
    // 2 = 350.
    EXPECT_DOUBLE_EQ(wide.globeSquare.center().x(), wide.globeSlot.center().x());
    EXPECT_DOUBLE_EQ(wide.globeSquare.center().y(), 350);
    EXPECT_DOUBLE_EQ(wide.column.center().y(), 350);

    // A 330 globe with a 600 column under it cannot fit a height of 400, so this case forces
    // content taller than the window.
    const MainLayout narrow = computeMainLayout(QSizeF(500, 400), [](double) { return 600.0; });
    ASSERT_FALSE(narrow.wide);
    EXPECT_DOUBLE_EQ(narrow.globeSize, 330);
    EXPECT_GT(narrow.contentHeight, 400); // the column scrolls
    EXPECT_GE(narrow.column.top(), narrow.globeSquare.bottom());
    EXPECT_DOUBLE_EQ(narrow.column.width(), 500 - 2 * theme::columnPadding);
}

TEST(DialogFrameLimits, WidthAndHeightLimits)
{
    // The height limit fits the window height less 64, capped at 680: 700 gives 636, 200 gives
    // 136, and 900 would give 836 but stops at the cap.
    EXPECT_EQ(dialogFrameHeightLimit(700), 636);
    EXPECT_EQ(dialogFrameHeightLimit(900), 680);
    EXPECT_EQ(dialogFrameHeightLimit(200), 136);
    EXPECT_EQ(dialogFrameWidth(1280), 500);
    EXPECT_EQ(dialogFrameWidth(400), 320);
    // Narrower windows give up part of the side inset, never the frame's width.
    EXPECT_EQ(dialogFrameWidth(320), 296);
    // The side inset differs between window widths, 80 in total at 400 and 24 at 320. Walking
    // through the widths one pixel at a time catches a frame that would shrink while its window
    // grows, which single samples could miss.
    for (int w = 320; w < 600; ++w)
        EXPECT_LE(dialogFrameWidth(w), dialogFrameWidth(w + 1)) << w;
}

class MainScreenLayoutTest : public UiFixture {};

TEST_F(MainScreenLayoutTest, WindowSizesGiveTheLayoutAndGlobeOnScreen)
{
    createHome();
    struct Case { QSizeF area; bool wide; double globe; };
    for (const Case& c : {Case{{1200, 600}, true, 372}, Case{{1200, 900}, true, 430}, Case{{980, 600}, true, 372},
                          Case{{979, 600}, false, 330}, Case{{500, 700}, false, 330}, Case{{300, 700}, false, 258}}) {
        // The cases are content areas, while resize takes a window size, hence the conversion. The
        // contentArea check below confirms that it came out exactly, so the 980 and 979 cases
        // really fall on either side of the boundary.
        home->resize(windowForContent(c.area));
        // Geometry is read right after this, so pending layout work has to run first.
        QCoreApplication::processEvents();
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.area.width()).arg(c.area.height()).toStdString());
        EXPECT_EQ(screen().contentArea(), c.area);
        EXPECT_EQ(screen().mainLayout().wide, c.wide);
        EXPECT_DOUBLE_EQ(screen().globe()->globeSize(), c.globe);
        // The column never overlaps the globe's square.
        const QRect column = screen().column()->geometry().adjusted(theme::glowMargin, theme::glowMargin,
                                                                     -theme::glowMargin, -theme::glowMargin);
        // The column widget is larger than what it shows by glowMargin on each side. The shrunken
        // rectangle is compared, so the glow may reach over the globe without failing the test.
        EXPECT_FALSE(QRectF(column).intersects(screen().globe()->globeSquare()));
        if (c.wide) {
            EXPECT_LT(screen().globe()->globeSquare().right(), column.left());
        } else {
            EXPECT_GE(column.top(), screen().globe()->globeSquare().bottom());
            EXPECT_EQ(column.width(), int(c.area.width()) - 2 * theme::columnPadding);
        }
    }
}

TEST_F(MainScreenLayoutTest, NarrowWindowScrollsToItsLastControl)
{
    createHome(windowForContent(QSizeF(420, 420)));
    QScrollArea* area = screen().scrollArea();
    // Without something to scroll, the visibility check at the end would pass and prove nothing.
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    auto* settings = screen().column()->settingsButton();
    // Tab reaches the last control and brings it into view.
    screen().column()->supportButton()->setFocus(Qt::TabFocusReason);
    // The support button comes just before settings in the Tab order, so a single Tab has to move
    // the focus and scroll as well.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), settings);
    QCoreApplication::processEvents();
    const QRect inViewport(settings->mapTo(area->viewport(), QPoint(0, 0)), settings->size());
    EXPECT_TRUE(area->viewport()->rect().contains(inViewport));
}

// Uses a bare host widget instead of the full home window, so the frame's size depends on just the
// host's height and the number of rows.
class DialogFrameSizeTest : public ::testing::Test {
protected:
    // A host window of this height showing a dialog with `rows` diagnostic rows.
    DialogOverlay* open(int height, int rows)
    {
        host = std::make_unique<QWidget>();
        host->resize(800, height);
        host->show();
        // Actions handed to the presenter run at once in the calling thread, so no dispatcher is
        // needed.
        presenter = std::make_unique<WidgetDialogPresenter>(host.get(), [](const Action& a) { a(); });
        session = presenter->show([rows](DialogSession& s) {
            LumoraDialog d{QStringLiteral("Диагностика"), {}, {}};
            for (int i = 0; i < rows; ++i)
                d.children.append(DiagnosticRow{QStringLiteral("public"), QStringLiteral("Строка %1").arg(i),
                                                QStringLiteral("значение"), std::nullopt});
            // The button holds the session by reference, so the session has to outlive the
            // button's use.
            d.actions.append(NeonTextButton{QStringLiteral("Закрыть"), false, [&s] { s.close(); }});
            return d;
        });
        QCoreApplication::processEvents();
        return presenter->topOverlay();
    }
    std::unique_ptr<QWidget> host;
    std::unique_ptr<WidgetDialogPresenter> presenter;
    std::shared_ptr<DialogSession> session;
};

TEST_F(DialogFrameSizeTest, TallBodiesStopAtTheLimitAndScroll)
{
    // Thirty rows overflow even the largest limit, 680, so the frame height is set by the limit
    // and not by the content.
    for (const auto& [height, limit] : {std::pair{700, 636}, std::pair{900, 680}, std::pair{200, 136}}) {
        DialogOverlay* overlay = open(height, 30);
        ASSERT_TRUE(overlay);
        DialogFrame* frame = overlay->frame();
        SCOPED_TRACE(height);
        EXPECT_EQ(frame->height(), limit);
        EXPECT_EQ(frame->width(), 500);
        EXPECT_EQ(frame->geometry().center().y(), overlay->rect().center().y());
        // Title above and actions below stay inside the frame; the body scrolls between them.
        EXPECT_GT(frame->bodyArea()->verticalScrollBar()->maximum(), 0);
        // The point at the button's own height is its bottom edge. Mapped into the frame, it must
        // not pass the frame's height, or the action would be cut off.
        QWidget* close = frame->actionWidgets().constFirst();
        EXPECT_LE(close->mapTo(frame, QPoint(0, close->height())).y(), frame->height());
        EXPECT_GE(frame->bodyArea()->geometry().top(), 18);
    }
}

TEST_F(DialogFrameSizeTest, ShortBodyGivesAFrameAsTallAsItsContent)
{
    DialogOverlay* overlay = open(900, 2);
    ASSERT_TRUE(overlay);
    DialogFrame* frame = overlay->frame();
    EXPECT_LT(frame->height(), 680);
    // With two rows the limit plays no part: the frame takes the natural height for its width, and
    // the body has nothing to scroll.
    EXPECT_EQ(frame->height(), frame->naturalHeight(frame->width()));
    EXPECT_EQ(frame->bodyArea()->verticalScrollBar()->maximum(), 0);
    // Both rows sit fully inside the visible body.
    for (QWidget* row : frame->bodyWidgets()) {
        const QRect r(row->mapTo(frame->bodyArea()->viewport(), QPoint(0, 0)), row->size());
        EXPECT_TRUE(frame->bodyArea()->viewport()->rect().contains(r));
    }
}

} // namespace
} // namespace lumora::test
