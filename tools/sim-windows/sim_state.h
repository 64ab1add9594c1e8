#pragma once
// The simulated Windows machine: one JSON file in the folder named by
// LUMORA_SIM_STATE, read and changed under a file lock by the tools, the
// stand-in core, lumora-simctl and tests.
#include "sim_processes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <functional>
#include <optional>

namespace lumora::simwin {



using Json = nlohmann::ordered_json;

// One fault injection of a tool (or of one script kind of powershell.exe,
// keyed "powershell.exe/<kind>"). Applied before the tool answers.
struct ToolFault {
    int hangSeconds = 0;           // sleep this long first
    int slowMs = 0;                // then this many milliseconds more
    std::optional<int> exitCode;   // then exit with this code instead of answering
    bool cannotStart = false;      // the tool is hidden from PATH (see pathHidingTools)
    bool crash = false;            // then the tool crashes (ends by a signal)
    Json toJson() const;
    static ToolFault fromJson(const Json& j);
};

// Another network adapter listed by ipconfig /all (and known to netsh).
struct SimAdapter {
    QString name;                          // "Ethernet", "WireGuard Tunnel"
    QString kind = QStringLiteral("Ethernet"); // Ethernet, Wireless LAN, Unknown, PPP
    QString description;
    bool connected = true;
    QString ipv4;                          // "" for none
    QString ipv6;                          // "" for none
    Json toJson() const;
    static SimAdapter fromJson(const Json& j);
};

// How the stand-in core behaves for one node tag (the selector's choice).
struct NodeBehaviour {
    QString checkFailure;       // non-empty: check fails with this text
    int checkDelayMs = 0;       // check takes this long
    int interfaceDelayMs = -1;  // -1: the state's default delay
    bool noInterface = false;   // never creates the TUN interface
    bool noRoutes = false;      // creates the interface without routes
    int exitAfterMs = -1;       // exits by itself after this long
    int exitCode = 1;           // with this code
    QString lastError;          // and this last error-stream line
    bool noTraffic = false;     // tunnel up, but carries nothing
    bool survivesKill = false;  // a child of the core holds the killed core until the child is ended
    QString publicIp;           // the address the sandbox reports through this node
    int delayMs = 40;           // what the core's delay probe through this node measures
    Json toJson() const;
    static NodeBehaviour fromJson(const Json& j);
};

// How the core's control API misbehaves: every answer waits delayMs first;
// a silent API accepts and reads requests and never answers.
struct CoreApiFault {
    int delayMs = 0;
    bool silent = false;
    Json toJson() const;
    static CoreApiFault fromJson(const Json& j);
};

// Bytes that passed through one core's tunnel, as its counters see them.
struct TunnelTraffic {
    long long up = 0;
    long long down = 0;
};

// One TUN interface (or other interface) with its routes.
struct SimInterface {
    QString name;
    long long ownerPid = 0;   // 0: not owned by a core process
    QString address;          // "172.19.0.1/30"
    QString nodeTag;
    bool carriesTraffic = true;
    QStringList routes;       // destination prefixes
};

class SimState {
public:
    // The folder named by LUMORA_SIM_STATE; a per-user temporary folder when unset.
    static QString dirFromEnvironment();

    explicit SimState(QString dir = dirFromEnvironment());
    const QString& dir() const { return m_dir; }
    QString filePath() const;

    // The whole state with defaults filled in (MachineGuid, administrator).
    Json read() const;
    // Read-modify-write under the lock; the change is written atomically.
    void update(const std::function<void(Json&)>& change);
    void reset();

    bool isAdministrator() const;
    void setAdministrator(bool on);

    // Registry: keys are compared without letter case; roots may be short (HKLM).
    std::optional<QString> registryValue(const QString& key, const QString& name) const;
    // The value's name as it is stored (its letter case may differ from `name`) and its data.
    std::optional<std::pair<QString, QString>> registryEntry(const QString& key, const QString& name) const;
    // Every value of the key, names as stored; none when the key is absent.
    std::optional<QList<std::pair<QString, QString>>> registryEntries(const QString& key) const;
    void setRegistryValue(const QString& key, const QString& name, const QString& data);
    void removeRegistryValue(const QString& key, const QString& name);

    ToolFault fault(const QString& tool) const;
    void setFault(const QString& tool, const ToolFault& fault);
    void clearFault(const QString& tool);

    QList<SimAdapter> adapters() const;
    void addAdapter(const SimAdapter& adapter);
    QString ipconfigLayout() const; // "en" or "ru"
    void setIpconfigLayout(const QString& layout);
    // The code page the tools write in: set, else 866 for a Russian and 437
    // for an English Windows (65001 is UTF-8).
    int consoleCodePage() const;
    void setConsoleCodePage(int codePage);
    // How long each tool takes to start, per tool name ("powershell.exe",
    // "sing-box.exe check", ...): {"minMs": a, "maxMs": b}, drawn uniformly.
    void setTimingProfile(const Json& profile);

    NodeBehaviour nodeBehaviour(const QString& tag) const;
    void setNodeBehaviour(const QString& tag, const NodeBehaviour& behaviour);
    int defaultInterfaceDelayMs() const;
    void setDefaultInterfaceDelayMs(int ms);
    // Multiplies the deadlines inside the recognised scripts (10 s, 4 s) so tests run short.
    double scriptTimeScale() const;
    void setScriptTimeScale(double scale);

    // A process that Stop-Process or taskkill ended stays in the CIM listing
    // this long without a command line, as an ending process may on Windows.
    int endingProcessMs() const;
    void setEndingProcessMs(int ms);
    void markEnding(long long pid, const QString& name);
    // Processes marked ending whose time has not run out (no command line).
    QList<SimProcess> endingProcesses() const;

    // A stalled node keeps its core and TUN up while nothing comes back
    // through it; the other behaviours of the node stay as they are.
    void setNodeStalled(const QString& tag, bool stalled);
    // The machine has no internet: the sandbox answers nothing but its control
    // routes, and the core's delay probes fail, through the direct outbound too.
    bool offline() const;
    void setOffline(bool offline);
    // Added to the wall clock of a client under test (its clock seam), to
    // play a clock that jumps while the monotonic clock runs on.
    long long clockOffsetMs() const;
    void addClockOffsetMs(long long ms);
    CoreApiFault coreApiFault() const;
    void setCoreApiFault(const CoreApiFault& fault);
    // Counted by the sandbox for the core whose interface carried the bytes,
    // read by that core's control API.
    TunnelTraffic tunnelTraffic(long long corePid) const;
    void addTunnelTraffic(long long corePid, long long up, long long down);
    void clearTunnelTraffic(long long corePid);

    // Interfaces as the system sees them now: an interface of a dead core stays
    // while it still has routes (a hard kill leaves them behind).
    QList<SimInterface> interfaces() const;
    std::optional<SimInterface> interfaceNamed(const QString& name) const;
    void putInterface(const SimInterface& iface);
    void removeInterface(const QString& name, long long onlyOwner = -1);
    void removeRoutes(const QString& name);

    // PATH with the simulated tools folder replaced by a folder of this state
    // that lacks the named tools, so starting them fails.
    QString pathHidingTools(const QStringList& tools, const QString& currentPath) const;
    // A copy of the System32-like folder `systemDir` in this state that lacks the
    // named tools (paths relative to it), so starting them by full path fails.
    QString systemFolderHidingTools(const QString& systemDir, const QStringList& tools) const;

private:
    QString m_dir;
};

// Registry key in its long form ("HKEY_LOCAL_MACHINE\SOFTWARE\..."), separators as backslashes.
QString canonicalRegistryKey(const QString& key);

// Appends the tool's name to the file named by LUMORA_SIM_INVOCATION_LOG, when
// set, so that a benchmark can count the child processes of a run.
void recordInvocation(const QString& tool);

// Applies the fault of a tool: sleeps, and answers the exit code to end with, if any.
std::optional<int> applyFault(const SimState& state, const QString& tool);
// Sleeps for the start time the timing profile gives the tool, if any.
void applyStartDelay(const SimState& state, const QString& tool);

SimInterface interfaceFromJson(const QString& name, const Json& j);
Json interfaceToJson(const SimInterface& iface);

} // namespace lumora::simwin
