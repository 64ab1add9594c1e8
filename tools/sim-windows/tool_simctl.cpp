// lumora-simctl: control of the simulated Windows for scripts.
#include "sim_processes.h"
#include "tools.h"

#include <csignal>

namespace lumora::simwin {

namespace {

// Runs one command from a script against the shared SimState, as a change or as a query printed as
// JSON. simctlMain picks the branch by command word and argument count, and whatever fits no
// branch ends in usage() with code 2. JSON arguments pass through parseJson, whose exception is
// not caught here: it reaches the catch in main, which prints it and returns 1.
Json parseJson(const QString& text)
{
    // The false turns off the parser's own exceptions, so bad text comes back as a discarded value
    // and the error below can quote it.
    Json j = Json::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded())
        throw std::runtime_error("not JSON: " + text.toStdString());
    return j;
}

int usage()
{
    errLine("usage: lumora-simctl COMMAND (state folder from LUMORA_SIM_STATE)");
    errLine("  show | reset | admin on|off | layout en|ru | delay MS | time-scale X");
    errLine("  reg-set KEY NAME DATA | reg-del KEY NAME");
    errLine("  fault TOOL JSON | fault-clear TOOL | adapter JSON | node TAG JSON");
    errLine("  set MEMBER JSON | interfaces | processes [NAME]");
    errLine("  stall TAG on|off | node-die TAG | offline on|off | clock-jump MS | core-api JSON");
    return 2;
}

// The cores of this state whose tunnel runs through the node: they are told
// to end as a core does whose node went away (SIGUSR1, see sim-sing-box).
int endCoresOfNode(SimState& state, const QString& tag)
{
    // Counts signals delivered, not cores that have already ended: kill returns once the signal is
    // sent. With no signal delivered the script gets 1.
    int ended = 0;
    for (const SimInterface& x : state.interfaces()) {
        // An ownerPid of 0 or below must never reach kill, which would take it for a process group
        // instead of one process.
        if (x.nodeTag != tag || x.ownerPid <= 0 || !processAlive(x.ownerPid))
            continue;
        if (::kill(pid_t(x.ownerPid), SIGUSR1) == 0)
            ++ended;
    }
    if (ended == 0) {
        errLine("no running core for node " + tag);
        return 1;
    }
    return 0;
}

// Guards the switches below, so that a word such as "yes" leads to the usage text and is not taken
// for "off".
bool onOff(const QString& word) { return word == "on" || word == "off"; }

} // namespace

int simctlMain(const QStringList& a, SimState& state)
{
    const QString cmd = a.value(0);
    // The sizes count the command word too: "reg-set KEY NAME DATA" is 4.
    if (cmd == "show" && a.size() == 1) {
        outLine(QString::fromStdString(state.read().dump(2)));
    } else if (cmd == "reset" && a.size() == 1) {
        state.reset();
    } else if (cmd == "admin" && a.size() == 2 && (a[1] == "on" || a[1] == "off")) {
        state.setAdministrator(a[1] == "on");
    } else if (cmd == "layout" && a.size() == 2 && (a[1] == "en" || a[1] == "ru")) {
        state.setIpconfigLayout(a[1]);
    } else if (cmd == "delay" && a.size() == 2) {
        state.setDefaultInterfaceDelayMs(a[1].toInt());
    } else if (cmd == "time-scale" && a.size() == 2) {
        state.setScriptTimeScale(a[1].toDouble());
    } else if (cmd == "reg-set" && a.size() == 4) {
        state.setRegistryValue(a[1], a[2], a[3]);
    } else if (cmd == "reg-del" && a.size() == 3) {
        state.removeRegistryValue(a[1], a[2]);
    } else if (cmd == "fault" && a.size() == 3) {
        state.setFault(a[1], ToolFault::fromJson(parseJson(a[2])));
    } else if (cmd == "fault-clear" && a.size() == 2) {
        state.clearFault(a[1]);
    } else if (cmd == "adapter" && a.size() == 2) {
        state.addAdapter(SimAdapter::fromJson(parseJson(a[1])));
    } else if (cmd == "node" && a.size() == 3) {
        state.setNodeBehaviour(a[1], NodeBehaviour::fromJson(parseJson(a[2])));
    } else if (cmd == "set" && a.size() == 3) {
        // Parsed before update is entered, so bad JSON throws while the state is still untouched.
        const Json value = parseJson(a[2]);
        state.update([&](Json& j) { j[a[1].toStdString()] = value; });
    } else if (cmd == "stall" && a.size() == 3 && onOff(a[2])) {
        state.setNodeStalled(a[1], a[2] == "on");
    } else if (cmd == "node-die" && a.size() == 2) {
        return endCoresOfNode(state, a[1]);
    } else if (cmd == "offline" && a.size() == 2 && onOff(a[1])) {
        state.setOffline(a[1] == "on");
    } else if (cmd == "clock-jump" && a.size() == 2) {
        // toLongLong gives 0 for text it cannot read or that overflows; only ok tells that from a
        // real "0".
        bool ok = false;
        const long long ms = a[1].toLongLong(&ok);
        if (!ok)
            return usage();
        state.addClockOffsetMs(ms);
    } else if (cmd == "core-api" && a.size() == 2) {
        state.setCoreApiFault(CoreApiFault::fromJson(parseJson(a[1])));
    } else if (cmd == "interfaces" && a.size() == 1) {
        Json out = Json::array();
        for (const SimInterface& x : state.interfaces()) {
            Json j = interfaceToJson(x);
            j["name"] = x.name.toStdString();
            out.push_back(j);
        }
        outLine(QString::fromStdString(out.dump()));
    } else if (cmd == "processes" && a.size() <= 2) {
        Json out = Json::array();
        // NAME is optional: value(1) gives an empty string without it, where a[1] would be out of
        // range.
        for (const SimProcess& p : processTable(state.dir(), a.value(1)))
            out.push_back({{"pid", p.pid}, {"name", p.name.toStdString()},
                           {"commandLine", p.commandLine.toStdString()}});
        outLine(QString::fromStdString(out.dump()));
    } else {
        return usage();
    }
    return 0;
}

} // namespace lumora::simwin
