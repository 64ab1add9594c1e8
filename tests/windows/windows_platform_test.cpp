// The Windows-only code against the system's own implementations: DPAPI, the version
// resource, CreateProcess and command-line quoting, console code pages, process ending,
// reg.exe and the machine GUID, folders under %APPDATA% and %LOCALAPPDATA%.
// Under Wine some Windows programs are missing or partial; a test names each gap.
#include "windows_child_modes.h"

#include "support/run_task.h"

#include "device/device_id.h"
#include "engine/lumora_vpn_engine.h"
#include "logging/safe_file_logger.h"
#include "lumora/build_config.h"
#include "platform/credential_protector.h"
#include "platform/process_runner.h"
#include "platform/qsettings_preference_store.h"
#include "platform/system_tools.h"
#include "version/app_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

using namespace lumora;
using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

// Looks for wine_get_version, which Wine's ntdll exports and Windows' own does not. ntdll is
// mapped into every Win32 process, so GetModuleHandleW finds it without loading anything and there
// is no handle to release.
bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

QString productExecutable() { return QDir(QCoreApplication::applicationDirPath()).filePath("lumora-vpn.exe"); }

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Keeps the name as a bare pointer, so it must outlive the object; a string literal does.
    // Whether the variable was set is recorded before the body changes it, which lets the
    // destructor tell an unset variable from an empty one.
    ScopedEnv(const char* name, const QString& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        qputenv(name, value.toLocal8Bit());
        // The same value again as UTF-16, after qputenv so that this one stands in the process
        // environment: toLocal8Bit cannot carry Cyrillic letters in a code page that lacks them,
        // and the folders used here have such letters.
        SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(QString::fromLatin1(name).utf16()),
                                reinterpret_cast<const wchar_t*>(value.utf16()));
    }
    // Runs on each way out of a test, including the early return of a failed ASSERT, so a changed
    // folder variable does not leak into the next test.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// A temporary folder whose path has a space, Cyrillic letters and an apostrophe.
QString awkwardFolder(const QTemporaryDir& root)
{
    // Each oddity breaks a different mistake: the space an unquoted argument, the apostrophe a
    // single-quoted script string, the Cyrillic a narrow-character path. mkpath accepts an
    // existing folder, so a second call with the same root answers the same path. The folder goes
    // away with root.
    const QString path = root.filePath(QStringLiteral("Пользователь O'Neil dir"));
    QDir().mkpath(path);
    return QDir::toNativeSeparators(path);
}

// A file that cannot be opened reads as empty text, just like an empty one. A test that checks for
// the absence of something must therefore first check that the text is not empty.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// --- credential protection through DPAPI ---

TEST(Dpapi, ProtectsForTheUserAndRefusesAlteredBlobs)
{
    UserCredentialProtector protector;
    const QString token = QStringLiteral("tok_4f1c9a Ж секрет");
    const QString sealed = protector.protect(token);
    ASSERT_TRUE(sealed.startsWith(UserCredentialProtector::protectedPrefix() + "dpapi1:")) << sealed.toStdString();
    EXPECT_FALSE(sealed.contains(QStringLiteral("tok_4f1c9a")));
    EXPECT_EQ(protector.unprotect(sealed), token);
    // A second instance (a later start) opens it too: the key is the user's, not ours.
    UserCredentialProtector later;
    EXPECT_EQ(later.unprotect(sealed), token);

    // A changed byte in the encrypted data or in its signature: the value counts as absent.
    // (Windows also refuses changed header fields; Wine checks only these two parts.)
    const qsizetype base = sealed.indexOf("dpapi1:") + 7;
    // What follows the "dpapi1:" mark (seven characters) is the blob in Base64. It is decoded here
    // so that single bytes can be changed and the result encoded again as well-formed Base64; the
    // refusal then has to come from the decryption.
    const QByteArray blob = QByteArray::fromBase64(sealed.mid(base).toLatin1());
    // Places are counted from the end: for a blob of 230 bytes they are 229 and 182.
    for (const qsizetype at : {blob.size() - 1, blob.size() - 48}) {
        QByteArray changed = blob;
        // XOR with a non-zero value changes whatever byte is there, so the altered blob can never
        // equal the original by chance.
        changed[at] = char(changed[at] ^ 0x5a);
        const QString altered = sealed.left(base) + QString::fromLatin1(changed.toBase64());
        EXPECT_EQ(protector.unprotect(altered), std::nullopt) << at;
    }
    // Two kinds of damage to the text itself: something that is no Base64, and a value cut short.
    // Eight characters are two whole Base64 groups, so the shortened value still decodes and fails
    // as an incomplete blob. Both must answer nullopt, not throw.
    EXPECT_EQ(protector.unprotect(sealed.left(base) + "not base64!"), std::nullopt);
    EXPECT_EQ(protector.unprotect(sealed.left(sealed.size() - 8)), std::nullopt);
}

TEST(Dpapi, PreferenceFileHoldsNoCredentialInClear)
{
    QTemporaryDir root;
    const QString ini = QDir(awkwardFolder(root)).filePath("prefs.ini");
    const QString token = QStringLiteral("bearer-7d1e0c55aa");
    const QString link = QStringLiteral("https://sub.example/s/93f0aa1b");
    UserCredentialProtector protector;
    {
        // The store lives in a scope of its own, so it is flushed and destroyed before the file is
        // read and before a second store opens it.
        QSettingsPreferenceStore store(ini);
        store.writeText("authToken", protector.protect(token));
        store.writeText("vpnSubscriptionUrl", protector.protect(link));
        store.flush();
    }
    const QString text = readAll(ini);
    // Without this, a file that was never written would pass the two checks below. They search for
    // runs of plain letters and digits, which INI escaping leaves as they are, so a clear value
    // could not hide behind it.
    ASSERT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.contains("7d1e0c55aa"));
    EXPECT_FALSE(text.contains("93f0aa1b"));
    QSettingsPreferenceStore reopened(ini);
    // A key that is absent becomes an empty string here, which shows as a failed comparison
    // instead of an access to an empty optional.
    EXPECT_EQ(protector.unprotect(reopened.readText("authToken").value_or(QString())), token);
    EXPECT_EQ(protector.unprotect(reopened.readText("vpnSubscriptionUrl").value_or(QString())), link);
}

// --- the version resource ---

TEST(VersionResource, ProductExecutableCarriesItsVersionIconAndManifest)
{
    const QString exe = productExecutable();
    ASSERT_TRUE(QFile::exists(exe)) << exe.toStdString();
    const InstalledVersionText read = readExecutableProductVersion(exe);
    EXPECT_EQ(read.version, QStringLiteral(LUMORA_APP_VERSION_TEXT));
    EXPECT_EQ(read.build, QStringLiteral(LUMORA_BUILD_NUMBER_TEXT));
    const auto parsed = AppVersion::tryParse(read.version, read.build);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->display(), QStringLiteral(LUMORA_APP_VERSION_TEXT "+" LUMORA_BUILD_NUMBER_TEXT));

    const std::wstring path = QDir::toNativeSeparators(exe).toStdWString();
    // Index -1 with no output arrays asks for the number of icons in the file, not for an icon.
    EXPECT_GE(ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0), 1u);
    // Mapped as data: none of the program's code runs and its DLLs are not loaded, yet its
    // resources can be read.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    for (int size : {16, 32, 48, 256}) {
        // Loaded without LR_SHARED, so each handle belongs to this test and is destroyed below.
        HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
        EXPECT_NE(icon, nullptr) << size;
        if (icon)
            DestroyIcon(static_cast<HICON>(icon));
    }
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifest, nullptr);
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
    // Resource data has no terminating zero, so its size must be given. QByteArray copies the
    // bytes, while the pointer from LockResource is good only as long as the module stays loaded.
    const QByteArray text(bytes, int(SizeofResource(module, manifest)));
    EXPECT_TRUE(text.contains("level=\"requireAdministrator\""));
    EXPECT_TRUE(text.contains("PerMonitorV2"));
    EXPECT_TRUE(text.contains("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")); // Windows 10 and 11
    FreeLibrary(module);
}

TEST(VersionResource, AnExecutableWithoutOneIsAFailureNotAVersion)
{
    // This test program has no version resource: the reader must say so.
    EXPECT_THROW(readExecutableProductVersion(testExecutable()), std::exception);
    EXPECT_THROW(readExecutableProductVersion(QStringLiteral("C:\\no\\such\\file.exe")), std::exception);
}

// --- child processes ---

TEST(Processes, ExitCodesAndStartFailuresThroughCmd)
{
    // A non-zero exit code still counts as Finished: the kind says how the process ended, the code
    // what it answered.
    for (int code : {0, 1, 7, 255}) {
        ProcessSpec spec;
        spec.program = SystemTools::system().path(SystemTool::Cmd);
        spec.arguments = {QStringLiteral("/c"), QStringLiteral("exit %1").arg(code)};
        spec.timeout = 20s;
        const ProcessOutcome outcome = runTask(runProcess(spec));
        EXPECT_EQ(outcome.kind, ProcessOutcome::Kind::Finished) << code;
        EXPECT_EQ(outcome.exitCode, code);
    }
    // A program that cannot be found is an ordinary outcome with an error text, not an exception
    // and not an exit code.
    ProcessSpec missing;
    missing.program = QStringLiteral("lumora-no-such-program.exe");
    missing.timeout = 20s;
    const ProcessOutcome outcome = runTask(runProcess(missing));
    EXPECT_EQ(outcome.kind, ProcessOutcome::Kind::FailedToStart);
    EXPECT_FALSE(outcome.errorText.isEmpty());
}

// The hard cases: "trailing backslash\" needs quotes for its space, and its last backslash must
// then be doubled or it would escape the closing quote. Backslashes before an inner quote need
// doubling too. The empty argument must be passed as a pair of quotes or it would vanish.
TEST(Processes, ArgumentsArriveExactlyAsGiven)
{
    // Windows passes one command line; every argument must survive its quoting rules.
    const QStringList args = {
        QStringLiteral("plain"),
        QStringLiteral("with space"),
        QStringLiteral("C:\\Users\\O'Neil\\AppData\\Roaming\\Lumora VPN\\runtime\\lumora-sing-box.json"),
        QStringLiteral("quote\"inside"),
        QStringLiteral("trailing backslash\\"),
        QStringLiteral("back\\\\\"slashes"),
        QStringLiteral("Привет, мир"),
        QStringLiteral("tab\there"),
        QString(),
    };
    ProcessSpec spec;
    spec.program = testExecutable();
    spec.arguments = QStringList{QStringLiteral("--lumora-echo-args")} + args;
    spec.timeout = 20s;
    const ProcessOutcome outcome = runTask(runProcess(spec));
    ASSERT_TRUE(outcome.succeeded()) << outcome.errorText.toStdString();
    QStringList lines = QString::fromUtf8(outcome.standardOutput).split(u'\n');
    // The nine arguments give nine terminated lines, so ten pieces. The last argument is itself
    // empty, so the pieces end with two empty ones; exactly one is taken off, and the other must
    // stay for the comparison.
    ASSERT_EQ(lines.takeLast(), QString()); // after the last terminator
    EXPECT_EQ(lines, args);
}

TEST(Processes, TimeLimitEndsTheChild)
{
    ProcessSpec spec;
    spec.program = testExecutable();
    spec.arguments = {QStringLiteral("--lumora-sleep")};
    // The child would sleep for a minute. A return within 20 seconds therefore comes from the
    // limit, with ample room for a slow machine.
    spec.timeout = 800ms;
    QElapsedTimer clock;
    clock.start();
    const ProcessOutcome outcome = runTask(runProcess(spec));
    EXPECT_EQ(outcome.kind, ProcessOutcome::Kind::TimedOut);
    EXPECT_LT(clock.elapsed(), 20000);
}

TEST(Processes, KillEndsAConsoleProgram)
{
    ChildProcess child;
    ProcessSpec spec;
    spec.program = testExecutable();
    spec.arguments = {QStringLiteral("--lumora-sleep")};
    ASSERT_TRUE(runTask(child.start(spec)));
    // The id is taken while the child runs, so the same process can be looked up again after its
    // end.
    const qint64 pid = child.processId();
    ASSERT_TRUE(processAlive(pid));
    child.kill();
    EXPECT_TRUE(runTask(child.waitForFinished(10s)));
    EXPECT_FALSE(processAlive(pid));
}

TEST(Processes, TaskkillEndsAProcessTree)
{
    ChildProcess parent;
    ProcessSpec spec;
    spec.program = testExecutable();
    spec.arguments = {QStringLiteral("--lumora-tree")};
    QString childPid;
    // Set before the start, so the one line the parent prints cannot be missed. The waits below
    // give it the chance to arrive: up to 200 rounds of 50 ms, about ten seconds, ending as soon
    // as the id is there.
    parent.onStdoutLine = [&](const QString& line) { childPid = line.trimmed(); };
    ASSERT_TRUE(runTask(parent.start(spec)));
    for (int i = 0; i < 200 && childPid.isEmpty(); ++i)
        runTask(parent.waitForFinished(50ms));
    ASSERT_FALSE(childPid.isEmpty());
    const qint64 grandchild = childPid.toLongLong();
    // Text that is no number would have become 0. This also proves the grandchild was running,
    // without which its absence at the end would show nothing.
    ASSERT_TRUE(processAlive(grandchild));

    // The engine's fallback, word for word.
    ProcessSpec taskkill;
    taskkill.program = SystemTools::system().path(SystemTool::Taskkill);
    taskkill.arguments = {QStringLiteral("/PID"), QString::number(parent.processId()), QStringLiteral("/T"),
                          QStringLiteral("/F")};
    taskkill.timeout = 20s;
    const ProcessOutcome tree = runTask(runProcess(taskkill));
    if (underWine() && tree.exitCode != 0) {
        // Wine 8's taskkill knows only /F, /IM and /PID: it refuses /T. Show what it can do.
        EXPECT_TRUE((tree.outputText() + tree.errorOutputText()).contains(QStringLiteral("invalid command line option")))
            << (tree.outputText() + tree.errorOutputText()).toStdString();
        // Ending a process on Windows leaves its children running, so without /T each of the two
        // has to be ended by its own id.
        for (qint64 pid : {parent.processId(), grandchild}) {
            ProcessSpec one = taskkill;
            one.arguments = {QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/F")};
            EXPECT_TRUE(runTask(runProcess(one)).succeeded()) << pid;
        }
    } else {
        EXPECT_TRUE(tree.succeeded()) << (tree.outputText() + tree.errorOutputText()).toStdString();
    }
    EXPECT_TRUE(runTask(parent.waitForFinished(10s)));
    // The test holds no handle to the grandchild, so it can only ask again by id. Termination may
    // finish a little after taskkill returns; up to five seconds are allowed.
    for (int i = 0; i < 100 && processAlive(grandchild); ++i)
        QThread::msleep(50);
    EXPECT_FALSE(processAlive(grandchild));
}

// --- console code pages ---

TEST(RussianConsole, OemOutputOfConsoleProgramsDecodes)
{
    const QByteArray expected = qgetenv("LUMORA_EXPECT_OEM_CODE_PAGE");
    // The variable turns a skip into a failure: with it set, a code page other than 866 fails the
    // check below. Without it, the test runs where the code page happens to be 866 and skips
    // elsewhere. Its value is not compared, only whether it is empty.
    if (expected.isEmpty() && GetOEMCP() != 866)
        GTEST_SKIP() << "runs as its own test under a Russian locale";
    ASSERT_EQ(GetOEMCP(), 866u) << "the Russian run must see the Russian OEM code page";
    const QString text = QStringLiteral("Подключение по локальной сети — Ёё");
    ProcessSpec spec;
    spec.program = testExecutable();
    spec.arguments = {QStringLiteral("--lumora-oem-echo"), text};
    spec.decoding = OutputDecoding::ConsoleCodePage;
    spec.timeout = 20s;
    const ProcessOutcome outcome = runTask(runProcess(spec));
    ASSERT_TRUE(outcome.succeeded());
    // Code page 866 bytes, not UTF-8: "П" is 0x8F.
    EXPECT_EQ(uchar(outcome.standardOutput.at(0)), 0x8Fu);
    const QStringList lines = outcome.outputLines();
    ASSERT_EQ(lines.size(), 1);
    // Code page 866 has no dash: Windows writes its best fit, the rest comes back exactly.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Подключение по локальной сети "))) << lines[0].toStdString();
    // Ё and ё lie outside the main runs of Cyrillic letters in code page 866 (0xF0 and 0xF1), so a
    // decoder that handles just those runs would fail here.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" Ёё"))) << lines[0].toStdString();

    // cmd.exe's own output in the console code page.
    ProcessSpec cmd;
    // The same decoding for a program that is not ours. A failure prints the raw bytes in hex,
    // since wrongly decoded text would not show which code page was written.
    cmd.program = SystemTools::system().path(SystemTool::Cmd);
    cmd.arguments = {QStringLiteral("/c"), QStringLiteral("echo Привет")};
    cmd.decoding = OutputDecoding::ConsoleCodePage;
    cmd.timeout = 20s;
    const ProcessOutcome echoed = runTask(runProcess(cmd));
    ASSERT_TRUE(echoed.succeeded());
    EXPECT_EQ(echoed.outputLines(), QStringList{QStringLiteral("Привет")})
        << echoed.standardOutput.toHex().toStdString();
}

// --- device identifier against reg.exe ---

TEST(DeviceIdentifier, ReadsTheMachineGuidAndKeepsItsOwnValueInTheRegistry)
{
    const QString guid = runTask(readWindowsRegistryValue(QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Cryptography"),
                                                          QStringLiteral("MachineGuid"), SystemTools::system()));
    // The text form of a GUID: 32 hexadecimal digits and four hyphens, without braces.
    ASSERT_EQ(guid.size(), 36) << guid.toStdString();
    // Kept for the end of the test: a different, new identifier is stored in between, yet
    // resolving must still answer this one. The machine GUID therefore comes before the stored
    // value when the preferences give none.
    const std::optional<QString> derived = deviceIdFromMachineGuid(guid);
    ASSERT_TRUE(derived.has_value());
    EXPECT_TRUE(isUsableWindowsDeviceId(*derived));

    QTemporaryDir root;
    // Declared after root, so the variable is put back before the temporary folder is removed.
    ScopedEnv programData("PROGRAMDATA", awkwardFolder(root));
    const QString key = QStringLiteral("HKCU\\Software\\LumoraVPN");
    // Changing PROGRAMDATA does not redirect the registry, so this is the real value of the
    // current user. It is read before the test writes its own.
    const QString before = runTask(readWindowsRegistryValue(key, QStringLiteral("DeviceId"), SystemTools::system()));
    const QString id = newWindowsDeviceId();
    runTask(persistWindowsDeviceId(id, SystemTools::system()));
    EXPECT_EQ(runTask(readWindowsRegistryValue(key, QStringLiteral("DeviceId"), SystemTools::system())), id);
    EXPECT_EQ(runTask(readPersistedWindowsDeviceId(SystemTools::system())), id);
    EXPECT_TRUE(readAll(windowsDeviceStorePath()).contains(id)) << windowsDeviceStorePath().toStdString();
    // Resolving with nothing from the preferences derives from the machine GUID.
    EXPECT_EQ(runTask(resolveWindowsDeviceId(QString(), SystemTools::system())), *derived);

    // The checks since the value was read are EXPECTs, so a failed one does not return early and
    // skip this. PROGRAMDATA still points at the temporary folder at this moment.
    if (!before.isEmpty())
        runTask(persistWindowsDeviceId(before, SystemTools::system()));
}

TEST(DeviceIdentifier, RegQueryOutputOfThisSystemParses)
{
    ProcessSpec spec;
    spec.program = SystemTools::system().path(SystemTool::Reg);
    spec.arguments = {QStringLiteral("query"), QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Cryptography"),
                      QStringLiteral("/v"), QStringLiteral("MachineGuid")};
    spec.decoding = OutputDecoding::ConsoleCodePage;
    spec.timeout = 20s;
    const ProcessOutcome outcome = runTask(runProcess(spec));
    ASSERT_TRUE(outcome.succeeded());
    EXPECT_EQ(registryValueFromRegOutput(outcome.outputText(), QStringLiteral("MachineGuid")).size(), 36)
        << outcome.outputText().toStdString();
    // The name as asked in another case: Windows prints the stored name, Wine the asked one.
    spec.arguments[3] = QStringLiteral("machineguid");
    const ProcessOutcome lower = runTask(runProcess(spec));
    // The parser is asked for "MachineGuid" while the output may say "machineguid", so it has to
    // compare names without regard to case.
    EXPECT_EQ(registryValueFromRegOutput(lower.outputText(), QStringLiteral("MachineGuid")).size(), 36)
        << lower.outputText().toStdString();
}

// --- folders from the environment ---

TEST(Folders, LogAndRuntimeFilesUnderAwkwardProfilePaths)
{
    QTemporaryDir root;
    // Neither Local nor Roaming exists yet; awkwardFolder makes just their parent. The code under
    // test has to create what it needs below them.
    const QString local = awkwardFolder(root) + QStringLiteral("\\Local");
    const QString roaming = awkwardFolder(root) + QStringLiteral("\\Roaming");
    ScopedEnv localEnv("LOCALAPPDATA", local);
    ScopedEnv roamingEnv("APPDATA", roaming);
    {
        // The logger is destroyed before its file is read, so the line is looked for after the
        // logger has finished with it.
        SafeFileLogger logger;
        logger.write(QStringLiteral("first line, Кириллица"));
    }
    const QString log = local + QStringLiteral("\\LumoraVPN\\logs\\lumora.log");
    EXPECT_EQ(QDir::toNativeSeparators(SafeFileLogger::directoryPath()), local + QStringLiteral("\\LumoraVPN\\logs"));
    EXPECT_TRUE(readAll(log).contains(QStringLiteral("first line, Кириллица"))) << log.toStdString();

    const QString config = LumoraVpnEngine::defaultConfigPath();
    EXPECT_EQ(QDir::toNativeSeparators(config),
              roaming + QStringLiteral("\\Lumora VPN\\runtime\\lumora-sing-box.json"));
    // Nothing here writes a configuration, so asking for the path must itself have created the
    // folder.
    EXPECT_TRUE(QDir(QFileInfo(config).path()).exists());
}
