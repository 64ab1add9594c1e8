/*
 * Keeps one simulated Windows machine in a JSON file that several tool processes share through a
 * common state folder. Getters read the file afresh and hold nothing in memory, while changes go
 * through update(), which takes a lock file, rereads the state, applies a callback and replaces
 * the file whole. Typed helpers turn parts of the JSON into structs and back, with fallbacks for
 * fields that are absent or of the wrong type. The rest builds tool folders with chosen tools left
 * out, and lets a tool log its run, wait, or act out its configured fault.
 */
#include "sim_state.h"
#include "sim_processes.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdlib>
#include <QUuid>
#include <stdexcept>

namespace lumora::simwin {

namespace {

const char* kStateFile = "state.json";

// The three readers s, i and b share one rule: a missing key, a value of another type, or a j that
// is not an object at all gives the fallback, because find() on a non-object returns end(). A
// state edited by hand therefore does not throw here.
QString s(const Json& j, const char* key, const QString& fallback = {})
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

// A floating-point number counts as a number and is cut to an int, so 2.7 reads as 2.
int i(const Json& j, const char* key, int fallback)
{
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<int>() : fallback;
}

bool b(const Json& j, const char* key, bool fallback = false)
{
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string str(const QString& v) { return v.toStdString(); }

// The state of a fresh machine. The MachineGuid is random, so two calls give different machines;
// whoever needs a stable one must store the result. Settings not listed here, such as "offline" or
// "timing", take the fallback in their getter.
Json defaults()
{
    Json j = Json::object();
    j["administrator"] = true;
    j["registry"] = Json::object();
    // A registry key is one flat entry under its full path, not a tree of nested objects, so a
    // parent key does not exist just because a child does.
    j["registry"]["HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography"] = {
        {"MachineGuid", str(QUuid::createUuid().toString(QUuid::WithoutBraces))}};
    j["faults"] = Json::object();
    j["interfaces"] = Json::object();
    j["adapters"] = Json::array();
    j["ipconfigLayout"] = "en";
    j["nodes"] = Json::object();
    j["interfaceDelayMs"] = 100;
    j["scriptTimeScale"] = 1.0;
    return j;
}

// Null stands for "no usable state": the file cannot be opened, does not parse, or holds something
// other than an object. The false argument makes the parser return a discarded value instead of
// throwing.
Json readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Json();
    Json j = Json::parse(f.readAll().toStdString(), nullptr, false);
    return j.is_discarded() || !j.is_object() ? Json() : j;
}

// QSaveFile writes to a temporary file and puts it in place on commit(). That is why read() can
// work without the lock: it sees the old text or the new one, not half of either. A failed commit
// leaves the old file as it was.
void writeFile(const QString& path, const Json& j)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write simulated state: " + path.toStdString());
    const std::string text = j.dump(2);
    f.write(text.data(), qint64(text.size()));
    if (!f.commit())
        throw std::runtime_error("cannot write simulated state: " + path.toStdString());
}

// The registry object of a key, found without letter case.
Json* findKey(Json& registry, const QString& key)
{
    // Both sides are compared in upper case, but only the wanted key is made canonical. Stored
    // keys must already have the long root name and backslashes, which setRegistryValue sees to.
    // The returned pointer points into registry and lives no longer than that object.
    const QString want = canonicalRegistryKey(key).toUpper();
    for (auto& [k, v] : registry.items())
        if (QString::fromStdString(k).toUpper() == want)
            return &v;
    return nullptr;
}

} // namespace

Json ToolFault::toJson() const
{
    Json j = {{"hangSeconds", hangSeconds}, {"slowMs", slowMs}, {"cannotStart", cannotStart}, {"crash", crash}};
    // Null means no forced exit code, which keeps it apart from a forced exit code of 0; fromJson
    // leaves the optional empty for it.
    j["exitCode"] = exitCode ? Json(*exitCode) : Json();
    return j;
}

ToolFault ToolFault::fromJson(const Json& j)
{
    ToolFault f;
    if (!j.is_object())
        return f;
    f.hangSeconds = i(j, "hangSeconds", 0);
    f.slowMs = i(j, "slowMs", 0);
    f.cannotStart = b(j, "cannotStart");
    f.crash = b(j, "crash");
    if (j.contains("exitCode") && j["exitCode"].is_number())
        f.exitCode = j["exitCode"].get<int>();
    return f;
}

Json SimAdapter::toJson() const
{
    return {{"name", str(name)}, {"kind", str(kind)}, {"description", str(description)},
            {"connected", connected}, {"ipv4", str(ipv4)}, {"ipv6", str(ipv6)}};
}

// A missing kind keeps the struct's own default, and an adapter counts as connected unless the
// state says otherwise.
SimAdapter SimAdapter::fromJson(const Json& j)
{
    SimAdapter a;
    a.name = s(j, "name");
    a.kind = s(j, "kind", a.kind);
    a.description = s(j, "description");
    a.connected = b(j, "connected", true);
    a.ipv4 = s(j, "ipv4");
    a.ipv6 = s(j, "ipv6");
    return a;
}

Json NodeBehaviour::toJson() const
{
    return {{"checkFailure", str(checkFailure)}, {"checkDelayMs", checkDelayMs}, {"interfaceDelayMs", interfaceDelayMs},
            {"noInterface", noInterface}, {"noRoutes", noRoutes}, {"exitAfterMs", exitAfterMs},
            {"exitCode", exitCode}, {"lastError", str(lastError)}, {"noTraffic", noTraffic},
            {"survivesKill", survivesKill}, {"publicIp", str(publicIp)}, {"delayMs", delayMs}};
}

// The -1 fallbacks keep a time that was not given apart from a real 0 ms. These fallbacks apply to
// a node object with fields left out; a j that is not an object gives the struct's own defaults.
NodeBehaviour NodeBehaviour::fromJson(const Json& j)
{
    NodeBehaviour n;
    if (!j.is_object())
        return n;
    n.checkFailure = s(j, "checkFailure");
    n.checkDelayMs = i(j, "checkDelayMs", 0);
    n.interfaceDelayMs = i(j, "interfaceDelayMs", -1);
    n.noInterface = b(j, "noInterface");
    n.noRoutes = b(j, "noRoutes");
    n.exitAfterMs = i(j, "exitAfterMs", -1);
    n.exitCode = i(j, "exitCode", 1);
    n.lastError = s(j, "lastError");
    n.noTraffic = b(j, "noTraffic");
    n.survivesKill = b(j, "survivesKill");
    n.publicIp = s(j, "publicIp");
    n.delayMs = i(j, "delayMs", 40);
    return n;
}

Json CoreApiFault::toJson() const { return {{"delayMs", delayMs}, {"silent", silent}}; }

CoreApiFault CoreApiFault::fromJson(const Json& j)
{
    CoreApiFault f;
    if (!j.is_object())
        return f;
    f.delayMs = i(j, "delayMs", 0);
    f.silent = b(j, "silent");
    return f;
}

// The name comes from outside because it is the key under "interfaces", not a field of the value.
// Routes that are not strings are skipped.
SimInterface interfaceFromJson(const QString& name, const Json& j)
{
    SimInterface x;
    x.name = name;
    if (j.contains("ownerPid") && j["ownerPid"].is_number())
        x.ownerPid = j["ownerPid"].get<long long>();
    x.address = s(j, "address");
    x.nodeTag = s(j, "nodeTag");
    x.carriesTraffic = b(j, "carriesTraffic", true);
    if (j.contains("routes") && j["routes"].is_array())
        for (const Json& r : j["routes"])
            if (r.is_string())
                x.routes.append(QString::fromStdString(r.get<std::string>()));
    return x;
}

// Leaves the name out; the caller has to store the result under it, as putInterface does.
Json interfaceToJson(const SimInterface& x)
{
    Json routes = Json::array();
    for (const QString& r : x.routes)
        routes.push_back(str(r));
    return {{"ownerPid", x.ownerPid}, {"address", str(x.address)}, {"nodeTag", str(x.nodeTag)},
            {"carriesTraffic", x.carriesTraffic}, {"routes", routes}};
}

// Gives the one spelling under which keys are stored. For example " hklm/Software/X/ " is trimmed,
// its slashes turned and the last one cut, giving "hklm\Software\X"; the root before the first
// backslash becomes HKLM and then HKEY_LOCAL_MACHINE, so the result is
// "HKEY_LOCAL_MACHINE\Software\X". The case of the part after the root is kept, so comparisons
// must ignore it. An unknown root is just put in upper case.
QString canonicalRegistryKey(const QString& key)
{
    QString k = key.trimmed();
    k.replace(u'/', u'\\');
    while (k.endsWith(u'\\'))
        k.chop(1);
    const qsizetype cut = k.indexOf(u'\\');
    QString root = (cut < 0 ? k : k.left(cut)).toUpper();
    const QString rest = cut < 0 ? QString() : k.mid(cut);
    static const QList<QPair<QString, QString>> roots = {
        {"HKLM", "HKEY_LOCAL_MACHINE"}, {"HKCU", "HKEY_CURRENT_USER"},
        {"HKCR", "HKEY_CLASSES_ROOT"},  {"HKU", "HKEY_USERS"}, {"HKCC", "HKEY_CURRENT_CONFIG"}};
    for (const auto& [shortName, longName] : roots)
        if (root == shortName)
            root = longName;
    return root + rest;
}

// Processes started with the same LUMORA_SIM_STATE share one machine. Without it they fall back to
// a folder in the temp path that is separate for each USER value.
QString SimState::dirFromEnvironment()
{
    const QString dir = qEnvironmentVariable("LUMORA_SIM_STATE").trimmed();
    if (!dir.isEmpty())
        return dir;
    return QDir::tempPath() + "/lumora-sim-state-" + qEnvironmentVariable("USER", "default");
}

// The path is made absolute at once, so a later change of the working directory does not move the
// state.
SimState::SimState(QString dir) : m_dir(QFileInfo(dir).absoluteFilePath()) { QDir().mkpath(m_dir); }

QString SimState::filePath() const { return m_dir + "/" + kStateFile; }

// Takes no lock unless there is no usable file. In that case an empty update() stores the
// defaults, or keeps what another process stored first, and the file is read again so that both
// see the same values. This means a plain getter can write, wait for the lock, or throw.
Json SimState::read() const
{
    Json j = readFile(filePath());
    if (j.is_null()) {
        // First reader creates the file, so that MachineGuid stays the same.
        const_cast<SimState*>(this)->update([](Json&) {});
        j = readFile(filePath());
        if (j.is_null())
            j = defaults();
    }
    return j;
}

// The one way the state file gets written. Reading, changing and writing happen under the same
// lock, so changes made by two processes at once are both kept. The callback must not call
// update() again, nor read(), which may do so: the lock is already held and the nested call would
// wait on it. If the callback throws, nothing is written.
void SimState::update(const std::function<void(Json&)>& change)
{
    QLockFile lock(m_dir + "/state.lock");
    lock.setStaleLockTime(10000);
    // Bounded: a tool whose state folder was removed (its test ended) must exit,
    // not wait for ever as an orphan.
    for (int attempt = 0; !lock.tryLock(5000); ++attempt) {
        // Attempts count from 0, so the sixth failed try of 5 seconds throws, after about 30
        // seconds. A permission error or a vanished folder gives up after the first failed try.
        if (lock.error() == QLockFile::PermissionError || attempt >= 5 || !QFileInfo::exists(m_dir))
            throw std::runtime_error("cannot lock simulated state in " + m_dir.toStdString());
        lock.removeStaleLockFile();
    }
    Json j = readFile(filePath());
    // An unusable file is treated like a missing one, so the write below replaces it with defaults
    // plus this change.
    if (j.is_null())
        j = defaults();
    change(j);
    writeFile(filePath(), j);
}

// Drops everything, including settings that are not in the defaults, and gives the machine a new
// MachineGuid.
void SimState::reset()
{
    update([](Json& j) { j = defaults(); });
}

bool SimState::isAdministrator() const { return b(read(), "administrator", true); }

void SimState::setAdministrator(bool on)
{
    update([&](Json& j) { j["administrator"] = on; });
}

std::optional<QString> SimState::registryValue(const QString& key, const QString& name) const
{
    const auto entry = registryEntry(key, name);
    return entry ? std::optional<QString>(entry->second) : std::nullopt;
}

// Returns the name as it is stored, which may differ in letter case from the one asked for,
// together with the data. A value that is not a string counts as missing.
std::optional<std::pair<QString, QString>> SimState::registryEntry(const QString& key, const QString& name) const
{
    Json j = read();
    if (!j.contains("registry") || !j["registry"].is_object())
        return std::nullopt;
    Json* values = findKey(j["registry"], key);
    if (!values || !values->is_object())
        return std::nullopt;
    for (auto& [k, v] : values->items())
        if (QString::fromStdString(k).compare(name, Qt::CaseInsensitive) == 0 && v.is_string())
            return std::make_pair(QString::fromStdString(k), QString::fromStdString(v.get<std::string>()));
    return std::nullopt;
}

// An empty optional means the key does not exist; an empty list means it exists but has no string
// values. Callers can tell the two apart.
std::optional<QList<std::pair<QString, QString>>> SimState::registryEntries(const QString& key) const
{
    Json j = read();
    if (!j.contains("registry") || !j["registry"].is_object())
        return std::nullopt;
    Json* values = findKey(j["registry"], key);
    if (!values || !values->is_object())
        return std::nullopt;
    QList<std::pair<QString, QString>> out;
    for (auto& [k, v] : values->items())
        if (v.is_string())
            out.append({QString::fromStdString(k), QString::fromStdString(v.get<std::string>())});
    return out;
}

// Names match without letter case, so writing "PATH" over a stored "Path" changes the data and
// keeps the old spelling instead of adding a second value.
void SimState::setRegistryValue(const QString& key, const QString& name, const QString& data)
{
    update([&](Json& j) {
        if (!j["registry"].is_object())
            j["registry"] = Json::object();
        Json* values = findKey(j["registry"], key);
        if (!values) {
            j["registry"][str(canonicalRegistryKey(key))] = Json::object();
            // Looked up again so that values points at the object just inserted under its
            // canonical name.
            values = findKey(j["registry"], key);
        }
        for (auto& [k, v] : values->items())
            if (QString::fromStdString(k).compare(name, Qt::CaseInsensitive) == 0) {
                v = str(data);
                // Leaves the callback, not the method: update() still writes the file afterwards.
                return;
            }
        (*values)[str(name)] = str(data);
    });
}

// The key stays even when its last value goes, so registryEntries then gives an empty list rather
// than no result.
void SimState::removeRegistryValue(const QString& key, const QString& name)
{
    update([&](Json& j) {
        if (!j["registry"].is_object())
            return;
        Json* values = findKey(j["registry"], key);
        if (!values || !values->is_object())
            return;
        for (auto it = values->begin(); it != values->end(); ++it)
            if (QString::fromStdString(it.key()).compare(name, Qt::CaseInsensitive) == 0) {
                values->erase(it);
                // The erase makes the iterator invalid, so the loop must not go on.
                return;
            }
    });
}

// The contains() check has to come first: operator[] on a const Json must not be used with a key
// that is absent. nodeBehaviour and applyStartDelay follow the same pattern.
ToolFault SimState::fault(const QString& tool) const
{
    const Json j = read();
    auto faults = j.find("faults");
    if (faults == j.end() || !faults->is_object() || !faults->contains(str(tool)))
        return {};
    return ToolFault::fromJson((*faults)[str(tool)]);
}

void SimState::setFault(const QString& tool, const ToolFault& fault)
{
    update([&](Json& j) { j["faults"][str(tool)] = fault.toJson(); });
}

void SimState::clearFault(const QString& tool)
{
    update([&](Json& j) {
        if (j["faults"].is_object())
            j["faults"].erase(str(tool));
    });
}

QList<SimAdapter> SimState::adapters() const
{
    QList<SimAdapter> out;
    const Json j = read();
    auto it = j.find("adapters");
    if (it != j.end() && it->is_array())
        for (const Json& a : *it)
            out.append(SimAdapter::fromJson(a));
    return out;
}

void SimState::addAdapter(const SimAdapter& adapter)
{
    update([&](Json& j) {
        if (!j["adapters"].is_array())
            j["adapters"] = Json::array();
        j["adapters"].push_back(adapter.toJson());
    });
}

QString SimState::ipconfigLayout() const { return s(read(), "ipconfigLayout", "en"); }

void SimState::setIpconfigLayout(const QString& layout)
{
    update([&](Json& j) { j["ipconfigLayout"] = str(layout); });
}

// A page set above 0 wins; otherwise the ipconfig layout decides. With layout "ru" and nothing set
// the result is 866, and after setConsoleCodePage(437) it is 437. Setting 0 goes back to following
// the layout.
int SimState::consoleCodePage() const
{
    const Json j = read();
    const int set = i(j, "consoleCodePage", 0);
    if (set > 0)
        return set;
    return s(j, "ipconfigLayout", "en") == "ru" ? 866 : 437;
}

void SimState::setConsoleCodePage(int codePage)
{
    update([&](Json& j) { j["consoleCodePage"] = codePage; });
}

// Replaces the whole profile. applyStartDelay expects an object that maps a tool name to an object
// with "minMs" and "maxMs".
void SimState::setTimingProfile(const Json& profile)
{
    update([&](Json& j) { j["timing"] = profile; });
}

NodeBehaviour SimState::nodeBehaviour(const QString& tag) const
{
    const Json j = read();
    auto nodes = j.find("nodes");
    if (nodes == j.end() || !nodes->is_object() || !nodes->contains(str(tag)))
        return {};
    return NodeBehaviour::fromJson((*nodes)[str(tag)]);
}

void SimState::setNodeBehaviour(const QString& tag, const NodeBehaviour& behaviour)
{
    update([&](Json& j) { j["nodes"][str(tag)] = behaviour.toJson(); });
}

// Changes one field and keeps the node's other behaviour. A tag not seen before first becomes null
// through operator[], then gets a full default entry, so that the flag is not stored alone.
void SimState::setNodeStalled(const QString& tag, bool stalled)
{
    update([&](Json& j) {
        Json& node = j["nodes"][str(tag)];
        if (!node.is_object())
            node = NodeBehaviour().toJson();
        node["noTraffic"] = stalled;
    });
}

bool SimState::offline() const { return b(read(), "offline"); }

void SimState::setOffline(bool offline)
{
    update([&](Json& j) { j["offline"] = offline; });
}

long long SimState::clockOffsetMs() const
{
    const Json j = read();
    auto it = j.find("clockOffsetMs");
    return it != j.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

// Adds to the stored offset instead of replacing it: 5000 followed by -2000 leaves 3000. The old
// value is read inside the callback, under the lock, so additions from two processes both count.
void SimState::addClockOffsetMs(long long ms)
{
    update([&](Json& j) {
        auto it = j.find("clockOffsetMs");
        const long long now = it != j.end() && it->is_number_integer() ? it->get<long long>() : 0;
        j["clockOffsetMs"] = now + ms;
    });
}

CoreApiFault SimState::coreApiFault() const
{
    const Json j = read();
    auto it = j.find("coreApi");
    return it == j.end() ? CoreApiFault{} : CoreApiFault::fromJson(*it);
}

void SimState::setCoreApiFault(const CoreApiFault& fault)
{
    update([&](Json& j) { j["coreApi"] = fault.toJson(); });
}

namespace {

// Reads a 64-bit count, which i() would squeeze into an int.
long long counter(const Json& entry, const char* key)
{
    auto it = entry.find(key);
    return it != entry.end() && it->is_number_integer() ? it->get<long long>() : 0;
}

} // namespace

// Traffic is kept per core process. The pid becomes text because JSON object keys are strings. A
// pid without an entry reads as zero in both directions.
TunnelTraffic SimState::tunnelTraffic(long long corePid) const
{
    const Json j = read();
    auto all = j.find("traffic");
    if (all == j.end() || !all->is_object())
        return {};
    auto entry = all->find(std::to_string(corePid));
    if (entry == all->end() || !entry->is_object())
        return {};
    return {counter(*entry, "up"), counter(*entry, "down")};
}

void SimState::addTunnelTraffic(long long corePid, long long up, long long down)
{
    update([&](Json& j) {
        Json& entry = j["traffic"][std::to_string(corePid)];
        // Both old counts must be taken before entry is overwritten below. With 100 up and 50 down
        // stored, adding 10 and 20 gives 110 and 70. A new pid starts as null and so counts from
        // 0.
        const long long upBefore = entry.is_object() ? counter(entry, "up") : 0;
        const long long downBefore = entry.is_object() ? counter(entry, "down") : 0;
        entry = {{"up", upBefore + up}, {"down", downBefore + down}};
    });
}

void SimState::clearTunnelTraffic(long long corePid)
{
    update([&](Json& j) {
        auto all = j.find("traffic");
        if (all != j.end() && all->is_object())
            all->erase(std::to_string(corePid));
    });
}

int SimState::defaultInterfaceDelayMs() const { return i(read(), "interfaceDelayMs", 100); }

void SimState::setDefaultInterfaceDelayMs(int ms)
{
    update([&](Json& j) { j["interfaceDelayMs"] = ms; });
}

double SimState::scriptTimeScale() const
{
    const Json j = read();
    auto it = j.find("scriptTimeScale");
    return it != j.end() && it->is_number() ? it->get<double>() : 1.0;
}

void SimState::setScriptTimeScale(double scale)
{
    update([&](Json& j) { j["scriptTimeScale"] = scale; });
}

int SimState::endingProcessMs() const { return i(read(), "endingProcessMs", 300); }

void SimState::setEndingProcessMs(int ms)
{
    update([&](Json& j) { j["endingProcessMs"] = ms; });
}

// Notes that a process which has ended should still be listed for a short while; endingProcesses()
// returns it until its time runs out.
void SimState::markEnding(long long pid, const QString& name)
{
    // The delay is read before update() because reading may itself need the lock.
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + endingProcessMs();
    update([&](Json& j) {
        Json kept = Json::array();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (auto it = j.find("ending"); it != j.end() && it->is_array())
            for (const Json& e : *it)
                if (e.value("untilMs", qint64(0)) > now && e.value("pid", 0LL) != pid)
                    kept.push_back(e);
        kept.push_back({{"pid", pid}, {"name", str(name)}, {"untilMs", until}});
        j["ending"] = kept;
    });
}

// Expired entries are skipped here but stay in the file until the next markEnding. The parent pid
// is given as 0 and the command line as empty, since neither is stored.
QList<SimProcess> SimState::endingProcesses() const
{
    QList<SimProcess> out;
    const Json j = read();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (auto it = j.find("ending"); it != j.end() && it->is_array())
        for (const Json& e : *it)
            if (e.value("untilMs", qint64(0)) > now)
                out.append({e.value("pid", 0LL), 0, QString::fromStdString(e.value("name", std::string())), QString()});
    return out;
}

QList<SimInterface> SimState::interfaces() const
{
    QList<SimInterface> out;
    const Json j = read();
    auto it = j.find("interfaces");
    if (it == j.end() || !it->is_object())
        return out;
    for (const auto& [name, value] : it->items()) {
        SimInterface x = interfaceFromJson(QString::fromStdString(name), value);
        // Windows drops the adapter of a dead core once nothing is left on it.
        if (x.ownerPid > 0 && !processAlive(x.ownerPid) && x.routes.isEmpty())
            continue;
        out.append(x);
    }
    return out;
}

// Searches the filtered list, so an interface hidden by interfaces() is not found here either.
std::optional<SimInterface> SimState::interfaceNamed(const QString& name) const
{
    for (const SimInterface& x : interfaces())
        if (x.name.compare(name, Qt::CaseInsensitive) == 0)
            return x;
    return std::nullopt;
}

// Replaces the whole entry, routes included. The name is used as spelled, so a change must repeat
// the stored letter case or it adds a second entry.
void SimState::putInterface(const SimInterface& iface)
{
    update([&](Json& j) { j["interfaces"][str(iface.name)] = interfaceToJson(iface); });
}

// The name must match in letter case. A negative onlyOwner removes the interface whoever owns it;
// otherwise it goes only if that pid still owns it, so a core that ends late cannot take away an
// interface its successor has put under the same name.
void SimState::removeInterface(const QString& name, long long onlyOwner)
{
    update([&](Json& j) {
        Json& all = j["interfaces"];
        if (!all.is_object() || !all.contains(str(name)))
            return;
        if (onlyOwner >= 0 && interfaceFromJson(name, all[str(name)]).ownerPid != onlyOwner)
            return;
        all.erase(str(name));
    });
}

// Leaves the interface itself in place. If its owner is already dead, losing the routes is what
// makes interfaces() stop listing it.
void SimState::removeRoutes(const QString& name)
{
    update([&](Json& j) {
        Json& all = j["interfaces"];
        if (!all.is_object())
            return;
        for (auto& [k, v] : all.items())
            if (QString::fromStdString(k).compare(name, Qt::CaseInsensitive) == 0)
                v["routes"] = Json::array();
    });
}

// Builds a folder of links to the simulated tools except the named ones, and returns a search path
// that uses it. With "/a:/sim:/usr/bin", where /sim holds the tools, the result is the shadow
// folder, then /a, then /usr/bin.
QString SimState::pathHidingTools(const QStringList& tools, const QString& currentPath) const
{
    const QString simDir = QString::fromLocal8Bit(qgetenv("LUMORA_SIM_TOOLS_DIR"));
    QStringList parts = currentPath.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    QString source;
    for (const QString& p : parts)
        if (QFileInfo::exists(p + "/powershell.exe") && QFileInfo::exists(p + "/reg")) {
            source = p;
            break;
        }
    if (source.isEmpty())
        source = simDir;
    const QString shadow = m_dir + "/shadow-bin";
    // The shadow folder is shared by calls on the same state, so an earlier one is removed first;
    // otherwise links to tools hidden now could survive from it.
    QDir(shadow).removeRecursively();
    QDir().mkpath(shadow);
    for (const QFileInfo& f : QDir(source).entryInfoList(QDir::Files)) {
        if (tools.contains(f.fileName()))
            continue;
        QFile::link(f.absoluteFilePath(), shadow + "/" + f.fileName());
    }
    QStringList out;
    out.append(shadow);
    for (const QString& p : parts)
        if (QFileInfo(p).absoluteFilePath() != QFileInfo(source).absoluteFilePath())
            out.append(p);
    return out.join(QDir::listSeparator());
}

// Does the same for a system folder with its subfolders. Tools are named by their path relative to
// systemDir, with forward slashes, so a bare file name hides just a file at the top level.
QString SimState::systemFolderHidingTools(const QString& systemDir, const QStringList& tools) const
{
    const QString shadow = m_dir + "/shadow-system32";
    QDir(shadow).removeRecursively();
    const QDir source(systemDir);
    QDirIterator it(systemDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = source.relativeFilePath(file);
        if (tools.contains(relative))
            continue;
        // The link's parent folder must exist before the link can be made, and subfolders are not
        // visited as entries of their own.
        QDir().mkpath(QFileInfo(shadow + "/" + relative).absolutePath());
        QFile::link(QFileInfo(file).absoluteFilePath(), shadow + "/" + relative);
    }
    return shadow;
}

// Does nothing unless the log variable is set. A log that cannot be opened is ignored, so the tool
// still runs.
void recordInvocation(const QString& tool)
{
    const QString path = qEnvironmentVariable("LUMORA_SIM_INVOCATION_LOG");
    if (path.isEmpty())
        return;
    QFile f(path);
    if (f.open(QIODevice::Append))
        f.write((tool + "\n").toUtf8()); // one small append per run stays whole
}

// The waits come before the end: with hangSeconds 2, slowMs 500 and crash set, the process aborts
// after about 2.5 seconds and returns nothing. An empty result means that no exit code is forced.
std::optional<int> applyFault(const SimState& state, const QString& tool)
{
    const ToolFault f = state.fault(tool);
    if (f.hangSeconds > 0)
        QThread::sleep(unsigned(f.hangSeconds));
    if (f.slowMs > 0)
        QThread::msleep(unsigned(f.slowMs));
    if (f.crash)
        std::abort();
    return f.exitCode;
}

void applyStartDelay(const SimState& state, const QString& tool)
{
    const Json j = state.read();
    auto timing = j.find("timing");
    if (timing == j.end() || !timing->is_object() || !timing->contains(str(tool)))
        return;
    const Json& range = (*timing)[str(tool)];
    const int lo = std::max(0, i(range, "minMs", 0));
    // hi is raised to at least lo, so a missing or smaller maxMs gives a fixed delay of lo and the
    // argument of bounded() stays at 1 or more.
    const int hi = std::max(lo, i(range, "maxMs", lo));
    // bounded() leaves out its upper limit, hence the + 1. For 50 to 80 it draws 0 to 30, so both
    // 50 and 80 ms can occur.
    const int ms = lo + int(QRandomGenerator::global()->bounded(hi - lo + 1));
    if (ms > 0)
        QThread::msleep(unsigned(ms));
}

} // namespace lumora::simwin
