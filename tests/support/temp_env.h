#pragma once
// Fresh per-test folders for APPDATA, LOCALAPPDATA, PROGRAMDATA and USERPROFILE,
// and a fresh simulated Windows state. The client finds the simulated tools
// through simSystemTools(), never through PATH.
#include "platform/system_tools.h"
#include "qt_printers.h"
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace lumora::test {

// Folder of the built executables, and of the simulated Windows tools.
QString binDir();
QString simToolsDir();
// The stand-ins laid out like System32, and the client's view of them.
QString simSystemDir();
SystemTools simSystemTools();
QString testDataDir();

// Sets or unsets environment variables and restores them on destruction.
class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard();
    void set(const char* name, const QString& value);
    void unset(const char* name);

private:
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
    void remember(const char* name);
};

class TempEnvFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString root() const { return m_dir.path(); }
    QString appData() const { return m_dir.path() + "/AppData/Roaming"; }
    QString localAppData() const { return m_dir.path() + "/AppData/Local"; }
    QString programData() const { return m_dir.path() + "/ProgramData"; }
    QString userProfile() const { return m_dir.path() + "/User"; }
    QString simState() const { return m_dir.path() + "/sim-state"; }

    QTemporaryDir m_dir;
    EnvGuard m_env;
};

} // namespace lumora::test
