#include "platform/autostart_task.h"

#include "platform/app_paths.h"
#include "platform/process_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#ifdef Q_OS_WIN
#include <windows.h>
#include <sddl.h>
#else
#include <unistd.h>
#endif

namespace lumora {

QString autostart_task::nameFor(const QString& userSid) { return folder + QStringLiteral("Autostart ") + userSid; }

namespace {

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

using Leaves = QList<QPair<QString, QString>>;

QString withoutDeclaration(QString text)
{
    static const QRegularExpression declaration(QStringLiteral("^\\s*<\\?xml[^>]*\\?>"));
    return text.remove(declaration);
}

// Every leaf element as "Parent/Child" path and trimmed text, the root left out.
std::optional<Leaves> leavesOf(const QString& text)
{
    QXmlStreamReader xml(withoutDeclaration(text));
    Leaves leaves;
    QStringList path;
    bool sawTask = false, hasChild = false;
    QString value;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (path.isEmpty() && xml.name() == QStringLiteral("Task"))
                sawTask = true;
            path.append(xml.name().toString());
            hasChild = false;
            value.clear();
        } else if (token == QXmlStreamReader::Characters) {
            value += xml.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (!hasChild && path.size() > 1)
                leaves.append({path.mid(1).join(u'/'), value.trimmed()});
            path.removeLast();
            hasChild = true;
            value.clear();
        }
    }
    if (xml.hasError() || !sawTask)
        return std::nullopt;
    return leaves;
}

QStringList valuesAt(const Leaves& leaves, const QString& path)
{
    QStringList out;
    for (const auto& [p, v] : leaves)
        if (p == path)
            out.append(v);
    return out;
}

Leaves under(const Leaves& leaves, const QString& prefix)
{
    Leaves out;
    for (const auto& leaf : leaves)
        if (leaf.first.startsWith(prefix))
            out.append(leaf);
    return out;
}

// The read-back's one value at the path, or what the Task Scheduler takes when it is absent.
QString valueOr(const Leaves& leaves, const QString& path, const QString& fallback)
{
    const QStringList values = valuesAt(leaves, path);
    return values.size() == 1 ? values.first() : values.isEmpty() ? fallback : QString();
}

QString unquoted(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        text = text.mid(1, text.size() - 2);
    return QDir::toNativeSeparators(text);
}

} // namespace

QString autostartTaskXml(const AutostartTaskDefinition& d)
{
    const QString user = escaped(d.userSid);
    const QString command = escaped(u'"' + QDir::toNativeSeparators(d.executablePath) + u'"');
    QString x;
    x += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n");
    x += QStringLiteral("<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n");
    x += QStringLiteral("  <RegistrationInfo>\r\n");
    x += QStringLiteral("    <Description>Lumora VPN starts in the notification area at logon.</Description>\r\n");
    x += QStringLiteral("  </RegistrationInfo>\r\n");
    x += QStringLiteral("  <Triggers>\r\n");
    x += QStringLiteral("    <LogonTrigger>\r\n");
    x += QStringLiteral("      <Enabled>true</Enabled>\r\n");
    x += QStringLiteral("      <UserId>") + user + QStringLiteral("</UserId>\r\n");
    x += QStringLiteral("    </LogonTrigger>\r\n");
    x += QStringLiteral("  </Triggers>\r\n");
    x += QStringLiteral("  <Principals>\r\n");
    x += QStringLiteral("    <Principal id=\"Author\">\r\n");
    x += QStringLiteral("      <UserId>") + user + QStringLiteral("</UserId>\r\n");
    x += QStringLiteral("      <LogonType>InteractiveToken</LogonType>\r\n");
    x += QStringLiteral("      <RunLevel>HighestAvailable</RunLevel>\r\n");
    x += QStringLiteral("    </Principal>\r\n");
    x += QStringLiteral("  </Principals>\r\n");
    x += QStringLiteral("  <Settings>\r\n");
    x += QStringLiteral("    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n");
    x += QStringLiteral("    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n");
    x += QStringLiteral("    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n");
    x += QStringLiteral("    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\r\n");
    x += QStringLiteral("    <Enabled>true</Enabled>\r\n");
    x += QStringLiteral("    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\r\n");
    // Not the default 7: the core inherits the priority.
    x += QStringLiteral("    <Priority>5</Priority>\r\n");
    x += QStringLiteral("  </Settings>\r\n");
    x += QStringLiteral("  <Actions Context=\"Author\">\r\n");
    x += QStringLiteral("    <Exec>\r\n");
    x += QStringLiteral("      <Command>") + command + QStringLiteral("</Command>\r\n");
    x += QStringLiteral("      <Arguments>") + autostart_task::argument + QStringLiteral("</Arguments>\r\n");
    x += QStringLiteral("    </Exec>\r\n");
    x += QStringLiteral("  </Actions>\r\n");
    x += QStringLiteral("</Task>\r\n");
    return x;
}

QByteArray autostartTaskFile(const QString& xml)
{
    QByteArray bytes("\xff\xfe", 2);
    for (const QChar c : xml) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

std::optional<QString> taskDefinitionText(const QByteArray& bytes)
{
    QString text;
    if (bytes.startsWith("\xff\xfe"))
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    else if (bytes.startsWith("\xef\xbb\xbf"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0') // UTF-16 LE without a mark, as some tools write into a pipe
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    else
        text = decodeProcessOutput(bytes, OutputDecoding::ConsoleCodePage);
    const qsizetype start = text.indexOf(QStringLiteral("<Task"));
    if (start < 0 || !leavesOf(text.mid(start)))
        return std::nullopt;
    return text.mid(start);
}

QString autostartTaskDifference(const std::optional<QString>& readBack, const AutostartTaskDefinition& definition)
{
    if (!readBack)
        return QStringLiteral("missing");
    const std::optional<Leaves> found = leavesOf(*readBack);
    const std::optional<Leaves> wanted = leavesOf(autostartTaskXml(definition));
    if (!found || !wanted)
        return QStringLiteral("other settings");
    if (valueOr(*found, QStringLiteral("Settings/Enabled"), QStringLiteral("true")) != QStringLiteral("true") ||
        valueOr(*found, QStringLiteral("Triggers/LogonTrigger/Enabled"), QStringLiteral("true")) != QStringLiteral("true"))
        return QStringLiteral("disabled");
    const QStringList commands = valuesAt(*found, QStringLiteral("Actions/Exec/Command"));
    if (commands.size() != 1)
        return QStringLiteral("other settings");
    if (unquoted(commands.first()).compare(QDir::toNativeSeparators(definition.executablePath), Qt::CaseInsensitive) != 0)
        return QStringLiteral("another path");
    // One trigger and one action, exactly ours (the command compared above).
    const auto sameExceptCommand = [](Leaves a, Leaves b) {
        const auto drop = [](Leaves& l) {
            l.removeIf([](const auto& leaf) { return leaf.first == QStringLiteral("Actions/Exec/Command"); });
        };
        drop(a);
        drop(b);
        return a == b;
    };
    if (!sameExceptCommand(under(*found, QStringLiteral("Actions/")), under(*wanted, QStringLiteral("Actions/"))) ||
        under(*found, QStringLiteral("Triggers/")).size() != under(*wanted, QStringLiteral("Triggers/")).size() ||
        valuesAt(*found, QStringLiteral("Triggers/LogonTrigger/UserId")).value(0).compare(definition.userSid, Qt::CaseInsensitive) != 0)
        return QStringLiteral("other settings");
    // The settings and the principal we set, with the Task Scheduler's defaults for absent ones.
    static const QList<QPair<QString, QString>> defaults = {
        {QStringLiteral("Settings/MultipleInstancesPolicy"), QStringLiteral("IgnoreNew")},
        {QStringLiteral("Settings/DisallowStartIfOnBatteries"), QStringLiteral("true")},
        {QStringLiteral("Settings/StopIfGoingOnBatteries"), QStringLiteral("true")},
        {QStringLiteral("Settings/RunOnlyIfNetworkAvailable"), QStringLiteral("false")},
        {QStringLiteral("Settings/ExecutionTimeLimit"), QStringLiteral("PT72H")},
        {QStringLiteral("Settings/Priority"), QStringLiteral("7")},
        {QStringLiteral("Principals/Principal/LogonType"), QString()},
        {QStringLiteral("Principals/Principal/RunLevel"), QStringLiteral("LeastPrivilege")}};
    for (const auto& [path, fallback] : defaults)
        if (valueOr(*found, path, fallback) != valuesAt(*wanted, path).value(0))
            return QStringLiteral("other settings");
    if (valueOr(*found, QStringLiteral("Principals/Principal/UserId"), definition.userSid)
            .compare(definition.userSid, Qt::CaseInsensitive) != 0)
        return QStringLiteral("other settings");
    return QString();
}

UserIdentity UserIdentity::ofThisProcess()
{
    UserIdentity identity;
#ifdef Q_OS_WIN
    const auto userOf = [](HANDLE process) {
        QString sid;
        HANDLE token = nullptr;
        if (!OpenProcessToken(process, TOKEN_QUERY, &token))
            return sid;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        QByteArray buffer(int(size), '\0');
        if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            LPWSTR text = nullptr;
            if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
                sid = QString::fromWCharArray(text);
                LocalFree(text);
            }
        }
        CloseHandle(token);
        return sid;
    };
    identity.tokenUserSid = userOf(GetCurrentProcess());
    DWORD shellPid = 0;
    if (HWND shell = GetShellWindow())
        GetWindowThreadProcessId(shell, &shellPid);
    if (shellPid) {
        if (HANDLE shellProcess = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shellPid)) {
            identity.sessionUserSid = userOf(shellProcess);
            CloseHandle(shellProcess);
        }
    }
#else
    identity.tokenUserSid = QStringLiteral("S-1-22-1-%1").arg(::getuid());
    identity.sessionUserSid = identity.tokenUserSid;
#endif
    return identity;
}

AutostartTask::AutostartTask(SystemTools tools, AutostartTaskDefinition definition, AutostartLimits limits)
    : m_tools(std::move(tools)), m_definition(std::move(definition)), m_limits(limits)
{
}

QCoro::Task<std::optional<QString>> AutostartTask::readBack() const
{
    ProcessSpec spec = m_tools.spec(SystemTool::Schtasks, {QStringLiteral("/Query"), QStringLiteral("/XML"),
                                                           QStringLiteral("/TN"), name()});
    spec.timeout = m_limits.schtasks;
    const ProcessOutcome outcome = co_await runProcess(spec);
    if (outcome.succeeded())
        if (auto text = taskDefinitionText(outcome.standardOutput))
            co_return text;
    // Wine's schtasks /Query answers without a definition: the scheduler's own file.
    if (m_tools.folder().isEmpty())
        co_return std::nullopt;
    QFile file(QDir(m_tools.folder()).filePath(QStringLiteral("Tasks") + QString(name()).replace(u'\\', u'/')));
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    co_return taskDefinitionText(file.readAll());
}

QCoro::Task<QString> AutostartTask::install() const
{
    QTemporaryDir dir;
    if (!dir.isValid())
        co_return QStringLiteral("no temporary folder for the task definition");
    const QString file = QDir::toNativeSeparators(dir.filePath(QStringLiteral("autostart-task.xml")));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(autostartTaskFile(autostartTaskXml(m_definition))) < 0 || !out.flush())
        co_return QStringLiteral("cannot write ") + file;
    out.close();
    ProcessSpec spec = m_tools.spec(SystemTool::Schtasks, {QStringLiteral("/Create"), QStringLiteral("/XML"), file,
                                                           QStringLiteral("/TN"), name(), QStringLiteral("/F")});
    spec.timeout = m_limits.schtasks;
    spec.decoding = OutputDecoding::ConsoleCodePage;
    const ProcessOutcome outcome = co_await runProcess(spec);
    if (outcome.succeeded())
        co_return QString();
    const QString said = (outcome.errorOutputText() + u' ' + outcome.outputText()).simplified();
    co_return outcome.finished() ? said : outcome.errorText;
}

QCoro::Task<QString> AutostartTask::remove() const
{
    if (!(co_await readBack()))
        co_return QString();
    ProcessSpec spec = m_tools.spec(SystemTool::Schtasks, {QStringLiteral("/Delete"), QStringLiteral("/TN"), name(),
                                                           QStringLiteral("/F")});
    spec.timeout = m_limits.schtasks;
    spec.decoding = OutputDecoding::ConsoleCodePage;
    const ProcessOutcome outcome = co_await runProcess(spec);
    if (outcome.succeeded())
        co_return QString();
    co_return outcome.finished() ? (outcome.errorOutputText() + u' ' + outcome.outputText()).simplified() : outcome.errorText;
}

QCoro::Task<QString> AutostartTask::reconcile(bool wanted) const
{
    const std::optional<QString> found = co_await readBack();
    if (!wanted) {
        if (!found)
            co_return QString();
        const QString error = co_await remove();
        co_return error.isEmpty() ? QStringLiteral("autostart task removed") : QStringLiteral("autostart task not removed: ") + error;
    }
    const QString difference = autostartTaskDifference(found, m_definition);
    if (difference.isEmpty())
        co_return QString();
    const QString error = co_await install();
    if (!error.isEmpty())
        co_return QStringLiteral("autostart task (") + difference + QStringLiteral(") not repaired: ") + error;
    co_return QStringLiteral("autostart task registered (was ") + difference + u')';
}

QCoro::Task<QStringList> AutostartTask::removeRunKeyValues() const
{
    ProcessSpec query = m_tools.spec(SystemTool::Reg, {QStringLiteral("query"), autostart_task::runKey});
    query.timeout = m_limits.reg;
    query.decoding = OutputDecoding::ConsoleCodePage;
    const ProcessOutcome listing = co_await runProcess(query);
    QStringList removed;
    if (!listing.succeeded())
        co_return removed;
    // The file name after either separator: the path is a Windows one on every system.
    const QString& exe = m_definition.executablePath;
    const QString ownFile = exe.mid(std::max(exe.lastIndexOf(u'\\'), exe.lastIndexOf(u'/')) + 1);
    static const QRegularExpression value(QStringLiteral("^\\s+(.+?)\\s+REG_(?:SZ|EXPAND_SZ)\\s+(.*)$"));
    for (const QString& line : listing.outputLines()) {
        const auto m = value.match(line);
        if (!m.hasMatch() || !m.captured(2).contains(ownFile, Qt::CaseInsensitive))
            continue;
        ProcessSpec del = m_tools.spec(SystemTool::Reg, {QStringLiteral("delete"), autostart_task::runKey,
                                                         QStringLiteral("/v"), m.captured(1), QStringLiteral("/f")});
        del.timeout = m_limits.reg;
        if ((co_await runProcess(del)).succeeded())
            removed.append(m.captured(1));
    }
    co_return removed;
}

} // namespace lumora
