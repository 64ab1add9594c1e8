// connectedForeignVpnInterfaceFromIpconfig on real-looking listings.
#include "engine/foreign_vpn_listing.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace lumora;

namespace {

// The block that precedes the adapters. Its title has no colon at the end and its fields are
// indented, so nothing in it may open an adapter section.
const QString kHostEn = "\r\nWindows IP Configuration\r\n\r\n"
                        "   Host Name . . . . . . . . . . . . : DESKTOP-7Q\r\n"
                        "   Primary Dns Suffix  . . . . . . . : \r\n"
                        "   Node Type . . . . . . . . . . . . : Hybrid\r\n"
                        "   IP Routing Enabled. . . . . . . . : No\r\n";

// Builds one section the way ipconfig prints it: a header at the start of the line ending in a
// colon, an empty line, then indented fields.
QString adapterEn(const QString& header, const QString& description, bool connected, const QString& ipv4 = "10.1.2.3")
{
    QString s = "\r\n" + header + ":\r\n\r\n";
    // A disconnected adapter has this line and no addresses; a connected one has addresses and no
    // such line. The rows with a disconnected TAP depend on that difference.
    if (!connected)
        s += "   Media State . . . . . . . . . . . : Media disconnected\r\n";
    s += "   Connection-specific DNS Suffix  . : \r\n";
    s += "   Description . . . . . . . . . . . : " + description + "\r\n";
    s += "   Physical Address. . . . . . . . . : 00-FF-1A-2B-3C-4D\r\n";
    s += "   DHCP Enabled. . . . . . . . . . . : No\r\n";
    if (connected) {
        s += "   Link-local IPv6 Address . . . . . : fe80::c0a8:1%17(Preferred)\r\n";
        s += "   IPv4 Address. . . . . . . . . . . : " + ipv4 + "(Preferred)\r\n";
        s += "   Subnet Mask . . . . . . . . . . . : 255.255.255.0\r\n";
        s += "   Default Gateway . . . . . . . . . : \r\n";
    }
    return s;
}

// An ordinary connected card, put beside tunnels to show that an address alone does not make an
// adapter foreign.
const QString kEthernet = adapterEn("Ethernet adapter Ethernet", "Intel(R) Ethernet Connection (7) I219-V", true, "192.168.1.20");

// The same layout with translated labels. Only "IPv4" and the driver's description keep their
// Latin spelling, so detection cannot lean on English field names.
QString adapterRu(const QString& header, const QString& description, bool connected)
{
    QString s = "\r\n" + header + ":\r\n\r\n";
    if (!connected)
        s += QStringLiteral("   Состояние среды. . . . . . . . : Среда передачи недоступна.\r\n");
    s += QStringLiteral("   DNS-суффикс подключения . . . . . : \r\n");
    s += QStringLiteral("   Описание. . . . . . . . . . . . . : ") + description + "\r\n";
    if (connected)
        s += QStringLiteral("   IPv4-адрес. . . . . . . . . . . . : 10.66.0.2(Основной)\r\n");
    return s;
}

struct Case {
    const char* name;
    QString listing;
    // The name of our own tunnel, which must not be reported.
    QString own;
    // The text expected in the message to the user; nullopt means that no foreign VPN is
    // connected.
    std::optional<QString> expected;
};

} // namespace

// An adapter is reported only if it has an address, is not our own and carries a tunnel word.
// Connected sections alone count, so a disconnected OpenVPN adapter is passed over in favour of
// the WireGuard one after it.
TEST(ForeignVpnListingTest, Table)
{
    // A known word such as WireGuard, TAP or vpn is returned as it is spelled in the listing,
    // hence "tap" in the row with control characters. Wintun adapters are reported by their own
    // name, as with Happ. Words end at hyphens and underscores: my-vpn and vpn_adapter match,
    // vpnclient and Tunneling do not. Our own name is compared without regard to case. A title
    // with dots, like isatap.{...}, must still close the section above it; otherwise its IPv4
    // address would make the disconnected TAP look connected. Text before the first header belongs
    // to no adapter and is ignored.
    const std::vector<Case> cases = {
        {"own tun0 only", kHostEn + kEthernet + adapterEn("Unknown adapter tun0", "Wintun Userspace Tunnel", true), "tun0", std::nullopt},
        {"another tun1", kHostEn + adapterEn("Unknown adapter tun1", "Wintun Userspace Tunnel", true), "tun0", QString("tun1")},
        {"WireGuard by description", kHostEn + adapterEn("Unknown adapter Office", "WireGuard Tunnel", true), "tun0", QString("WireGuard")},
        {"TAP disconnected", kHostEn + kEthernet + adapterEn("Ethernet adapter Ethernet 3", "TAP-Windows Adapter V9", false), "tun0", std::nullopt},
        {"TAP connected", kHostEn + adapterEn("Ethernet adapter Ethernet 3", "TAP-Windows Adapter V9", true), "tun0", QString("TAP")},
        {"plain ethernet", kHostEn + kEthernet, "tun0", std::nullopt},
        {"Hyper-V switch", kHostEn + adapterEn("Ethernet adapter vEthernet (Default Switch)", "Hyper-V Virtual Ethernet Adapter", true, "172.22.96.1"), "tun0", std::nullopt},
        {"WSL switch", kHostEn + adapterEn("Ethernet adapter vEthernet (WSL)", "Hyper-V Virtual Ethernet Adapter #2", true, "172.30.0.1"), "tun0", std::nullopt},
        {"wintun of another client", kHostEn + adapterEn("Unknown adapter Happ", "Wintun Userspace Tunnel", true), "tun0", QString("Happ")},
        {"own name in other case", kHostEn + adapterEn("Unknown adapter TUN0", "Wintun Userspace Tunnel", true), "tun0", std::nullopt},
        {"own custom name, wintun description", kHostEn + adapterEn("Unknown adapter LumoraTun", "Wintun Userspace Tunnel", true), "LumoraTun", std::nullopt},
        {"Tunneling is not a word", kHostEn + adapterEn("Ethernet adapter Tunneling", "Realtek PCIe GbE", true), "tun0", std::nullopt},
        {"vpnclient is not a word", kHostEn + adapterEn("Ethernet adapter vpnclient", "Realtek PCIe GbE", true), "tun0", std::nullopt},
        {"vpn_adapter", kHostEn + adapterEn("Ethernet adapter vpn_adapter", "Realtek", true), "tun0", QString("vpn")},
        {"my-vpn", kHostEn + adapterEn("Ethernet adapter my-vpn", "Realtek", true), "tun0", QString("vpn")},
        {"OpenVPN disconnected, WireGuard connected",
         kHostEn + adapterEn("Ethernet adapter OpenVPN TAP", "TAP-Windows Adapter V9 for OpenVPN Connect", false) +
             adapterEn("Unknown adapter wg0", "WireGuard Tunnel", true),
         "tun0", QString("WireGuard")},
        {"IPv6 only counts as connected", kHostEn + "\r\nUnknown adapter warp:\r\n\r\n   IPv6 Address. . . . . . . . . . . : 2606:4700::1(Preferred)\r\n", "tun0", QString("warp")},
        {"Russian listing, WireGuard",
         QStringLiteral("\r\nНастройка протокола IP для Windows\r\n\r\n") +
             adapterRu(QStringLiteral("Адаптер Ethernet Ethernet"), "Intel(R) Ethernet", true) +
             adapterRu(QStringLiteral("Неизвестный адаптер Работа"), "WireGuard Tunnel", true),
         "tun0", QString("WireGuard")},
        {"Russian listing, TAP disconnected",
         QStringLiteral("\r\nНастройка протокола IP для Windows\r\n\r\n") +
             adapterRu(QStringLiteral("Адаптер Ethernet Ethernet 2"), "TAP-Windows Adapter V9", false),
         "tun0", std::nullopt},
        {"a dotted title ends the disconnected TAP above it",
         kHostEn + adapterEn("Ethernet adapter Ethernet 3", "TAP-Windows Adapter V9", false) +
             adapterEn("Tunnel adapter isatap.{5B3A7C1D-19A2-4A10-8052-B4C04F4B4E32}", "Microsoft ISATAP Adapter", true),
         "tun0", std::nullopt},
        {"a dotted title ends the section, the next header starts one",
         kHostEn + adapterEn("Tunnel adapter isatap.{5B3A7C1D-19A2-4A10-8052-B4C04F4B4E32}", "Microsoft ISATAP Adapter", true) +
             adapterEn("Unknown adapter wg0", "WireGuard Tunnel", true),
         "tun0", QString("WireGuard")},
        {"lone carriage returns", QString(kHostEn + adapterEn("Unknown adapter tun3", "Wintun", true)).replace("\r\n", "\r"), "tun0", QString("tun3")},
        {"empty", "", "tun0", std::nullopt},
        {"control characters follow the same rules", QString::fromLatin1("\x01\xff:\r\n IPv4 :1 tap"), "tun0", QString("tap")},
        {"no header at all", QString::fromLatin1("\x01\x02 IPv4 . : 1.2.3.4 tap"), "tun0", std::nullopt},
    };
    // A failed row does not stop the loop, so one run shows every broken case by name.
    for (const Case& c : cases)
        EXPECT_EQ(connectedForeignVpnInterfaceFromIpconfig(c.listing, c.own), c.expected) << c.name;
}
