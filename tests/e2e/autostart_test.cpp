// Start with Windows and connect at start: the two settings switches, the logon
// task they keep through the schtasks stand-in, and the next start that repairs
// the task and connects. That Windows really runs the task at logon, elevated
// without a prompt, only a Windows machine shows.
#include "unit/app/home_fixture.h"

#include "platform/autostart_task.h"

#include <QSettings>
#include <QTest>

using namespace lumora;
using namespace lumora::test::flow;
using namespace std::chrono_literals;

namespace {

const QString kExe = QStringLiteral("C:\\Program Files\\Lumora VPN\\lumora-vpn.exe");
const QString kUser = QStringLiteral("S-1-5-21-7-7-7-1001");

class AutostartTest : public HomeFixture {
protected:
    HomeEnvironment autostartEnvironment(UserIdentity identity = {kUser, kUser})
    {
        sandbox->setSettings({{"manifest", nullptr}}); // no update dialog over the settings
        HomeEnvironment env = environment();
        env.autostartExecutable = kExe;
        env.identity = identity;
        return env;
    }
    LumoraHomeState& started(HomeEnvironment env)
    {
        LumoraHomeState& h = create(std::move(env));
        QObject::connect(&h, &LumoraHomeState::snackChanged, [this](const QString& t) { snacks << t; });
        runTask(h.whenStarted(), 30s);
        return h;
    }
    AutostartTask task() const { return AutostartTask(lumora::test::simSystemTools(), {kExe, kUser}); }
    QString taskDifference() const { return autostartTaskDifference(runTask(task().readBack()), task().definition()); }
    bool stored(const QString& key) const { return QSettings(root() + "/prefs.ini", QSettings::IniFormat).value(key).toBool(); }
    const SettingsTile& tile(const QString& title)
    {
        for (const DialogComponent& c : dialogs->top()->dialog().children)
            if (const auto* t = std::get_if<SettingsTile>(&c); t && t->title == title)
                return *t;
        throw std::runtime_error("no tile " + title.toStdString());
    }
    QStringList snacks;
};

TEST_F(AutostartTest, SwitchesAreStoredAndTheLogonTaskFollowsTheFirst)
{
    LumoraHomeState& h = started(autostartEnvironment());
    h.showSettingsDialog();
    EXPECT_EQ(tile("Запускать вместе с Windows").subtitle, QStringLiteral("выключено"));
    EXPECT_EQ(tile("Подключаться при запуске").subtitle, QStringLiteral("выключено"));

    ASSERT_TRUE(dialogs->tap(QStringLiteral("Запускать вместе с Windows")));
    EXPECT_TRUE(h.fields().startWithWindows);
    EXPECT_EQ(tile("Запускать вместе с Windows").subtitle, QStringLiteral("включено"));
    EXPECT_EQ(tile("Запускать вместе с Windows").icon, QStringLiteral("toggle_on"));
    ASSERT_TRUE(waitUntil([&] { return taskDifference().isEmpty(); }, 10s));
    EXPECT_TRUE(stored("startWithWindows"));

    ASSERT_TRUE(dialogs->tap(QStringLiteral("Подключаться при запуске")));
    EXPECT_TRUE(h.fields().connectOnStart);
    EXPECT_TRUE(stored("connectOnStart"));

    ASSERT_TRUE(dialogs->tap(QStringLiteral("Запускать вместе с Windows")));
    EXPECT_FALSE(h.fields().startWithWindows);
    ASSERT_TRUE(waitUntil([&] { return taskDifference() == "missing"; }, 10s));
    EXPECT_FALSE(stored("startWithWindows"));
    EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(AutostartTest, TheNextStartRepairsTheTaskAndConnects)
{
    {
        LumoraHomeState& first = started(autostartEnvironment());
        sandbox->setAccount({{"token", first.fields().authToken.toStdString()}, {"accessDays", 30}});
        runTask(first.setStartWithWindows(true));
        first.setConnectOnStart(true);
        ASSERT_TRUE(taskDifference().isEmpty());
        home.reset();
    }
    // Someone disabled the task, and a Run-key value of ours is left from elsewhere.
    ASSERT_TRUE(runTask(runProcess(lumora::test::simSystemTools().spec(
                    SystemTool::Schtasks, {"/Change", "/TN", task().name(), "/DISABLE"})))
                    .succeeded());
    ASSERT_EQ(taskDifference(), "disabled");
    sim->setRegistryValue(autostart_task::runKey, "LumoraVPN", "\"" + kExe + "\"");

    LumoraHomeState& next = started(autostartEnvironment());
    EXPECT_TRUE(waitUntil([&] { return next.fields().connected; }, 30s)) << next.fields().lastError.toStdString();
    EXPECT_TRUE(waitUntil([&] { return taskDifference().isEmpty(); }, 10s));
    EXPECT_FALSE(sim->registryValue(autostart_task::runKey, "LumoraVPN"));
    runTask(next.stopVpn(), 30s);
}

TEST_F(AutostartTest, ConnectOnStartWaitsForActiveAccess)
{
    {
        LumoraHomeState& first = started(autostartEnvironment());
        first.setConnectOnStart(true);
        home.reset();
    }
    LumoraHomeState& next = started(autostartEnvironment()); // no access on this account
    QTest::qWait(300);
    EXPECT_FALSE(next.fields().connecting || next.fields().connected);
}

// A standard user who typed an administrator's password: a logon task now would
// start at the administrator's logon, so the switch says why it is off.
TEST_F(AutostartTest, ElevatedAsAnotherUserTheSwitchIsUnavailable)
{
    LumoraHomeState& h = started(autostartEnvironment({QStringLiteral("S-1-5-21-7-7-7-500"), kUser}));
    ASSERT_TRUE(waitUntil([&] { return !h.fields().autostartUnavailable.isEmpty(); }, 10s));
    h.showSettingsDialog();
    const SettingsTile& off = tile("Запускать вместе с Windows");
    EXPECT_EQ(off.subtitle, QStringLiteral("Недоступно: программа запущена от имени другого пользователя"));
    EXPECT_FALSE(off.onTap);
    runTask(h.setStartWithWindows(true));
    EXPECT_FALSE(h.fields().startWithWindows);
    EXPECT_EQ(runTask(AutostartTask(lumora::test::simSystemTools(), {kExe, QStringLiteral("S-1-5-21-7-7-7-500")}).readBack()),
              std::nullopt);
}

} // namespace
