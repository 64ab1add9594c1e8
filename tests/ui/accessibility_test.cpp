// What a screen reader gets, read through Qt's accessibility interface and
// the accessibility events: the role, name and state of every custom control,
// a press action, and announcements of status changes and messages.
#include "ui/accessibility.h"
#include "ui/connect_button.h"
#include "ui/control_column_view.h"
#include "ui/info_tile.h"
#include "ui/mini_action_button.h"
#include "ui/server_choice_row_widget.h"
#include "ui/status_panel.h"
#include "ui_fixture.h"

#include <QAccessible>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace lumora::test {
namespace {

QAccessibleInterface* accessible(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_TRUE(iface) << object->metaObject()->className();
    return iface;
}

// The accessibility events sent while it lives, as (event, object, name then).
class EventRecorder {
public:
    struct Seen {
        QAccessible::Event type;
        QObject* object;
        QString name;
    };
    EventRecorder()
    {
        seen().clear();
        // As when a screen reader is attached: Qt drops accessibility events otherwise.
        setPlatformActive(true);
        QAccessible::installUpdateHandler(&record);
    }
    ~EventRecorder()
    {
        QAccessible::installUpdateHandler(nullptr);
        setPlatformActive(false);
    }
    QStringList namesOf(QAccessible::Event type, QObject* object) const
    {
        QStringList names;
        for (const Seen& s : seen())
            if (s.type == type && s.object == object)
                names << s.name;
        return names;
    }
    void clear() { seen().clear(); }

private:
    static void setPlatformActive(bool active)
    {
        QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
        ASSERT_TRUE(platform);
        platform->setActive(active);
    }
    static QList<Seen>& seen()
    {
        static QList<Seen> list;
        return list;
    }
    static void record(QAccessibleEvent* event)
    {
        QString name;
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(event->object()))
            name = event->type() == QAccessible::DescriptionChanged ? iface->text(QAccessible::Description)
                                                                     : iface->text(QAccessible::Name);
        seen().append({event->type(), event->object(), name});
    }
};

class AccessibilityTest : public UiFixture {
protected:
    ControlColumnView& column() const { return *screen().column(); }
};

TEST_F(AccessibilityTest, EveryMainControlHasRoleNameAndState)
{
    createHome();
    struct Case {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
    };
    const QList<Case> cases = {
        {column().connectButton(), QAccessible::Button, "ПОДКЛЮЧИТЬ"},
        {column().telegramButton(), QAccessible::Button, "У меня есть доступ в Telegram"},
        {column().tariffsButton(), QAccessible::Button, "Тарифы"},
        {column().newsButton(), QAccessible::Button, "Канал Lumora"},
        {column().supportButton(), QAccessible::Button, "Поддержка"},
        {column().settingsButton(), QAccessible::Button, "Настройки"},
        {column().statusPanel(), QAccessible::StatusBar, "Доступ не активен"},
        {column().serverTile(), QAccessible::StaticText, "Сервер"},
        {column().accessTile(), QAccessible::StaticText, "Доступ до"},
        {home->snackBar(), QAccessible::AlertMessage, QString()},
    };
    for (const Case& c : cases) {
        QAccessibleInterface* iface = accessible(c.widget);
        ASSERT_TRUE(iface);
        SCOPED_TRACE(c.widget->metaObject()->className());
        EXPECT_EQ(iface->role(), c.role);
        if (!c.name.isNull()) {
            EXPECT_EQ(iface->text(QAccessible::Name), c.name);
        }
        if (c.role == QAccessible::Button) {
            EXPECT_TRUE(bool(iface->state().focusable));
            EXPECT_FALSE(bool(iface->state().disabled));
            ASSERT_TRUE(iface->actionInterface());
            EXPECT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
    }
    EXPECT_EQ(accessible(column().serverTile())->text(QAccessible::Description), QStringLiteral("Автоматически"));
    EXPECT_EQ(accessible(column().statusPanel())->text(QAccessible::Description),
              column().statusPanel()->subtitle());

    // The connect button ignores taps while disconnecting and says so; a press shows.
    ConnectButton* button = column().connectButton();
    QAccessibleInterface* iface = accessible(button);
    state().update([](HomeFields& f) { f.busy = true; f.connected = true; f.vpnStatus = "disconnecting"; });
    EXPECT_TRUE(bool(iface->state().disabled));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("ОТКЛЮЧИТЬ"));
    state().update([](HomeFields& f) { f = HomeFields{}; });
    EXPECT_FALSE(bool(iface->state().disabled));
    QTest::mousePress(button, Qt::LeftButton, {}, button->bodyRect().center().toPoint());
    EXPECT_TRUE(bool(iface->state().pressed));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-5, -5)); // released outside: no tap
    EXPECT_FALSE(bool(iface->state().pressed));
}

TEST_F(AccessibilityTest, PressActionTapsAndServerRowsTellWhichIsChosen)
{
    createHome();
    accessible(column().settingsButton())->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitForDialog(QStringLiteral("Настройки")));
    QAccessibleInterface* dialog = accessible(topDialog());
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("Настройки"));
    topDialog()->session()->close();

    state().showServerSelector();
    ASSERT_TRUE(waitForDialog(QStringLiteral("Выбор сервера")));
    int selected = 0;
    for (QWidget* w : topDialog()->frame()->bodyWidgets()) {
        auto* row = qobject_cast<ServerChoiceRowWidget*>(w);
        ASSERT_TRUE(row);
        QAccessibleInterface* iface = accessible(row);
        SCOPED_TRACE(row->row().option.title.toStdString());
        EXPECT_EQ(iface->role(), QAccessible::RadioButton);
        EXPECT_EQ(iface->text(QAccessible::Name), row->row().option.title);
        EXPECT_TRUE(bool(iface->state().checkable));
        EXPECT_EQ(bool(iface->state().checked), row->row().selected);
        EXPECT_EQ(bool(iface->state().selected), row->row().selected);
        selected += row->row().selected ? 1 : 0;
    }
    EXPECT_EQ(selected, 1);
}

TEST_F(AccessibilityTest, StatusChangesAndEveryMessageAreAnnounced)
{
    createHome();
    EventRecorder events;
    StatusPanel* panel = column().statusPanel();
    state().update([](HomeFields& f) {
        f.accessActive = true;
        f.connecting = true;
        f.busy = true;
        f.vpnStatus = "connecting";
        f.connectionStageText = QStringLiteral("Подключаемся к Германии…");
    });
    state().update([](HomeFields& f) { f.connectionStageText = QStringLiteral("Пробуем Финляндию…"); });
    state().update([](HomeFields& f) {
        f.connecting = false;
        f.busy = false;
        f.connected = true;
        f.vpnStatus = "connected";
        f.connectionDuration = "00:00:01";
    });
    EXPECT_EQ(events.namesOf(QAccessible::NameChanged, panel), (QStringList{"Подключаем", "VPN подключён"}));
    EXPECT_EQ(events.namesOf(QAccessible::DescriptionChanged, panel),
              (QStringList{"Подключаемся к Германии…", "Пробуем Финляндию…", "Подключение работает: 00:00:01"}));
    // The running time changes the subtitle every second without a word.
    events.clear();
    state().update([](HomeFields& f) { f.connectionDuration = "00:00:02"; });
    EXPECT_EQ(panel->subtitle(), QStringLiteral("Подключение работает: 00:00:02"));
    EXPECT_TRUE(events.namesOf(QAccessible::DescriptionChanged, panel).isEmpty());
    EXPECT_EQ(accessible(panel)->text(QAccessible::Description), panel->subtitle());
    state().update([](HomeFields& f) { f.trafficVerified = true; });
    EXPECT_EQ(events.namesOf(QAccessible::DescriptionChanged, panel), QStringList{"Подключение проверено: 00:00:02"});
    // The traffic figures change every second without a word, and are read on request.
    events.clear();
    for (const qint64 rate : {1000, 250000, 1300000})
        state().update([rate](HomeFields& f) {
            f.trafficKnown = true;
            f.downRate = rate;
            f.downTotal += rate;
        });
    EXPECT_TRUE(events.namesOf(QAccessible::DescriptionChanged, panel).isEmpty());
    EXPECT_TRUE(events.namesOf(QAccessible::NameChanged, panel).isEmpty());
    EXPECT_TRUE(accessible(panel)->text(QAccessible::Value).contains(QString("1,2") + QChar(0x00A0) + "МБ/с"));

    // Every message, a failure and a repeat included, is an alert.
    opener->answer = false;
    QTest::keyClick(column().supportButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return home->snackBar()->text() == QStringLiteral("Не удалось открыть поддержку"); }, 3s));
    state().showSnack(QStringLiteral("Диагностика открыта"));
    state().showSnack(QStringLiteral("Диагностика открыта"));
    EXPECT_EQ(events.namesOf(QAccessible::Alert, home->snackBar()),
              (QStringList{"Не удалось открыть поддержку", "Диагностика открыта", "Диагностика открыта"}));
}

} // namespace
} // namespace lumora::test
