// The `ipconfig /all` listing; the input's first line is our own interface name.
#include "engine/foreign_vpn_listing.h"
#include "fuzz_input.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [own, listing] = fuzz::splitFirstLine(fuzz::bytes(data, size));
    const std::optional<QString> found =
        connectedForeignVpnInterfaceFromIpconfig(QString::fromUtf8(listing), QString::fromUtf8(own));
    if (found)
        fuzz::require(!found->isEmpty(), "a foreign VPN has a name");
    return 0;
}
