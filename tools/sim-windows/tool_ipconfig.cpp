// ipconfig.exe /all
#include "ipconfig_listing.h"
#include "tools.h"

namespace lumora::simwin {

// Prints the adapters listed for the state in its chosen layout; arguments other than exactly
// "/all", even "/ALL", end with 1.
int ipconfigMain(const QStringList& args, SimState& state)
{
    if (args != QStringList{"/all"}) {
        errLine("ipconfig.exe (simulated): only /all is supported");
        return 1;
    }
    writeOut(ipconfigAllListing(listedAdapters(state), state.ipconfigLayout()));
    return 0;
}

} // namespace lumora::simwin
