#include "temp_env.h"
#include <QDir>

namespace lumora::test {

QString binDir()
{
    const QString fromEnv = qEnvironmentVariable("LUMORA_BIN_DIR");
    return fromEnv.isEmpty() ? QStringLiteral(LUMORA_TEST_BIN_DIR) : fromEnv;
}

QString simToolsDir() { return binDir() + "/sim-windows"; }

QString simSystemDir() { return simToolsDir() + "/system32"; }

SystemTools simSystemTools() { return SystemTools::inFolder(simSystemDir()); }

QString testDataDir() { return QStringLiteral(LUMORA_TEST_DATA_DIR); }

EnvGuard::~EnvGuard()
{
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

void EnvGuard::remember(const char* name)
{
    if (m_saved.contains(name))
        return;
    if (qEnvironmentVariableIsSet(name))
        m_saved.insert(name, qgetenv(name));
    else
        m_saved.insert(name, std::nullopt);
}

void EnvGuard::set(const char* name, const QString& value)
{
    remember(name);
    qputenv(name, value.toLocal8Bit());
}

void EnvGuard::unset(const char* name)
{
    remember(name);
    qunsetenv(name);
}

void TempEnvFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    for (const QString& p : {appData(), localAppData(), programData(), userProfile(), simState()})
        QDir().mkpath(p);
    m_env.set("APPDATA", appData());
    m_env.set("LOCALAPPDATA", localAppData());
    m_env.set("PROGRAMDATA", programData());
    m_env.set("USERPROFILE", userProfile());
    m_env.set("LUMORA_SIM_STATE", simState());
}

void TempEnvFixture::TearDown() {}

} // namespace lumora::test
