// lumora-simctl: control of the simulated Windows for scripts.
#include "sim_processes.h"
#include "tools.h"

namespace lumora::simwin {

namespace {

// Script-side control of the simulated state: one command word picks a branch, and that branch
// reads or changes SimState, or lists processes. The tool's main skips the start delay and fault
// steps for this command, so it can still clear a fault that makes other tools fail. A finished
// command returns 0 and a usage error 2; malformed JSON throws, which main's handler turns into an
// error line and exit code 1.
Json parseJson(const QString& text)
{
    // The false turns off the parser's own exceptions; bad text yields a discarded value, so the
    // error below can quote the input.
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
    return 2;
}

} // namespace

int simctlMain(const QStringList& a, SimState& state)
{
    // With no arguments this is an empty string, which matches no branch and ends in usage().
    const QString cmd = a.value(0);
    // Each branch also checks the argument count, so a known command with a missing or extra
    // argument reaches usage() before anything changes.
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
        // Parsed before update() is called, so malformed JSON throws with the state untouched.
        const Json value = parseJson(a[2]);
        // Replaces the whole top-level member, or creates it; nothing is merged.
        state.update([&](Json& j) { j[a[1].toStdString()] = value; });
    } else if (cmd == "interfaces" && a.size() == 1) {
        // Starts as an array so that an empty list prints [] and not null.
        Json out = Json::array();
        for (const SimInterface& x : state.interfaces()) {
            Json j = interfaceToJson(x);
            j["name"] = x.name.toStdString();
            out.push_back(j);
        }
        outLine(QString::fromStdString(out.dump()));
    } else if (cmd == "processes" && a.size() <= 2) {
        Json out = Json::array();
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
