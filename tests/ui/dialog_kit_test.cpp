// The dialog kit on screen: rows, buttons and the text field as a person meets
// them, and the presenter's closing rules (tap outside, Escape, actions).
#include "ui/diagnostic_row_widget.h"
#include "ui/diagnostic_text_block_widget.h"
#include "ui/dialog_body.h"
#include "ui/dialog_line_widget.h"
#include "ui/dialog_text_field_widget.h"
#include "ui/full_width_neon_button_widget.h"
#include "ui/material_icon.h"
#include "ui/neon_text_button_widget.h"
#include "ui/server_choice_row_widget.h"
#include "ui/settings_tile_widget.h"
#include "ui/tariff_row_widget.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTextEdit>

namespace lumora::test {
namespace {

// Shows real dialogs through a WidgetDialogPresenter on a plain host window and drives them with
// synthetic mouse and key events. Most tests pass show() a builder that returns a LumoraDialog,
// then reach the resulting widgets through frame(), body() and action(), whose index is the
// position in the builder's lists. Handlers write to locals captured by reference, so a test
// checks both what ran and what the session returned. A dialog must be open before body() or
// action() is used, because they dereference the frame unchecked. The last test needs no window
// and checks the icon renderer alone.
class DialogKitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(900, 700);
        host.show();
        // A fatal failure here makes the test body be skipped, so no test clicks on a window that
        // never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    std::shared_ptr<DialogSession> show(DialogSession::Builder builder)
    {
        auto session = presenter.show(std::move(builder));
        // Lets posted show, layout and focus events run, so that geometry and focus can be read as
        // soon as this returns.
        QCoreApplication::processEvents();
        return session;
    }
    DialogFrame* frame() const { return presenter.topOverlay() ? presenter.topOverlay()->frame() : nullptr; }
    // An index past the end gives null from value(), and a widget of another type gives null from
    // the cast, so a wrong index shows up as a null pointer.
    template <class T> T* body(int index) const { return qobject_cast<T*>(frame()->bodyWidgets().value(index)); }
    template <class T> T* action(int index) const { return qobject_cast<T*>(frame()->actionWidgets().value(index)); }

    // Declared before the presenter, which takes its address: members are built in this order and
    // destroyed in reverse, so the host outlives the presenter.
    QWidget host;
    int haptics = 0;
    // Stands in for the haptic feedback: it counts the call and must then run the action itself,
    // or the row's handler would never fire.
    WidgetDialogPresenter presenter{&host, [this](const Action& a) {
                                        ++haptics;
                                        a();
                                    }};
};

TEST_F(DialogKitTest, RowsRunTheirHandlersAfterTheHapticTextButtonsWithout)
{
    QStringList taps;
    auto session = show([&](DialogSession&) {
        // The handlers only record a name and none closes the session, so one dialog serves all
        // the clicks and key presses below.
        return LumoraDialog{QStringLiteral("Настройки"),
                            {SettingsTile{"info", "Версия приложения", "1.0.0+1", [&] { taps << "tile"; }},
                             FullWidthNeonButton{"content_copy", "Скопировать отчёт", [&] { taps << "full"; }},
                             TariffRow{TariffPlan{"m1", "30 дней", 30, 120, "популярный"}, [&] { taps << "tariff"; }},
                             ServerChoiceRow{{"AUTO", "Автоматически", "Лучший"}, true, [&] { taps << "server"; }}},
                            {NeonTextButton{"Закрыть", false, [&] { taps << "close"; }}}};
    });
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(frame()->bodyWidgets()[i], Qt::LeftButton);
    // One count for each of the four body rows.
    EXPECT_EQ(haptics, 4);
    QTest::mouseClick(frame()->actionWidgets()[0], Qt::LeftButton);
    // Still 4: the text button ran its handler without going through the presenter's callback.
    EXPECT_EQ(haptics, 4);
    // Keyboard: Enter and Space activate the focused control.
    frame()->bodyWidgets()[0]->setFocus();
    QTest::keyClick(frame()->bodyWidgets()[0], Qt::Key_Return);
    QTest::keyClick(frame()->bodyWidgets()[0], Qt::Key_Space);
    // Four rows in list order, then the text button, then the first tile twice more, once for
    // Return and once for Space. A key that fired twice or not at all would change the list.
    EXPECT_EQ(taps, (QStringList{"tile", "full", "tariff", "server", "close", "tile", "tile"}));
    // The tariff row shows the price with the rouble sign.
    EXPECT_EQ(body<TariffRowWidget>(2)->accessibleName(), QStringLiteral("30 дней, 120 ₽"));
}

TEST_F(DialogKitTest, TapOutsideEscapeAndActionsClose)
{
    // Builds the same dialog three times. One button closes without a value and the other with
    // "A1", so result() shows which way the dialog was closed.
    auto make = [](DialogSession& s) {
        return LumoraDialog{"Доступ Lumora", {DialogLine{"Текущая версия", "1.0.0+1"}},
                            {NeonTextButton{"Закрыть", false, [&s] { s.close(); }},
                             NeonTextButton{"Подключить", true, [&s] { s.close(QStringLiteral("A1")); }}}};
    };
    auto outside = show(make);
    // The point (5, 5) lies near the overlay's corner, clear of the frame, so the click lands on
    // the overlay itself.
    QTest::mouseClick(presenter.topOverlay(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(outside->isOpen());
    EXPECT_FALSE(outside->result().has_value());
    // A tap inside the frame but not on a control keeps it open.
    auto inside = show(make);
    // Halfway across and 10 pixels down is above the title's controls and rows, so only the
    // frame's own background is hit.
    QTest::mouseClick(frame(), Qt::LeftButton, {}, QPoint(frame()->width() / 2, 10));
    EXPECT_TRUE(inside->isOpen());
    // The key goes to whatever holds the focus, as it would for a person, so Escape has to work
    // from there and not only on the overlay.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(inside->isOpen());
    EXPECT_FALSE(inside->result().has_value());
    auto primary = show(make);
    QTest::mouseClick(frame()->actionWidgets()[1], Qt::LeftButton);
    EXPECT_EQ(primary->result(), DialogResult(QStringLiteral("A1")));
    // The result is there as soon as the click returns, but the overlay may go later, so pending
    // events run before it is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(presenter.topOverlay(), nullptr);
}

TEST_F(DialogKitTest, ActionsSitAtTheRightInListOrder)
{
    show([](DialogSession&) {
        return LumoraDialog{"Версия приложения", {},
                            {NeonTextButton{"Закрыть", false, [] {}}, NeonTextButton{"Проверить обновление", true, [] {}},
                             NeonTextButton{"Скачать", true, {}}}};
    });
    const auto actions = frame()->actionWidgets();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_LT(actions[0]->geometry().right(), actions[1]->geometry().left());
    EXPECT_LT(actions[1]->geometry().right(), actions[2]->geometry().left());
    // The mapped point is one past the button's last pixel, so it equals the frame width less the
    // 18 pixel margin: in a frame 500 wide, 482.
    EXPECT_EQ(actions[2]->mapTo(frame(), QPoint(actions[2]->width(), 0)).x(), frame()->width() - 18);
    // Without a handler a text button is disabled; primary only changes the colour.
    auto* download = action<NeonTextButtonWidget>(2);
    EXPECT_FALSE(download->isEnabled());
    // Screen readers take the state from the accessibility interface, so it is checked as well as
    // the widget's own flag.
    EXPECT_TRUE(bool(QAccessible::queryAccessibleInterface(download)->state().disabled));
    EXPECT_TRUE(action<NeonTextButtonWidget>(0)->isEnabled());
    EXPECT_EQ(action<NeonTextButtonWidget>(1)->labelColor(), QColor::fromRgba(theme::cyan));
    EXPECT_NE(action<NeonTextButtonWidget>(0)->labelColor(), QColor::fromRgba(theme::cyan));
}

TEST_F(DialogKitTest, ActionsThatDoNotFitStackAndStayWhole)
{
    // The version dialog with an update found: three actions, wider than the row.
    show([](DialogSession&) {
        return LumoraDialog{"Версия приложения", {DialogLine{"Текущая версия", "1.0.0+1"}},
                            {NeonTextButton{"Закрыть", false, [] {}}, NeonTextButton{"Проверить обновление", true, [] {}},
                             NeonTextButton{"Скачать обновление", true, [] {}}}};
    });
    // The same open dialog is resized from wide to narrow, so this also covers laying out the
    // actions again, not just the first layout.
    for (const int width : {900, 560, 320}) {
        SCOPED_TRACE(width);
        host.resize(width, 700);
        QCoreApplication::processEvents();
        const QList<QWidget*> actions = frame()->actionWidgets();
        // Null at the start of each width, so the first action skips the comparison with its
        // predecessor. After the loop it holds the last action, which the right edge check uses.
        QRect previous;
        for (QWidget* a : actions) {
            // Mapped into the frame's coordinates, so the rectangles compare correctly whatever
            // parent the buttons have.
            const QRect r(a->mapTo(frame(), QPoint(0, 0)), a->size());
            SCOPED_TRACE(a->accessibleName().toStdString());
            // Inside the frame, below the body, and the label whole.
            EXPECT_TRUE(frame()->rect().adjusted(18, 0, -18, -18).contains(r));
            // Below the body's rows (their glow room may reach into the gap) and not covered by it.
            EXPECT_GT(r.top(), frame()->bodyArea()->geometry().bottom() - DialogBody::glowRoom);
            // childAt returns the deepest visible child at the point, so a hit on something inside
            // the button counts too; any other widget there would be covering it.
            QWidget* hit = frame()->childAt(r.center());
            EXPECT_TRUE(hit == a || a->isAncestorOf(hit));
            // A label that wraps needs more height as the width shrinks; a button lower than this
            // would cut its text.
            EXPECT_GE(a->height(), a->heightForWidth(a->width()));
            // Reading order is list order, with nothing on top of anything else.
            if (!previous.isNull()) {
                EXPECT_FALSE(r.intersects(previous));
                // Either the action starts a lower row, or it shares the top of the previous one
                // and lies to its right.
                EXPECT_TRUE(r.top() >= previous.bottom() || (r.top() == previous.top() && r.left() > previous.right()));
            }
            previous = r;
        }
        // QRect::right() is the last pixel inside, hence the extra 1: in a frame 500 wide it is
        // 481, the same edge as 482 for a point just past it.
        EXPECT_EQ(previous.right(), frame()->width() - 18 - 1);
        // Stacked actions need more height, so the frame must have taken its natural height for
        // the new width, with nothing cut or left over.
        EXPECT_EQ(frame()->height(), frame()->naturalHeight(frame()->width()));
    }
}

TEST_F(DialogKitTest, DiagnosticRowsColourAndCutTheirValues)
{
    // The 23 characters repeated 20 times make 460, far more than three lines hold, so the value
    // has to be cut.
    const QString longValue = QString("очень длинное значение ").repeated(20);
    show([&](DialogSession&) {
        return LumoraDialog{"Диагностика",
                            {DiagnosticRow{"cloud_done", "API", "не проверен", std::nullopt},
                             DiagnosticRow{"verified_user", "Доступ", "не активен", false},
                             DiagnosticRow{"memory", "Версия подключения", longValue, true},
                             DiagnosticTextBlock{"Тайминги подключения", "нет данных\nвторая строка"}},
                            {}};
    });
    // The optional flag has three states with a colour each: not known, false and true. An empty
    // value must not fall back to the colour for false.
    EXPECT_EQ(DiagnosticRowWidget::statusColor(std::nullopt), 0xFF94F5FFu);
    EXPECT_EQ(DiagnosticRowWidget::statusColor(false), 0xFFFF6A9Eu);
    EXPECT_EQ(DiagnosticRowWidget::statusColor(true), 0xFF00E5FFu);
    const QStringList lines = body<DiagnosticRowWidget>(2)->valueLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…")));
    EXPECT_GE(body<DiagnosticRowWidget>(0)->height(), theme::diagnosticRowMinHeight);
    // The text block's text is selectable and copyable.
    QTextEdit* text = body<DiagnosticTextBlockWidget>(3)->textView();
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("нет данных\nвторая строка"));
    text->selectAll();
    // QTextCursor::selectedText() puts U+2029 between paragraphs in place of a newline, so it is
    // turned back before comparing.
    EXPECT_EQ(text->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n'),
              QStringLiteral("нет данных\nвторая строка"));
}

TEST_F(DialogKitTest, CodeFieldIsFocusedAndEnterDoesNotSubmit)
{
    // Shared by the field, which writes what is typed, and the button's handler, which reads it at
    // click time.
    auto text = std::make_shared<QString>();
    int submits = 0;
    auto session = show([&](DialogSession& s) {
        return LumoraDialog{"У меня есть доступ в Telegram", {DialogTextField{"Код из Telegram", text, true}},
                            {NeonTextButton{"Отмена", false, [&s] { s.close(); }},
                             NeonTextButton{"Подключить", true, [&s, &submits, text] {
                                                ++submits;
                                                s.close(text->trimmed());
                                            }}}};
    });
    auto* field = body<DialogTextFieldWidget>(0);
    ASSERT_TRUE(field);
    // Nothing has been clicked yet, so the field must have taken the focus when the dialog opened.
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Код из Telegram"));
    QTest::keyClicks(field, " ab12 ");
    QTest::keyClick(field, Qt::Key_Return);
    // Qt::Key_Return is the main key and Qt::Key_Enter the one on the keypad; neither may submit.
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_TRUE(session->isOpen());
    EXPECT_EQ(submits, 0);
    // The field stores the text as typed, spaces included. Trimming happens in the button's
    // handler, so the session's result below is "ab12".
    EXPECT_EQ(*text, QStringLiteral(" ab12 "));
    // The border turns cyan while focused (the focused style is in effect).
    EXPECT_TRUE(field->styleSheet().contains("QLineEdit:focus { border: 1px solid #00E5FF"));
    QTest::mouseClick(frame()->actionWidgets()[1], Qt::LeftButton);
    EXPECT_EQ(session->result(), DialogResult(QStringLiteral("ab12")));
}

TEST_F(DialogKitTest, TabStaysInsideTheDialogAndReachesEveryControl)
{
    // A focusable sibling in the same window: without the dialog's focus trap, Tab could reach it.
    auto* outsideButton = new QPushButton("outside", &host);
    outsideButton->show();
    show([](DialogSession&) {
        return LumoraDialog{"Настройки",
                            {SettingsTile{"public", "Выбор сервера", "Автоматически", [] {}},
                             SettingsTile{"info", "Версия приложения", "1.0.0+1", [] {}}},
                            {NeonTextButton{"Закрыть", false, [] {}}}};
    });
    QSet<QWidget*> reached;
    // Eight presses for three controls go round more than twice, so wrapping from the last control
    // to the first is covered too.
    for (int i = 0; i < 8; ++i) {
        // With no focus widget the key goes to the overlay, so the first Tab still has a receiver.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : presenter.topOverlay(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    EXPECT_FALSE(reached.contains(outsideButton));
    for (QWidget* control : frame()->bodyWidgets() + frame()->actionWidgets()) {
        EXPECT_TRUE(reached.contains(control)) << control->accessibleName().toStdString();
        EXPECT_FALSE(control->accessibleName().isEmpty());
    }
}

TEST_F(DialogKitTest, RebuildReplacesTheContentInPlace)
{
    // Captured by reference, so each run of the builder shows the current count: 0 when the dialog
    // opens, 1 after the rebuild.
    int counter = 0;
    auto session = show([&](DialogSession& s) {
        return LumoraDialog{"Версия приложения", {DialogLine{"Результат", QString::number(counter)}},
                            {NeonTextButton{"Проверить", true, [&s, &counter] {
                                 ++counter;
                                 s.rebuild(); // from inside its own handler
                             }}}};
    });
    QTest::mouseClick(frame()->actionWidgets()[0], Qt::LeftButton);
    // Replacing widgets from inside a click handler may finish only when control is back in the
    // event loop, so events run before looking.
    QCoreApplication::processEvents();
    // Fetched after the rebuild, since a row pointer taken earlier could refer to a replaced
    // widget.
    auto* line = qobject_cast<DialogLineWidget*>(frame()->bodyWidgets()[0]);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->line().value, QStringLiteral("1"));
    EXPECT_TRUE(session->isOpen());
}

TEST(MaterialIcons, EveryIconTheScreensNameIsBuiltIn)
{
    for (const char* name : {"auto_awesome", "timer", "vpn_key", "payments", "campaign", "support_agent", "settings",
                             "power_settings_new", "close", "bolt", "arrow_forward", "radio_button_checked",
                             "radio_button_unchecked", "public", "info", "system_update_alt", "monitor_heart",
                             "content_copy"}) {
        const QImage icon = renderMaterialIcon(name, 24, Qt::cyan, 1.0);
        ASSERT_FALSE(icon.isNull()) << name;
        // Something is drawn, in the asked colour.
        int covered = 0;
        // Only fully opaque pixels are compared: along smooth edges the partly transparent ones
        // can carry rounded colours.
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (qAlpha(icon.pixel(x, y)) == 255) {
                    ++covered;
                    EXPECT_EQ(QColor(icon.pixel(x, y)).rgb(), QColor(Qt::cyan).rgb());
                }
        // At 24 by 24 there are 576 pixels; more than 20 solid ones rule out an empty or nearly
        // empty drawing.
        EXPECT_GT(covered, 20) << name;
    }
    // An unknown name gives a null image, which is what makes the null check above meaningful.
    EXPECT_TRUE(renderMaterialIcon("no_such_icon", 24, Qt::cyan, 1.0).isNull());
}

} // namespace
} // namespace lumora::test
