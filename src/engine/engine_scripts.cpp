#include "engine/engine_scripts.h"

namespace lumora {

namespace {
const QString kSingBoxProcesses =
    QStringLiteral("Get-CimInstance Win32_Process -Filter \"Name='sing-box.exe'\" -ErrorAction SilentlyContinue");
}

QString quotePowerShellLiteral(const QString& text)
{
    // PowerShell ends a single-quoted literal at any of five quote characters,
    // not only at U+0027; doubling each one keeps it inside the literal.
    QString out;
    out.reserve(text.size() + 2);
    for (QChar c : text) {
        // The same character is added twice, so O'Brien becomes O''Brien.
        if (c == u'\'' || c == u'\u2018' || c == u'\u2019' || c == u'\u201A' || c == u'\u201B')
            out.append(c);
        out.append(c);
    }
    return out;
}

QString escapeWildcardPattern(const QString& text)
{
    QString out;
    out.reserve(text.size() + 4);
    for (QChar c : text) {
        // Without the backtick, a folder such as [x] would be read as a set of characters and the
        // path would not match itself.
        if (c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u'`')
            out.append(u'`');
        out.append(c);
    }
    return out;
}

namespace {
// The config path inside '*...*' of -like: wildcard-escaped, then quoted.
QString likePath(const QString& configPath) { return quotePowerShellLiteral(escapeWildcardPattern(configPath)); }
} // namespace

QString readinessWaitScript(const QString& interfaceName)
{
    // The script looks every 200 ms for up to 10 seconds and needs both the interface and at least
    // one route. The @() makes Count valid for no result or a single one. Its deadline is shorter
    // than the default readinessWait of 12 seconds, which leaves time for PowerShell to start and
    // for WAIT to be printed.
    const QString q = quotePowerShellLiteral(interfaceName);
    return QStringLiteral("$deadline = [DateTime]::UtcNow.AddSeconds(10); do { $interface = @(Get-NetIPInterface -InterfaceAlias '") +
           q + QStringLiteral("' -ErrorAction SilentlyContinue); $routes = @(Get-NetRoute -InterfaceAlias '") + q +
           QStringLiteral("' -ErrorAction SilentlyContinue); if ($interface.Count -gt 0 -and $routes.Count -gt 0) "
                          "{ Write-Output 'READY'; exit 0 }; Start-Sleep -Milliseconds 200 } while "
                          "([DateTime]::UtcNow -lt $deadline); Write-Output 'WAIT'; exit 1");
}

QString readinessOnceScript(const QString& interfaceName)
{
    // A single look without a loop. Unlike the waiting script it sets no exit code, so the answer
    // has to be read from the printed word.
    const QString q = quotePowerShellLiteral(interfaceName);
    return QStringLiteral("$interface = Get-NetIPInterface -InterfaceAlias '") + q +
           QStringLiteral("' -ErrorAction SilentlyContinue; $routes = @(Get-NetRoute -InterfaceAlias '") + q +
           QStringLiteral("' -ErrorAction SilentlyContinue); if ($interface -and $routes.Count -gt 0) { 'READY' } else { 'WAIT' }");
}

QString releaseWaitScript(const QString& interfaceName)
{
    // The reverse wait: up to 4 seconds, looking every 150 ms, until the interface is gone.
    // Running out of time prints PRESENT but sets no failing exit code.
    return QStringLiteral("$deadline = [DateTime]::UtcNow.AddSeconds(4); do { $interface = @(Get-NetIPInterface -InterfaceAlias '") +
           quotePowerShellLiteral(interfaceName) +
           QStringLiteral("' -ErrorAction SilentlyContinue); if ($interface.Count -eq 0) { Write-Output 'RELEASED'; exit 0 }; "
                          "Start-Sleep -Milliseconds 150 } while ([DateTime]::UtcNow -lt $deadline); Write-Output 'PRESENT'");
}

QString routeListingScript(const QString& interfaceName)
{
    // ConvertTo-Json writes one object for a single route and an array for several; without routes
    // nothing is printed.
    return QStringLiteral("Get-NetRoute -InterfaceAlias '") + quotePowerShellLiteral(interfaceName) +
           QStringLiteral("' -ErrorAction SilentlyContinue | Select-Object DestinationPrefix,NextHop,RouteMetric,InterfaceAlias | ConvertTo-Json -Compress");
}

QString routeRemovalScript(const QString& interfaceName)
{
    // Confirmation is switched off because nobody can answer a prompt in a hidden window.
    return QStringLiteral("Get-NetRoute -InterfaceAlias '") + quotePowerShellLiteral(interfaceName) +
           QStringLiteral("' -ErrorAction SilentlyContinue | Remove-NetRoute -Confirm:$false -ErrorAction SilentlyContinue");
}

QString stopOwnedProcessesScript(const QString& configPath)
{
    // A process counts as owned when its command line contains the config path, so the path must
    // be written as it was at launch. Other sing-box processes are left running.
    return kSingBoxProcesses + QStringLiteral(" | Where-Object { $_.CommandLine -like '*") +
           likePath(configPath) +
           QStringLiteral("*' } | ForEach-Object { Stop-Process -Id $_.ProcessId -Force -ErrorAction SilentlyContinue }");
}

QString countOwnedProcessesScript(const QString& configPath)
{
    // The count, then each process id on a line of its own: a restored core is
    // watched through its handle.
    return QStringLiteral("$owned = @(") + kSingBoxProcesses + QStringLiteral(" | Where-Object { $_.CommandLine -like '*") +
           likePath(configPath) + QStringLiteral("*' }); $owned.Count; $owned | ForEach-Object { $_.ProcessId }");
}

QString foreignSingBoxScript(const QString& configPath)
{
    // A process being ended may be listed without its command line: it is
    // nobody's running core, least of all another program's.
    return QStringLiteral("$all = @(") + kSingBoxProcesses +
           QStringLiteral(" | Where-Object { $_.CommandLine }); $owned = @($all | Where-Object { $_.CommandLine -like '*") +
           likePath(configPath) + QStringLiteral("*' }); $all.Count -gt $owned.Count");
}

QStringList powerShellArguments(const QString& script)
{
    // The script must stay last, since -Command takes everything after it. -NoProfile keeps a
    // user's profile from adding output or delay.
    return {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
            QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"), QStringLiteral("-Command"), script};
}

std::optional<OwnedCores> ownedCoresFromOutput(const QString& text)
{
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    bool ok = false;
    OwnedCores cores;
    cores.count = lines.first().trimmed().toInt(&ok);
    if (!ok || cores.count < 0)
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qint64 pid = lines[i].trimmed().toLongLong(&ok);
        if (ok && pid > 0)
            cores.pids.append(pid);
    }
    return cores;
}

int routeLineCount(const QString& text)
{
    // Trimming first keeps a final line break from counting: "a\nb\n" has one line feed left and
    // gives 2.
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? 0 : int(trimmed.count(u'\n')) + 1;
}

} // namespace lumora
