// A person clicking through the real window with the sandbox service and the
// simulated Windows behind it: trial, connect, settings, server choice, the
// hidden diagnostics, copying the report, disconnect; and every dialog opens
// from its control and closes by its action, a tap outside and Escape.
#include "app/status_texts.h"
#include "ui/connect_button.h"
#include "ui/control_column_view.h"
#include "ui/info_tile.h"
#include "ui/material_icon.h"
#include "ui/mini_action_button.h"
#include "ui/status_panel.h"
#include "ui_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumora::test {
namespace {

class ClickThroughTest : public UiFixture {
protected:
    void SetUp() override
    {
        withSandbox = true;
        UiFixture::SetUp();
        // No update offer on top of the screen.
        sandbox->setSettings({{"manifest", nullptr}});
    }
    ControlColumnView& column() const { return *screen().column(); }
    QString statusTitleShown() const { return column().statusPanel()->title(); }

    void click(QWidget* w)
    {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QCoreApplication::processEvents();
    }
    // The body row or action of the top dialog whose accessible name contains the text.
    QWidget* control(const QString& text) const
    {
        if (!topDialog())
            return nullptr;
        DialogFrame* f = topDialog()->frame();
        for (QWidget* w : f->bodyWidgets() + f->actionWidgets())
            if (w->accessibleName().contains(text))
                return w;
        return nullptr;
    }
    // Every icon the top dialog names is built in.
    void expectIconsBuiltIn()
    {
        ASSERT_TRUE(topDialog());
        for (const DialogComponent& c : topDialog()->session()->dialog().children) {
            QString icon;
            if (auto* r = std::get_if<DiagnosticRow>(&c))
                icon = r->icon;
            else if (auto* t = std::get_if<SettingsTile>(&c))
                icon = t->icon;
            else if (auto* b = std::get_if<FullWidthNeonButton>(&c))
                icon = b->icon;
            if (!icon.isEmpty()) {
                EXPECT_TRUE(materialIconExists(icon)) << icon.toStdString() << " in " << topTitle().toStdString();
            }
        }
    }
    // Opens a dialog from its control and closes it the three ways.
    void openAndCloseThreeWays(const std::function<void()>& open, const QString& title, const QString& closeAction)
    {
        SCOPED_TRACE(title.toStdString());
        open();
        ASSERT_TRUE(waitForDialog(title));
        expectIconsBuiltIn();
        click(control(closeAction));
        EXPECT_TRUE(waitForDialog(QString())) << topTitle().toStdString();
        open();
        ASSERT_TRUE(waitForDialog(title));
        QTest::mouseClick(topDialog(), Qt::LeftButton, {}, QPoint(4, 4));
        EXPECT_TRUE(waitForDialog(QString())) << topTitle().toStdString();
        open();
        ASSERT_TRUE(waitForDialog(title));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(waitForDialog(QString())) << topTitle().toStdString();
    }
};

TEST_F(ClickThroughTest, TrialConnectSettingsServerDiagnosticsDisconnect)
{
    createHome();
    EXPECT_EQ(statusTitleShown(), QStringLiteral("Доступ не активен"));

    // Every dialog of the main screen opens from its control and closes three ways.
    openAndCloseThreeWays([&] { click(column().tariffsButton()); }, "Доступ Lumora", "Закрыть");
    openAndCloseThreeWays([&] { click(column().telegramButton()); }, "У меня есть доступ в Telegram", "Отмена");
    openAndCloseThreeWays([&] { click(column().settingsButton()); }, "Настройки", "Закрыть");
    EXPECT_TRUE(opener->opened.isEmpty());

    // The free trial from the tariff dialog.
    click(column().tariffsButton());
    ASSERT_TRUE(waitForDialog("Доступ Lumora"));
    click(control("Бесплатно на 3 дня"));
    EXPECT_TRUE(waitForDialog(QString())) << topTitle().toStdString();
    ASSERT_TRUE(waitUntil([&] { return state().fields().accessActive; }, 15s));
    EXPECT_TRUE(waitUntil([&] { return statusTitleShown() == QStringLiteral("Доступ активен"); }, 5s));
    EXPECT_NE(column().accessTile()->value(), QStringLiteral("--.--"));

    // Connect with the big button.
    click(column().connectButton());
    EXPECT_TRUE(waitUntil([&] { return column().connectButton()->look().label == QStringLiteral("ОТМЕНИТЬ"); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return statusTitleShown() == QStringLiteral("VPN подключён"); }, 60s))
        << statusTitleShown().toStdString() << " / " << column().statusPanel()->subtitle().toStdString();
    EXPECT_EQ(column().connectButton()->look().label, QStringLiteral("ОТКЛЮЧИТЬ"));

    // Settings, then the server selector; choose the second server.
    click(column().settingsButton());
    ASSERT_TRUE(waitForDialog("Настройки"));
    click(control("Выбор сервера"));
    ASSERT_TRUE(waitForDialog("Выбор сервера"));
    expectIconsBuiltIn();
    const auto options = state().lists().serverOptions;
    ASSERT_GE(options.size(), 2);
    click(control(options[1].title));
    EXPECT_TRUE(waitForDialog(QString())) << topTitle().toStdString();
    EXPECT_EQ(state().fields().selectedServerCode, options[1].code);
    EXPECT_EQ(column().serverTile()->value(), options[1].title);
    openAndCloseThreeWays([&] {
        click(column().settingsButton());
        waitForDialog("Настройки");
        click(control("Выбор сервера"));
    }, "Выбор сервера", "Закрыть");

    // Tap the version row until the diagnostics open.
    click(column().settingsButton());
    ASSERT_TRUE(waitForDialog("Настройки"));
    int taps = 0;
    while (topTitle() == QStringLiteral("Настройки") && taps < 20) {
        click(control("Версия приложения"));
        ++taps;
    }
    EXPECT_GT(taps, 1);
    ASSERT_TRUE(waitForDialog("Диагностика", 10s));
    EXPECT_EQ(home->snackBar()->text(), QStringLiteral("Диагностика открыта"));
    expectIconsBuiltIn();

    // Copy the report.
    click(control("Скопировать отчёт"));
    ASSERT_TRUE(waitUntil([&] { return !clipboard->texts.isEmpty(); }, 5s));
    EXPECT_TRUE(clipboard->texts.last().startsWith(QStringLiteral("Lumora VPN Windows")));
    EXPECT_TRUE(clipboard->texts.last().contains(QStringLiteral("Статус VPN: подключён")));
    EXPECT_TRUE(waitUntil([&] { return home->snackBar()->text() == QStringLiteral("Отчёт скопирован"); }, 5s));
    if (topTitle() == QStringLiteral("Диагностика"))
        click(control("Закрыть"));
    EXPECT_TRUE(waitForDialog(QString())) << topTitle().toStdString();

    // The diagnostics entry now sits in the settings; it and the other dialogs close three ways.
    openAndCloseThreeWays([&] {
        click(column().settingsButton());
        waitForDialog("Настройки");
        click(control("Диагностика"));
    }, "Диагностика", "Закрыть");
    openAndCloseThreeWays([&] {
        click(column().settingsButton());
        waitForDialog("Настройки");
        click(control("Резервное подключение"));
    }, "Резервное подключение", "Закрыть");
    openAndCloseThreeWays([&] {
        click(column().settingsButton());
        waitForDialog("Настройки");
        click(control("Проверить обновление"));
    }, "Версия приложения", "Закрыть");

    // Disconnect.
    click(column().connectButton());
    ASSERT_TRUE(waitUntil([&] { return statusTitleShown() == QStringLiteral("Доступ активен"); }, 30s))
        << statusTitleShown().toStdString();
    EXPECT_EQ(column().connectButton()->look().label, QStringLiteral("ПОДКЛЮЧИТЬ"));
    EXPECT_TRUE(waitUntil([&] { return simwin::processTable(simState(), "sing-box.exe").isEmpty(); }, 10s));
}

TEST_F(ClickThroughTest, ClosingTheWindowStopsTheTunnelFirst)
{
    createHome();
    home->close();
    EXPECT_TRUE(waitUntil([&] { return home->exitAllowed(); }, 10s));
    EXPECT_FALSE(home->isVisible());
}

// The stop fails before its first wait (a file where the runtime folder should
// be): the first close must still close the window.
TEST_F(ClickThroughTest, ClosingTheWindowClosesWhenTheStopFailsAtOnce)
{
    createHome();
    const QString runtime = appData() + "/Lumora VPN/runtime";
    QDir(runtime).removeRecursively();
    QDir().mkpath(QFileInfo(runtime).absolutePath());
    QFile blocker(runtime);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(home->close());
    EXPECT_TRUE(home->exitAllowed());
    EXPECT_FALSE(home->isVisible());
    QFile::remove(runtime);
}

} // namespace
} // namespace lumora::test
