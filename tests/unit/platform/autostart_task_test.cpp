/*
 * Checks how the logon task's definition is written, encoded, decoded and compared, all as text
 * and without registering a task. The expected definition lies in a golden file; most other cases
 * are made from the generated text by replacing one piece of it. The comparison answers with a
 * short reason, or with an empty string when the task is as wanted. A change to the generated XML
 * therefore shows first against the golden file and then in the pieces to be replaced.
 */
#include "platform/autostart_task.h"
#include "support/qt_printers.h"
#include "support/temp_env.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace lumora;

namespace {

const AutostartTaskDefinition kDefinition{QStringLiteral("C:\\Program Files\\Lumora VPN\\lumora-vpn.exe"),
                                          QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001")};

// Opened without text mode, so line ends are compared as they are stored. If the file cannot be
// opened, its path is printed and the comparison then fails on an empty string.
QString golden()
{
    QFile f(test::testDataDir() + "/autostart/autostart-task.xml");
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    return QString::fromUtf8(f.readAll());
}

// The definition with one piece of text replaced.
QString ours(const QString& from = {}, const QString& to = {})
{
    QString xml = autostartTaskXml(kDefinition);
    if (!from.isEmpty()) {
        // A piece that no longer occurs would leave the definition unchanged, and the case would
        // quietly test nothing; this makes it fail instead.
        EXPECT_TRUE(xml.contains(from)) << from.toStdString();
        // Replaces every occurrence. Text found twice, such as the Enabled element of both the
        // trigger and the settings, has to be passed with its neighbouring line to hit just one.
        xml.replace(from, to);
    }
    return xml;
}

} // namespace

TEST(AutostartTask, DefinitionMatchesTheGoldenFile)
{
    EXPECT_EQ(autostartTaskXml(kDefinition), golden());
    // The SID is part of the name, so each user of a machine has a separate task.
    EXPECT_EQ(autostart_task::nameFor(kDefinition.userSid),
              QStringLiteral("\\Lumora VPN\\Autostart S-1-5-21-1004336348-1177238915-682003330-1001"));
    // Characters XML gives a meaning to stay text.
    const QString xml = autostartTaskXml({QStringLiteral("D:\\R&D <x>\\lumora-vpn.exe"), kDefinition.userSid});
    // The path stands in quotes because it may contain spaces, and those quotes are escaped like
    // the other special characters.
    EXPECT_TRUE(xml.contains(QStringLiteral("<Command>&quot;D:\\R&amp;D &lt;x&gt;\\lumora-vpn.exe&quot;</Command>")));
}

TEST(AutostartTask, FileIsUtf16WithItsMarkAndReadsBack)
{
    const QString xml = autostartTaskXml({QStringLiteral("C:\\Users\\Иван\\Downloads\\lumora-vpn.exe"), kDefinition.userSid});
    const QByteArray file = autostartTaskFile(xml);
    // FF FE marks little-endian UTF-16.
    ASSERT_TRUE(file.startsWith("\xff\xfe"));
    // Two bytes for the mark and two for each UTF-16 unit, which is what QString::size() counts;
    // Cyrillic letters take one unit each.
    EXPECT_EQ(file.size(), 2 + 2 * xml.size());
    // The text comes back from "<Task" on, without the XML declaration, whose encoding would no
    // longer be true of decoded text.
    EXPECT_EQ(taskDefinitionText(file), std::optional<QString>(xml.mid(xml.indexOf("<Task"))));
    // Output in UTF-8 with its mark, and UTF-16 without one, must decode to the same text.
    EXPECT_EQ(taskDefinitionText("\xef\xbb\xbf" + xml.toUtf8()), std::optional<QString>(xml.mid(xml.indexOf("<Task"))));
    EXPECT_EQ(taskDefinitionText(file.mid(2)), std::optional<QString>(xml.mid(xml.indexOf("<Task"))));
    // What schtasks prints when the task is not there, or Wine's pretended answer.
    EXPECT_EQ(taskDefinitionText("ERROR: The system cannot find the file specified.\r\n"), std::nullopt);
    EXPECT_EQ(taskDefinitionText(""), std::nullopt);
    // Starting like a definition is not enough: text that breaks off before its closing tag is
    // refused as well.
    EXPECT_EQ(taskDefinitionText("<Task><Settings>"), std::nullopt);
}

TEST(AutostartTask, WhatARegisteredTaskReadBackSays)
{
    // As Task Scheduler exports it: its own additions, and defaults it leaves out.
    const QString exported = ours("  <RegistrationInfo>\r\n", "  <RegistrationInfo>\r\n    <Date>2027-01-02T10:00:00</Date>\r\n"
                                                              "    <Author>PC\\ivan</Author>\r\n"
                                                              "    <URI>\\Lumora VPN\\Autostart S-1</URI>\r\n")
                                 .replace("<RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>", "")
                                 .replace("<Enabled>true</Enabled>\r\n    <ExecutionTimeLimit>",
                                          "<AllowHardTerminate>true</AllowHardTerminate>\r\n    <ExecutionTimeLimit>");
    // An element left out counts with the Task Scheduler's default. For RunOnlyIfNetworkAvailable
    // that is false, as wanted, so the exported task still matches; for DisallowStartIfOnBatteries
    // it is true, so leaving it out is a difference. The program path is compared without regard
    // to quotes or letter case. Only an absent value is "missing": unreadable text counts as
    // "other settings".
    const struct {
        const char* name;
        std::optional<QString> readBack;
        QString difference;
    } cases[] = {
        {"ours", ours(), ""},
        {"exported by Windows", exported, ""},
        {"the path in another letter case, unquoted", ours("&quot;C:\\Program Files\\Lumora VPN\\lumora-vpn.exe&quot;",
                                                           "c:\\program files\\lumora vpn\\LUMORA-VPN.EXE"), ""},
        {"not there", std::nullopt, "missing"},
        {"disabled task", ours("<Enabled>true</Enabled>\r\n    <ExecutionTimeLimit>", "<Enabled>false</Enabled>\r\n    <ExecutionTimeLimit>"), "disabled"},
        {"disabled trigger", ours("<Enabled>true</Enabled>\r\n      <UserId>", "<Enabled>false</Enabled>\r\n      <UserId>"), "disabled"},
        {"another copy of the program", ours("C:\\Program Files\\Lumora VPN", "C:\\Users\\ivan\\Downloads\\LumoraVPN"), "another path"},
        {"default priority", ours("<Priority>5</Priority>", "<Priority>7</Priority>"), "other settings"},
        {"time limit", ours("PT0S", "PT72H"), "other settings"},
        {"battery default", ours("<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>", ""), "other settings"},
        {"stops on battery", ours("<StopIfGoingOnBatteries>false", "<StopIfGoingOnBatteries>true"), "other settings"},
        {"needs a network", ours("<RunOnlyIfNetworkAvailable>false", "<RunOnlyIfNetworkAvailable>true"), "other settings"},
        {"runs in parallel", ours("IgnoreNew", "Parallel"), "other settings"},
        {"not elevated", ours("HighestAvailable", "LeastPrivilege"), "other settings"},
        {"password logon", ours("InteractiveToken", "Password"), "other settings"},
        {"no argument", ours("<Arguments>--autostart</Arguments>", ""), "other settings"},
        {"a second action", ours("    </Exec>\r\n", "    </Exec>\r\n    <Exec><Command>calc.exe</Command></Exec>\r\n"), "other settings"},
        {"a second trigger", ours("  </Triggers>", "    <BootTrigger><Enabled>true</Enabled></BootTrigger>\r\n  </Triggers>"), "other settings"},
        {"another user's logon", ours("<UserId>S-1-5-21-1004336348-1177238915-682003330-1001</UserId>\r\n    </LogonTrigger>",
                                      "<UserId>S-1-5-21-1-2-3-500</UserId>\r\n    </LogonTrigger>"), "other settings"},
        {"not a definition", QStringLiteral("<Task"), "other settings"},
    };
    // The reason is compared word for word, because it also appears in the sentence that
    // reconcile() returns.
    for (const auto& c : cases)
        EXPECT_EQ(autostartTaskDifference(c.readBack, kDefinition), c.difference) << c.name;
}
