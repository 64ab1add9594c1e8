#pragma once
// Finds another connected VPN adapter in an `ipconfig /all` listing.
#include <QString>
#include <optional>

namespace lumora {

// The other VPN's name (the matched word, in the listing's letter case), or none.
std::optional<QString> connectedForeignVpnInterfaceFromIpconfig(const QString& listing, const QString& ownInterfaceName);

} // namespace lumora
