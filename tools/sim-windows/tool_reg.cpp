// reg query KEY [/v NAME], reg add KEY /v NAME /t REG_SZ /d DATA /f, reg delete KEY /v NAME /f
#include "tools.h"

namespace lumora::simwin {

namespace {

// Answers registry commands from the simulated state: regMain puts the key in its long form, then
// option picks the switches out of the remaining words. Switches may come in any order, and letter
// case matters neither for them nor for the verb. Each branch returns the exit code, 0 for success
// and 1 for bad syntax or a missing key or value.
int invalidSyntax(const QString& verb)
{
    errLine("ERROR: Invalid syntax.");
    errLine("Type \"REG " + verb.toUpper() + " /?\" for usage.");
    return 1;
}

// The value of a switch such as /v, or a null QString.
QString option(const QStringList& args, const QString& name, bool* present = nullptr)
{
    // Starts at 2 because words 0 and 1 are the verb and the key, so a key is never taken for a
    // switch.
    for (qsizetype k = 2; k < args.size(); ++k)
        if (args[k].compare(name, Qt::CaseInsensitive) == 0) {
            if (present)
                *present = true;
            return k + 1 < args.size() ? args[k + 1] : QString();
        }
    if (present)
        *present = false;
    return QString();
}

} // namespace

int regMain(const QStringList& args, SimState& state)
{
    if (args.size() < 2)
        return invalidSyntax(args.value(0, "QUERY"));
    const QString verb = args[0].toLower();
    const QString key = canonicalRegistryKey(args[1]);
    bool hasName = false;
    const QString name = option(args, "/v", &hasName);
    // A /v given as the last word still sets hasName, so it skips this whole-key listing and ends
    // as invalid syntax below.
    if (verb == "query" && !hasName) {
        const auto entries = state.registryEntries(key);
        if (!entries) {
            errLine("ERROR: The system was unable to find the specified registry key or value.");
            return 1;
        }
        outLine();
        outLine(key);
        for (const auto& [n, data] : *entries)
            outLine("    " + n + "    REG_SZ    " + data);
        outLine();
        return 0;
    }
    if (verb == "delete") {
        bool force = false;
        option(args, "/f", &force);
        if (!hasName || name.isNull() || !force) // without /f it asks, and nobody answers
            return invalidSyntax(verb);
        // Looked up first because removeRegistryValue returns nothing, and a missing value must
        // end with 1.
        if (!state.registryEntry(key, name)) {
            errLine("ERROR: The system was unable to find the specified registry key or value.");
            return 1;
        }
        state.removeRegistryValue(key, name);
        outLine("The operation completed successfully.");
        return 0;
    }
    if (verb == "query") {
        if (!hasName || name.isNull())
            return invalidSyntax(verb);
        const auto entry = state.registryEntry(key, name);
        if (!entry) {
            errLine("ERROR: The system was unable to find the specified registry key or value.");
            return 1;
        }
        // The name as stored, whatever the letter case of the query.
        outLine();
        outLine(key);
        outLine("    " + entry->first + "    REG_SZ    " + entry->second);
        outLine();
        return 0;
    }
    if (verb == "add") {
        bool hasType = false, hasData = false;
        const QString type = option(args, "/t", &hasType);
        const QString data = option(args, "/d", &hasData);
        // Null means the switch was the last word; the test is not isEmpty, so an empty word that
        // was given can pass. /d may be left out, which stores an empty value.
        if (!hasName || name.isNull() || (hasData && data.isNull()))
            return invalidSyntax(verb);
        if (hasType && type.compare("REG_SZ", Qt::CaseInsensitive) != 0)
            return invalidSyntax(verb);
        state.setRegistryValue(key, name, hasData ? data : QString());
        outLine("The operation completed successfully.");
        return 0;
    }
    return invalidSyntax(verb);
}

} // namespace lumora::simwin
