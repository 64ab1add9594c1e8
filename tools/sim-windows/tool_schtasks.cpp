// schtasks /Create /XML FILE /TN NAME /F, /Query /XML /TN NAME, /Delete /TN NAME /F,
// /Change /TN NAME /ENABLE|/DISABLE. Tasks are files under <state>/tasks, one per
// name, holding the definition as given. A definition is checked as the Task
// Scheduler checks the parts the client writes: UTF-16 with its mark, the task
// namespace, known elements only, and values of the right kind.
#include "tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

namespace lumora::simwin {

namespace {

// Keeps scheduled tasks as plain files: schtasksMain picks the verb and taskFile maps the task
// name to a path, so a task exists exactly when its file does. /Create decodes and checks the XML
// before it writes anything, while /Query, /Delete and /Change work on the stored file without
// checking its content again. A definition comes in as UTF-16 but is stored as UTF-8, so create,
// /Change and storedText must agree on that encoding. Each path returns the exit code, 0 or 1.
const QString kNamespace = QStringLiteral("http://schemas.microsoft.com/windows/2004/02/mit/task");

int invalidSyntax()
{
    errLine("ERROR: Invalid syntax.");
    errLine("Type \"SCHTASKS /?\" for usage.");
    return 1;
}

int notFound()
{
    errLine("ERROR: The system cannot find the file specified.");
    return 1;
}

// Lets option tell a missing value from the next switch: in "/Query /XML /TN NAME" the word after
// /XML is /TN, so /XML counts as given without a value. A new switch must be listed here, or it
// could be read as the value of the one before it.
bool isSwitch(const QString& word)
{
    static const QSet<QString> switches = {"/create", "/query", "/delete", "/change", "/xml", "/tn", "/f",
                                           "/enable", "/disable", "/fo", "/nh", "/v"};
    return switches.contains(word.toLower());
}

// The value after a switch, a null QString when absent; `present` says whether the switch was given.
QString option(const QStringList& args, const QString& name, bool* present = nullptr)
{
    // Word 0 is the verb, so the search starts at 1.
    for (qsizetype k = 1; k < args.size(); ++k)
        if (args[k].compare(name, Qt::CaseInsensitive) == 0) {
            if (present)
                *present = true;
            return k + 1 < args.size() && !isSwitch(args[k + 1]) ? args[k + 1] : QString();
        }
    if (present)
        *present = false;
    return QString();
}

bool hasSwitch(const QStringList& args, const QString& name)
{
    bool present = false;
    option(args, name, &present);
    return present;
}

// "\Folder\Name" → <state>/tasks/folder/name (names compare without letter case).
QString taskFile(const SimState& state, QString name)
{
    // The leading backslash is optional: "Folder\Name" and "\folder\NAME" both end at
    // <state>/tasks/folder/name.
    if (!name.startsWith('\\'))
        name.prepend('\\');
    return state.dir() + "/tasks" + name.toLower().replace('\\', '/');
}

// Elements the client may write, by parent; values checked below.
const QMap<QString, QSet<QString>>& knownChildren()
{
    // The keys are the containers; a name that appears only inside a set is a leaf whose text goes
    // to valueProblem. A new leaf needs just its parent's set, but a new container also needs a
    // key of its own, or its content would be read as plain text.
    static const QMap<QString, QSet<QString>> known = {
        {"Task", {"RegistrationInfo", "Triggers", "Principals", "Settings", "Actions"}},
        {"RegistrationInfo", {"Description", "Author", "URI", "Date"}},
        {"Triggers", {"LogonTrigger"}},
        {"LogonTrigger", {"Enabled", "UserId"}},
        {"Principals", {"Principal"}},
        {"Principal", {"UserId", "LogonType", "RunLevel"}},
        {"Settings",
         {"MultipleInstancesPolicy", "DisallowStartIfOnBatteries", "StopIfGoingOnBatteries", "AllowHardTerminate",
          "StartWhenAvailable", "RunOnlyIfNetworkAvailable", "AllowStartOnDemand", "Enabled", "Hidden",
          "RunOnlyIfIdle", "WakeToRun", "ExecutionTimeLimit", "Priority"}},
        {"Actions", {"Exec"}},
        {"Exec", {"Command", "Arguments", "WorkingDirectory"}}};
    return known;
}

// Why the value does not fit its element; empty when it does.
QString valueProblem(const QString& element, const QString& value)
{
    static const QSet<QString> flags = {"Enabled", "DisallowStartIfOnBatteries", "StopIfGoingOnBatteries",
                                        "AllowHardTerminate", "StartWhenAvailable", "RunOnlyIfNetworkAvailable",
                                        "AllowStartOnDemand", "Hidden", "RunOnlyIfIdle", "WakeToRun"};
    // Accepts days, hours, minutes and seconds in that order, so PT72H, P1D and PT0S fit. The
    // lookahead demands a digit after T, which refuses PT; a bare P still matches and is refused
    // separately below.
    static const QRegularExpression duration("^P(\\d+D)?(T(?=\\d)(\\d+H)?(\\d+M)?(\\d+S)?)?$");
    if (flags.contains(element))
        return value == "true" || value == "false" ? QString() : "not a boolean";
    if (element == "MultipleInstancesPolicy")
        return QSet<QString>{"Parallel", "Queue", "IgnoreNew", "StopExisting"}.contains(value) ? QString() : "unknown policy";
    if (element == "LogonType")
        return QSet<QString>{"InteractiveToken", "S4U", "Password", "InteractiveTokenOrPassword"}.contains(value)
                   ? QString() : "unknown logon type";
    if (element == "RunLevel")
        return value == "LeastPrivilege" || value == "HighestAvailable" ? QString() : "unknown run level";
    if (element == "ExecutionTimeLimit")
        return duration.match(value).hasMatch() && value != "P" ? QString() : "not a duration";
    // Both ends count, so 0 and 10 pass. Empty or non-numeric text leaves ok false and is refused
    // too.
    if (element == "Priority") {
        bool ok = false;
        const int p = value.toInt(&ok);
        return ok && p >= 0 && p <= 10 ? QString() : "priority out of range";
    }
    if ((element == "Command" || element == "UserId") && value.trimmed().isEmpty())
        return "empty";
    // Elements without a rule, such as Arguments or Description, may hold any text, even none.
    return QString();
}

// The definition's text when it is one the Task Scheduler takes; else an error line.
bool readDefinition(const QByteArray& bytes, QString& text, QString& error)
{
    // FF FE is the little-endian mark; a UTF-8 or big-endian file stops here.
    if (!bytes.startsWith("\xff\xfe")) {
        error = "ERROR: The task XML is malformed. (1,1):: ERROR: the file is not UTF-16 with a byte order mark";
        return false;
    }
    const QByteArray body = bytes.mid(2);
    // The size is halved because it counts bytes while fromUtf16 wants 16-bit units: 200 bytes are
    // 100 units. The mark is already cut off, so the units are read in the byte order of the host.
    text = QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2);
    static const QRegularExpression declaration("^<\\?xml[^>]*encoding=\"UTF-16\"[^>]*\\?>", QRegularExpression::CaseInsensitiveOption);
    if (!declaration.match(text).hasMatch()) {
        error = "ERROR: The task XML is malformed. (1,1):: ERROR: the declaration does not say UTF-16";
        return false;
    }
    // The text is decoded by now, so the reader gets a copy without the encoding declaration. The
    // caller's text keeps it, and positions in the error lines count from after it.
    QString withoutDeclaration = text;
    withoutDeclaration.remove(declaration);
    QXmlStreamReader xml(withoutDeclaration);
    // The open elements from the root down; the last one decides which children are allowed.
    QStringList path;
    bool sawTask = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        const QString where = QStringLiteral("(%1,%2):").arg(xml.lineNumber()).arg(xml.columnNumber());
        if (token == QXmlStreamReader::StartElement) {
            const QString name = xml.name().toString();
            if (path.isEmpty()) {
                if (name != "Task" || xml.namespaceUri() != kNamespace) {
                    error = "ERROR: The task XML is malformed. " + where + name + ": ERROR: not a task";
                    return false;
                }
                sawTask = true;
            } else if (!knownChildren().value(path.last()).contains(name)) {
                error = "ERROR: The task XML contains an unexpected node. " + where + name + ":";
                return false;
            }
            path.append(name);
            if (!knownChildren().contains(name)) {
                // This also consumes the leaf's end tag, so the leaf is popped right here and the
                // EndElement branch pops containers only. A child element inside a leaf raises a
                // reader error, which ends the loop and is reported after it.
                const QString value = xml.readElementText();
                if (const QString problem = valueProblem(name, value); !problem.isEmpty()) {
                    error = "ERROR: The task XML contains a value which is incorrectly formatted or out of range. " +
                            where + name + ": " + problem;
                    return false;
                }
                path.removeLast();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
        }
    }
    // atEnd is also true after a parse error, so leaving the loop does not yet mean that the
    // document was well formed.
    if (xml.hasError() || !sawTask) {
        error = "ERROR: The task XML is malformed. " + xml.errorString();
        return false;
    }
    return true;
}

int create(const QStringList& args, SimState& state)
{
    bool hasXml = false;
    const QString file = option(args, "/XML", &hasXml);
    const QString name = option(args, "/TN");
    if (!hasXml || file.isEmpty() || name.isEmpty())
        return invalidSyntax();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return notFound();
    QString text, error;
    // Checked before the target is touched, so a bad definition leaves an existing task of that
    // name as it was, even with /F.
    if (!readDefinition(in.readAll(), text, error)) {
        errLine(error);
        return 1;
    }
    const QString target = taskFile(state, name);
    if (QFileInfo::exists(target) && !hasSwitch(args, "/F")) {
        errLine("WARNING: The task name \"" + name + "\" already exists. Do you want to replace it (Y/N)? ");
        return 1;
    }
    // A name such as "\Folder\Name" needs its folder first, as QFile creates no directories.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0) {
        errLine("ERROR: Access is denied.");
        return 1;
    }
    outLine("SUCCESS: The scheduled task \"" + name.section('\\', -1) + "\" has successfully been created.");
    return 0;
}

QString storedText(const QString& target)
{
    QFile f(target);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

int schtasksMain(const QStringList& args, SimState& state)
{
    if (args.isEmpty())
        return invalidSyntax();
    const QString verb = args[0].toLower();
    // Goes before the name check because create reads /TN itself, together with /XML.
    if (verb == "/create")
        return create(args, state);
    const QString name = option(args, "/TN");
    if (name.isEmpty())
        return invalidSyntax();
    const QString target = taskFile(state, name);
    if (verb == "/query") {
        if (!QFileInfo::exists(target))
            return notFound();
        // Here /XML is a bare flag that asks for the definition; in /Create it carries the file
        // name.
        if (hasSwitch(args, "/XML"))
            writeOut(storedText(target) + "\r\n");
        else
            outLine(name + "  Ready");
        return 0;
    }
    if (verb == "/delete") {
        if (!hasSwitch(args, "/F"))
            return invalidSyntax(); // would ask for a confirmation nobody can give
        // remove fails when there is no such file, so no separate existence check is needed.
        if (!QFile::remove(target))
            return notFound();
        outLine("SUCCESS: The scheduled task \"" + name.section('\\', -1) + "\" was successfully deleted.");
        return 0;
    }
    if (verb == "/change") {
        const bool enable = hasSwitch(args, "/ENABLE"), disable = hasSwitch(args, "/DISABLE");
        // Equal means both switches or neither, and neither case says which state is wanted.
        if (enable == disable)
            return invalidSyntax();
        if (!QFileInfo::exists(target))
            return notFound();
        QString text = storedText(target);
        // Starting at <Settings> keeps the Enabled of a LogonTrigger that stands before it
        // unchanged. The lazy middle part stops at the first Enabled after that tag, and groups 1
        // and 3 put the surrounding text back, so /DISABLE changes only true to false.
        static const QRegularExpression enabled("(<Settings>[\\s\\S]*?<Enabled>)(true|false)(</Enabled>)");
        // Enabled may be left out of a definition; then it is inserted right after the opening
        // Settings tag.
        if (text.contains(enabled))
            text.replace(enabled, QStringLiteral("\\1") + (enable ? "true" : "false") + "\\3");
        else
            text.replace("<Settings>", QStringLiteral("<Settings>\r\n    <Enabled>") + (enable ? "true" : "false") + "</Enabled>");
        QFile f(target);
        // Truncate empties the file on opening, so the text has to be read and changed before
        // this.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return notFound();
        f.write(text.toUtf8());
        outLine("SUCCESS: The parameters of scheduled task \"" + name.section('\\', -1) + "\" have been changed.");
        return 0;
    }
    return invalidSyntax();
}

} // namespace lumora::simwin
