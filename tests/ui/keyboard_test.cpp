// The window driven by the keyboard alone: a dialog opens with the focus on
// its main control, Enter activates it, Escape closes without a result and
// the focus goes back to the control that opened the dialog; Tab walks the
// rows in reading order and scrolls the focused one into view.
#include "ui/control_column_view.h"
#include "ui/mini_action_button.h"
#include "ui/neon_text_button_widget.h"
#include "ui/server_choice_row_widget.h"
#include "ui/settings_tile_widget.h"
#include "version/app_update_info.h"
#include "ui_fixture.h"

#include <QScrollArea>

namespace lumora::test {
namespace {

class KeyboardTest : public UiFixture {
protected:
    QWidget* focused() const { return QApplication::focusWidget(); }
    void press(int key) { QTest::keyClick(focused() ? focused() : home.get(), Qt::Key(key)); }
    QString focusedName() const { return focused() ? focused()->accessibleName() : QString(); }
};

TEST_F(KeyboardTest, SettingsAndServerSelectorByKeyboardAlone)
{
    createHome();
    MiniActionButton* settings = screen().column()->settingsButton();
    settings->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitForDialog(QStringLiteral("Настройки")));
    // The first row is the main control of a dialog whose only action closes it.
    EXPECT_EQ(focusedName(), QStringLiteral("Выбор сервера"));
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForDialog(QStringLiteral("Выбор сервера")));
    // The selector opens on the chosen server.
    auto* row = qobject_cast<ServerChoiceRowWidget*>(focused());
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->row().selected);
    const QString chosen = state().fields().selectedServerCode;
    press(Qt::Key_Tab);
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitForDialog(QString()));
    EXPECT_EQ(state().fields().selectedServerCode, chosen); // closed without a result
    EXPECT_EQ(focused(), settings);
}

TEST_F(KeyboardTest, EnterActivatesTheMainActionEscapeClosesWithoutIt)
{
    createHome();
    AppUpdateInfo info;
    info.version = QStringLiteral("1.5.0");
    info.build = 20;
    info.downloadUrl = QStringLiteral("https://example.org/LumoraVPN.zip");
    state().showUpdateDialog(info);
    ASSERT_TRUE(waitForDialog(QStringLiteral("Доступна новая версия Lumora VPN")));
    EXPECT_EQ(focusedName(), QStringLiteral("Обновить сейчас"));
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitForDialog(QString()));
    EXPECT_TRUE(opener->openedTexts().isEmpty());

    state().showUpdateDialog(info);
    ASSERT_TRUE(waitForDialog(QStringLiteral("Доступна новая версия Lumora VPN")));
    // Enter reaches the main action also when the focus is on no control of the dialog.
    topDialog()->setFocus();
    press(Qt::Key_Enter);
    EXPECT_TRUE(waitForDialog(QString()));
    EXPECT_TRUE(waitUntil([&] { return opener->openedTexts() == QStringList{info.downloadUrl}; }, 3s));
}

TEST_F(KeyboardTest, CodeFieldKeepsEnterAndEscapeStillCloses)
{
    createHome();
    MiniActionButton* telegram = screen().column()->telegramButton();
    telegram->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitForDialog(QStringLiteral("У меня есть доступ в Telegram")));
    EXPECT_EQ(focusedName(), QStringLiteral("Код из Telegram"));
    QTest::keyClicks(focused(), "AB12");
    press(Qt::Key_Return); // the code is not sent by Enter
    EXPECT_EQ(topTitle(), QStringLiteral("У меня есть доступ в Telegram"));
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitForDialog(QString()));
    EXPECT_EQ(focused(), telegram);
}

TEST_F(KeyboardTest, TabWalksTallDialogsInReadingOrderAndScrollsTheRowIntoView)
{
    createHome(QSize(theme::minWindowWidth, theme::minWindowHeight));
    state().updateLists([](HomeFields&, HomeLists& l) {
        for (int i = 1; i <= 12; ++i)
            l.serverOptions.append({QStringLiteral("X%1").arg(i), QStringLiteral("Сервер %1").arg(i), "X"});
    });
    state().showServerSelector();
    ASSERT_TRUE(waitForDialog(QStringLiteral("Выбор сервера")));
    DialogFrame* frame = topDialog()->frame();
    QScrollArea* area = frame->bodyArea();
    const QList<QWidget*> order = frame->bodyWidgets() + frame->actionWidgets();
    ASSERT_GT(order.size(), 10);
    frame->bodyWidgets().constFirst()->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 1; i <= order.size(); ++i) {
        press(Qt::Key_Tab);
        QWidget* expected = order[i % order.size()]; // from the last action back to the first row
        ASSERT_EQ(focused(), expected) << i;
        if (frame->bodyWidgets().contains(expected)) {
            const QRect shown(expected->mapTo(area->viewport(), QPoint(0, 0)), expected->size());
            EXPECT_TRUE(area->viewport()->rect().contains(shown)) << expected->accessibleName().toStdString();
        }
    }
    press(Qt::Key_Backtab);
    EXPECT_EQ(focused(), order.last());
}

} // namespace
} // namespace lumora::test
