// powershell.exe: recognises exactly the scripts the engine sends, piece by
// piece, decodes their single-quoted literals as PowerShell does, and answers
// from the state. Any other script is an error, so a drifted script fails.
#include "sim_processes.h"
#include "tools.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <optional>

namespace lumora::simwin {

namespace {

// A recognised script: fixed texts with one single-quoted literal between
// neighbours (each fixed text carries the enclosing quotes).
struct ScriptShape {
    const char* kind;
    QStringList pieces;
};

const QString kCim = QStringLiteral("Get-CimInstance Win32_Process -Filter \"Name='sing-box.exe'\" -ErrorAction SilentlyContinue");

QList<ScriptShape> shapes()
{
    return {
        {"ready-wait",
         {"$deadline = [DateTime]::UtcNow.AddSeconds(10); do { $interface = @(Get-NetIPInterface -InterfaceAlias '",
          "' -ErrorAction SilentlyContinue); $routes = @(Get-NetRoute -InterfaceAlias '",
          "' -ErrorAction SilentlyContinue); if ($interface.Count -gt 0 -and $routes.Count -gt 0) { Write-Output 'READY'; exit 0 }; Start-Sleep -Milliseconds 200 } while ([DateTime]::UtcNow -lt $deadline); Write-Output 'WAIT'; exit 1"}},
        {"ready-once",
         {"$interface = Get-NetIPInterface -InterfaceAlias '",
          "' -ErrorAction SilentlyContinue; $routes = @(Get-NetRoute -InterfaceAlias '",
          "' -ErrorAction SilentlyContinue); if ($interface -and $routes.Count -gt 0) { 'READY' } else { 'WAIT' }"}},
        {"release-wait",
         {"$deadline = [DateTime]::UtcNow.AddSeconds(4); do { $interface = @(Get-NetIPInterface -InterfaceAlias '",
          "' -ErrorAction SilentlyContinue); if ($interface.Count -eq 0) { Write-Output 'RELEASED'; exit 0 }; Start-Sleep -Milliseconds 150 } while ([DateTime]::UtcNow -lt $deadline); Write-Output 'PRESENT'"}},
        {"routes",
         {"Get-NetRoute -InterfaceAlias '",
          "' -ErrorAction SilentlyContinue | Select-Object DestinationPrefix,NextHop,RouteMetric,InterfaceAlias | ConvertTo-Json -Compress"}},
        {"remove-routes",
         {"Get-NetRoute -InterfaceAlias '",
          "' -ErrorAction SilentlyContinue | Remove-NetRoute -Confirm:$false -ErrorAction SilentlyContinue"}},
        {"stop-owned",
         {kCim + " | Where-Object { $_.CommandLine -like '",
          "' } | ForEach-Object { Stop-Process -Id $_.ProcessId -Force -ErrorAction SilentlyContinue }"}},
        {"count-owned",
         {"$owned = @(" + kCim + " | Where-Object { $_.CommandLine -like '",
          "' }); $owned.Count; $owned | ForEach-Object { $_.ProcessId }"}},
        {"foreign-sing-box",
         {"$all = @(" + kCim + " | Where-Object { $_.CommandLine }); $owned = @($all | Where-Object { $_.CommandLine -like '",
          "' }); $all.Count -gt $owned.Count"}},
        // The same without leaving out processes that show no command line.
        {"foreign-sing-box-listed",
         {"$all = @(" + kCim + "); $owned = @($all | Where-Object { $_.CommandLine -like '",
          "' }); $all.Count -gt $owned.Count"}},
    };
}

// PowerShell ends a single-quoted literal at any of these five characters.
bool isSingleQuote(QChar c)
{
    return c == u'\'' || c == u'\u2018' || c == u'\u2019' || c == u'\u201A' || c == u'\u201B';
}

// A fixed piece at `pos`; its leading quote, when it closes a literal, may be
// any of the five, as PowerShell's tokenizer accepts.
bool pieceAt(const QString& script, qsizetype pos, const QString& piece, bool closesLiteral)
{
    if (script.size() - pos < piece.size())
        return false;
    if (closesLiteral && !piece.isEmpty() && piece[0] == u'\'')
        return isSingleQuote(script[pos]) && QStringView(script).mid(pos + 1, piece.size() - 1) == QStringView(piece).mid(1);
    return QStringView(script).mid(pos, piece.size()) == piece;
}

// Matches the script against a shape; the decoded literals on success.
std::optional<QStringList> match(const ScriptShape& shape, const QString& script)
{
    QStringList literals;
    qsizetype pos = 0;
    for (qsizetype p = 0; p < shape.pieces.size(); ++p) {
        const QString& piece = shape.pieces[p];
        if (!pieceAt(script, pos, piece, p > 0))
            return std::nullopt;
        pos += piece.size();
        if (p + 1 == shape.pieces.size())
            break;
        // Literal body as PowerShell reads it: two quote characters in a row
        // stand for the second one; a lone one ends the literal, and what
        // follows it is code (here: it must be the next fixed piece).
        QString literal;
        while (pos < script.size()) {
            if (isSingleQuote(script[pos])) {
                if (pos + 1 < script.size() && isSingleQuote(script[pos + 1])) {
                    literal += script[pos + 1];
                    pos += 2;
                    continue;
                }
                break;
            }
            literal += script[pos++];
        }
        literals.append(literal);
    }
    if (pos != script.size())
        return std::nullopt;
    return literals;
}

QList<SimInterface> interfacesLike(const SimState& state, const QString& alias)
{
    QList<SimInterface> out;
    for (const SimInterface& x : state.interfaces())
        if (wildcardMatch(alias, x.name))
            out.append(x);
    return out;
}

bool hasRoutes(const QList<SimInterface>& list)
{
    for (const SimInterface& x : list)
        if (!x.routes.isEmpty())
            return true;
    return false;
}

// Win32_Process as CIM lists it: a process being ended shows no command line.
QList<SimProcess> cores(const SimState& state)
{
    const QList<SimProcess> ending = state.endingProcesses();
    QList<SimProcess> out;
    for (const SimProcess& p : processTable(state.dir(), "sing-box.exe")) {
        const bool isEnding = std::any_of(ending.begin(), ending.end(), [&](const SimProcess& e) { return e.pid == p.pid; });
        if (!isEnding)
            out.append(p);
    }
    for (const SimProcess& e : ending)
        if (e.name.compare("sing-box.exe", Qt::CaseInsensitive) == 0)
            out.append(e);
    return out;
}

QList<SimProcess> coresLike(const QList<SimProcess>& all, const QString& pattern)
{
    QList<SimProcess> out;
    if (!all.isEmpty() && !wildcardPatternValid(pattern)) {
        // -like throws for each object; Where-Object passes none of them.
        errLine("The specified wildcard character pattern is not valid: " + pattern);
        return out;
    }
    for (const SimProcess& p : all)
        if (wildcardMatch(pattern, p.commandLine))
            out.append(p);
    return out;
}

int run(const QString& kind, const QStringList& lit, SimState& state)
{
    const auto scaled = [&](int ms) { return qint64(ms * state.scriptTimeScale()); };
    if (kind == "ready-wait" || kind == "ready-once") {
        if (lit[0] != lit[1])
            throw std::runtime_error("the two interface names differ");
        QDeadlineTimer deadline(kind == "ready-wait" ? scaled(10000) : 0);
        for (;;) {
            const auto found = interfacesLike(state, lit[0]);
            if (!found.isEmpty() && hasRoutes(found)) {
                outLine("READY");
                return 0;
            }
            if (deadline.hasExpired())
                break;
            QThread::msleep(200);
        }
        outLine("WAIT");
        return kind == "ready-wait" ? 1 : 0;
    }
    if (kind == "release-wait") {
        QDeadlineTimer deadline(scaled(4000));
        for (;;) {
            if (interfacesLike(state, lit[0]).isEmpty()) {
                outLine("RELEASED");
                return 0;
            }
            if (deadline.hasExpired())
                break;
            QThread::msleep(150);
        }
        outLine("PRESENT");
        return 0;
    }
    if (kind == "routes") {
        Json rows = Json::array();
        for (const SimInterface& x : interfacesLike(state, lit[0]))
            for (const QString& r : x.routes)
                rows.push_back({{"DestinationPrefix", r.toStdString()},
                                {"NextHop", r.contains(u':') ? "::" : "0.0.0.0"},
                                {"RouteMetric", 0},
                                {"InterfaceAlias", x.name.toStdString()}});
        if (rows.size() == 1)
            outLine(QString::fromStdString(rows[0].dump()));
        else if (rows.size() > 1)
            outLine(QString::fromStdString(rows.dump()));
        return 0;
    }
    if (kind == "remove-routes") {
        for (const SimInterface& x : interfacesLike(state, lit[0]))
            state.removeRoutes(x.name);
        return 0;
    }
    if (kind == "stop-owned") {
        for (const SimProcess& p : coresLike(cores(state), lit[0])) {
            state.markEnding(p.pid, p.name);
            killProcess(p.pid);
        }
        return 0;
    }
    if (kind == "count-owned") {
        const QList<SimProcess> owned = coresLike(cores(state), lit[0]);
        outLine(QString::number(owned.size()));
        for (const SimProcess& p : owned)
            outLine(QString::number(p.pid));
        return 0;
    }
    // foreign-sing-box: one listing, filtered, as $all is read once; a core that
    // ends between two listings must not count as someone else's.
    QList<SimProcess> all = cores(state);
    if (kind == "foreign-sing-box")
        all.removeIf([](const SimProcess& p) { return p.commandLine.isEmpty(); });
    outLine(all.size() > coresLike(all, lit[0]).size() ? "True" : "False");
    return 0;
}

} // namespace

int powershellMain(const QStringList& args, SimState& state)
{
    const QStringList expected = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-WindowStyle", "Hidden", "-Command"};
    if (args.size() != 7 || args.mid(0, 6) != expected) {
        errLine("powershell.exe (simulated): expected -NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -Command SCRIPT");
        return 1;
    }
    const QString& script = args[6];
    for (const ScriptShape& shape : shapes()) {
        const auto literals = match(shape, script);
        if (!literals)
            continue;
        const QString kind = QString::fromLatin1(shape.kind);
        if (const auto code = applyFault(state, "powershell.exe/" + kind)) {
            errLine("powershell.exe: simulated failure of " + kind);
            return *code;
        }
        return run(kind, *literals, state);
    }
    errLine("powershell.exe (simulated): script not recognised: " + script);
    return 1;
}

} // namespace lumora::simwin
