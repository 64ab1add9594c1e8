// netsh.exe interface show interface name=X
#include "ipconfig_listing.h"
#include "tools.h"

namespace lumora::simwin {

// Looks up one adapter by name in the list that ipconfig also prints, so both tools agree on which
// adapters exist. The exit code is 0 when it is found, and 1 for an unknown name or another
// command form.
int netshMain(const QStringList& args, SimState& state)
{
    const bool shape = args.size() == 4 && args[0].compare("interface", Qt::CaseInsensitive) == 0 &&
                       args[1].compare("show", Qt::CaseInsensitive) == 0 &&
                       args[2].compare("interface", Qt::CaseInsensitive) == 0 &&
                       args[3].startsWith("name=", Qt::CaseInsensitive);
    if (!shape) {
        errLine("The following command was not found: " + args.join(u' ') + ".");
        return 1;
    }
    // Drops the five characters of "name=", so "name=Ethernet" leaves "Ethernet".
    const QString name = args[3].mid(5);
    for (const SimAdapter& a : listedAdapters(state)) {
        if (a.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        outLine();
        // Prints the stored spelling, which may differ in letter case from the one asked for.
        outLine(a.name);
        outLine("   Type:                 Dedicated");
        outLine("   Administrative state: Enabled");
        outLine(QString("   Connect state:        ") + (a.connected ? "Connected" : "Disconnected"));
        outLine();
        return 0;
    }
    outLine("An interface with this name is not registered with the router.");
    return 1;
}

} // namespace lumora::simwin
