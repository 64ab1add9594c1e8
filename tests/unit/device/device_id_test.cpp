#include "device/device_id.h"
#include "sim_state.h"
#include "support/run_task.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace lumora;
using lumora::test::runTask;
using lumora::test::simSystemTools;
using namespace std::chrono_literals;

namespace {
const QString kGuid = "4C4C4544-0042-4A10-8052-B4C04F4B4E32";

class DeviceIdTest : public lumora::test::TempEnvFixture {
protected:
    // The simulation is built only after the base SetUp has run, which is why sim is an optional
    // and not a plain member. A machine GUID is present by default; tests of the fallbacks remove
    // it or make reg hang.
    void SetUp() override
    {
        TempEnvFixture::SetUp();
        sim.emplace(simState());
        sim->setRegistryValue("HKLM\\SOFTWARE\\Microsoft\\Cryptography", "MachineGuid", kGuid);
    }
    QString storedRegistry() const
    {
        return sim->registryValue("HKCU\\Software\\LumoraVPN", "DeviceId").value_or(QString());
    }
    // A missing file and an empty one both read as an empty array.
    QByteArray storedFile() const
    {
        QFile f(programData() + "/LumoraVPN/device.id");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    std::optional<simwin::SimState> sim;
};
} // namespace

TEST(DeviceIdPure, MachineIdentifierAndValidity)
{
    const auto upper = deviceIdFromMachineGuid(" " + kGuid + " ");
    ASSERT_TRUE(upper);
    // The GUID with spaces around it and the same GUID in lower case give one identifier, so
    // neither spacing nor letter case in the registry changes a device's identity.
    EXPECT_EQ(*upper, *deviceIdFromMachineGuid(kGuid.toLower()));
    EXPECT_TRUE(QRegularExpression("^windows_[0-9a-f]{32}$").match(*upper).hasMatch());
    EXPECT_FALSE(deviceIdFromMachineGuid("   "));
    // sha256("lumora:windows-machine:v1:abc"), first 32 hex digits.
    EXPECT_EQ(*deviceIdFromMachineGuid("ABC"), "windows_" + QString::fromLatin1(
        QCryptographicHash::hash("lumora:windows-machine:v1:abc", QCryptographicHash::Sha256).toHex().left(32)));

    const QString local = newWindowsDeviceId();
    EXPECT_TRUE(QRegularExpression("^windows_local_[0-9a-f]{32}$").match(local).hasMatch());
    EXPECT_NE(local, newWindowsDeviceId());

    struct Case { QString id; bool usable; };
    // The part after the prefix may have 16 to 96 characters: 96 passes and 97 does not. The entry
    // with a dot is long enough and fails on the dot alone, while hyphen and underscore are
    // accepted. Surrounding spaces are tolerated, but the prefix must be in lower case.
    const Case cases[] = {
        {"windows_abcde", false},
        {"windows_" + QString(16, 'a'), true},
        {"windows_" + QString(96, 'Z'), true},
        {"windows_" + QString(97, 'a'), false},
        {"windows_abcdefgh.ijklmnop", false},
        {"  windows_abcdefgh-ijklmn_p  ", true},
        {"Windows_abcdefghijklmnop", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isUsableWindowsDeviceId(c.id), c.usable) << c.id.toStdString();
}

TEST(DeviceIdPure, RegOutputReading)
{
    // The line holding only the name has no type or value and must be skipped. In the real line,
    // the run of spaces inside the value shrinks to one and the trailing space goes.
    const QString output = "\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n"
                           "    MachineGuid\r\n"
                           "    MachineGuid    REG_SZ    4c4c4544-0042 with  spaces \r\n\r\n";
    EXPECT_EQ(registryValueFromRegOutput(output, "MachineGuid"), "4c4c4544-0042 with spaces");
    // reg prints the name as stored, whatever the letter case of the query.
    EXPECT_EQ(registryValueFromRegOutput(output, "machineguid"), "4c4c4544-0042 with spaces");
    // A name that is only the beginning of the stored one must not match.
    EXPECT_EQ(registryValueFromRegOutput(output, "MachineGui"), "");
    EXPECT_EQ(registryValueFromRegOutput("", "X"), "");
    // The explicit length of 3 keeps the bytes from the zero onwards in the string.
    EXPECT_EQ(registryValueFromRegOutput(QString::fromUtf8("\xff\x00\xfe", 3), "X"), "");
}

TEST_F(DeviceIdTest, MachineGuidWinsAndIsMirroredToBothStores)
{
    sim->setRegistryValue("HKCU\\Software\\LumoraVPN", "DeviceId", "windows_" + QString(20, 'b'));
    const QString id = runTask(resolveWindowsDeviceId("windows_" + QString(20, 'c'), simSystemTools()));
    EXPECT_EQ(id, *deviceIdFromMachineGuid(kGuid));
    EXPECT_EQ(storedRegistry(), id);
    EXPECT_EQ(storedFile(), (id + "\n").toUtf8());
}

TEST_F(DeviceIdTest, ValuesStoredUnderANameInAnotherLetterCaseAreRead)
{
    sim->removeRegistryValue("HKLM\\SOFTWARE\\Microsoft\\Cryptography", "MachineGuid");
    sim->setRegistryValue("HKLM\\SOFTWARE\\Microsoft\\Cryptography", "machineguid", kGuid);
    EXPECT_EQ(runTask(readWindowsRegistryValue("HKLM\\SOFTWARE\\Microsoft\\Cryptography", "MachineGuid", simSystemTools())), kGuid);
    sim->setRegistryValue("HKCU\\Software\\LumoraVPN", "DEVICEID", "windows_" + QString(20, 'd'));
    EXPECT_EQ(runTask(readPersistedWindowsDeviceId(simSystemTools())), "windows_" + QString(20, 'd'));
}

TEST_F(DeviceIdTest, WithoutMachineGuidStoresThenPreferencesThenNew)
{
    sim->removeRegistryValue("HKLM\\SOFTWARE\\Microsoft\\Cryptography", "MachineGuid");
    const QString stored = "windows_" + QString(20, 'f');
    // Only the device file holds an identifier, with spaces around it.
    QDir().mkpath(programData() + "/LumoraVPN");
    QFile f(programData() + "/LumoraVPN/device.id");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("  " + stored + "  \n").toUtf8());
    f.close();
    EXPECT_EQ(runTask(resolveWindowsDeviceId("windows_" + QString(20, 'p'), simSystemTools())), stored);
    EXPECT_EQ(storedRegistry(), stored);

    // Nothing stored: the preference value is kept when valid, else a new local one.
    sim->removeRegistryValue("HKCU\\Software\\LumoraVPN", "DeviceId");
    QFile::remove(programData() + "/LumoraVPN/device.id");
    EXPECT_EQ(runTask(resolveWindowsDeviceId("windows_" + QString(20, 'p'), simSystemTools())), "windows_" + QString(20, 'p'));
    sim->removeRegistryValue("HKCU\\Software\\LumoraVPN", "DeviceId");
    QFile::remove(programData() + "/LumoraVPN/device.id");
    const QString fresh = runTask(resolveWindowsDeviceId("bogus", simSystemTools()));
    EXPECT_TRUE(fresh.startsWith("windows_local_"));
    EXPECT_EQ(storedRegistry(), fresh);
}

TEST_F(DeviceIdTest, SlowOrFailingRegFallsThroughAndNoProgramDataSkipsTheFile)
{
    simwin::ToolFault hang;
    hang.hangSeconds = 5;
    sim->setFault("reg", hang);
    DeviceIdLimits limits;
    limits.regTimeout = 200ms;
    const auto started = std::chrono::steady_clock::now();
    const QString id = runTask(resolveWindowsDeviceId("windows_" + QString(20, 'p'), simSystemTools(), limits));
    EXPECT_EQ(id, "windows_" + QString(20, 'p'));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    sim->clearFault("reg");

    EXPECT_EQ(storedFile(), ("windows_" + QString(20, 'p') + "\n").toUtf8());
    QFile::remove(programData() + "/LumoraVPN/device.id");
    m_env.unset("PROGRAMDATA");
    EXPECT_EQ(windowsDeviceStorePath(), "");
    runTask(persistWindowsDeviceId("windows_" + QString(20, 'q'), simSystemTools()));
    EXPECT_EQ(storedRegistry(), "windows_" + QString(20, 'q'));
    EXPECT_TRUE(storedFile().isEmpty());
    runTask(persistWindowsDeviceId("not valid", simSystemTools()));
    EXPECT_EQ(storedRegistry(), "windows_" + QString(20, 'q'));
}
