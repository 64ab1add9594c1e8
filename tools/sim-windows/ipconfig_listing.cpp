/*
 * Builds the text of an "ipconfig /all" listing from simulated adapters. listedAdapters() gathers
 * the state's adapters and turns each TUN interface into one more adapter; ipconfigAllListing()
 * then prints such a list with the labels of one Layout. The labels carry their own padding and
 * colon, so a line is just a label followed by its value.
 */
#include "ipconfig_listing.h"

namespace lumora::simwin {

namespace {

// Every piece of text that differs between the languages. The listing code holds no wording of its
// own, so a new label needs a field here and a value in both english() and russian().
struct Layout {
    QString header;
    QStringList hostLines;
    QString media, mediaDisconnected, dnsSuffix, description, physical, dhcp, autoconf;
    QString linkLocal, ipv4, mask, gateway, dns, netbios, preferred, yes, enabled;
    QString kindName(const QString& kind) const;
    bool russian = false;
};

// Gives the words before the adapter's name in its heading. English appends " adapter" to any
// kind, while Russian needs a phrase for each known kind and puts an unknown one after "Адаптер".
QString Layout::kindName(const QString& kind) const
{
    if (!russian)
        return kind + " adapter";
    if (kind == "Ethernet")
        return QStringLiteral("Адаптер Ethernet");
    if (kind == "Wireless LAN")
        return QStringLiteral("Адаптер беспроводной локальной сети");
    if (kind == "Unknown")
        return QStringLiteral("Неизвестный адаптер");
    if (kind == "Tunnel")
        return QStringLiteral("Туннельный адаптер");
    return QStringLiteral("Адаптер ") + kind;
}

Layout english()
{
    Layout l;
    l.header = "Windows IP Configuration";
    l.hostLines = {"   Host Name . . . . . . . . . . . . : DESKTOP-LUMORA",
                   "   Primary Dns Suffix  . . . . . . . : ",
                   "   Node Type . . . . . . . . . . . . : Hybrid",
                   "   IP Routing Enabled. . . . . . . . : No",
                   "   WINS Proxy Enabled. . . . . . . . : No"};
    l.media = "   Media State . . . . . . . . . . . : ";
    l.mediaDisconnected = "Media disconnected";
    l.dnsSuffix = "   Connection-specific DNS Suffix  . : ";
    l.description = "   Description . . . . . . . . . . . : ";
    l.physical = "   Physical Address. . . . . . . . . : ";
    l.dhcp = "   DHCP Enabled. . . . . . . . . . . : ";
    l.autoconf = "   Autoconfiguration Enabled . . . . : ";
    l.linkLocal = "   Link-local IPv6 Address . . . . . : ";
    l.ipv4 = "   IPv4 Address. . . . . . . . . . . : ";
    l.mask = "   Subnet Mask . . . . . . . . . . . : ";
    l.gateway = "   Default Gateway . . . . . . . . . : ";
    l.dns = "   DNS Servers . . . . . . . . . . . : ";
    l.netbios = "   NetBIOS over Tcpip. . . . . . . . : ";
    l.preferred = "(Preferred)";
    l.yes = "Yes";
    l.enabled = "Enabled";
    return l;
}

Layout russian()
{
    Layout l;
    l.russian = true;
    l.header = QStringLiteral("Настройка протокола IP для Windows");
    l.hostLines = {QStringLiteral("   Имя компьютера  . . . . . . . . . : DESKTOP-LUMORA"),
                   QStringLiteral("   Основной DNS-суффикс  . . . . . . : "),
                   QStringLiteral("   Тип узла. . . . . . . . . . . . . : Гибридный"),
                   QStringLiteral("   IP-маршрутизация включена . . . . : Нет"),
                   QStringLiteral("   WINS-прокси включен . . . . . . . : Нет")};
    l.media = QStringLiteral("   Состояние среды. . . . . . . . : ");
    l.mediaDisconnected = QStringLiteral("Среда передачи недоступна.");
    l.dnsSuffix = QStringLiteral("   DNS-суффикс подключения . . . . . : ");
    l.description = QStringLiteral("   Описание. . . . . . . . . . . . . : ");
    l.physical = QStringLiteral("   Физический адрес. . . . . . . . . : ");
    l.dhcp = QStringLiteral("   DHCP включен. . . . . . . . . . . : ");
    l.autoconf = QStringLiteral("   Автонастройка включена. . . . . . : ");
    l.linkLocal = QStringLiteral("   Локальный IPv6-адрес канала . . . : ");
    l.ipv4 = QStringLiteral("   IPv4-адрес. . . . . . . . . . . . : ");
    l.mask = QStringLiteral("   Маска подсети . . . . . . . . . . : ");
    l.gateway = QStringLiteral("   Основной шлюз. . . . . . . . . : ");
    l.dns = QStringLiteral("   DNS-серверы. . . . . . . . . . . : ");
    l.netbios = QStringLiteral("   NetBios через TCP/IP. . . . . . . . : ");
    l.preferred = QStringLiteral("(Основной)");
    l.yes = QStringLiteral("Да");
    l.enabled = QStringLiteral("Включен");
    return l;
}

} // namespace

// Prints adapters in the order given, and that order also decides the generated values: the
// one-based index feeds both the physical address and the IPv6 zone.
QString ipconfigAllListing(const QList<SimAdapter>& adapters, const QString& layout)
{
    // Any value but "ru", including an empty one, gives the English listing.
    const Layout l = layout == "ru" ? russian() : english();
    QStringList lines;
    lines << "" << l.header << "";
    lines += l.hostLines;
    int index = 0;
    for (const SimAdapter& a : adapters) {
        ++index;
        lines << "" << l.kindName(a.kind) + " " + a.name + ":" << "";
        // A disconnected adapter gets this line and the description, address and DHCP lines, but
        // none of the IP lines below.
        if (!a.connected)
            lines << l.media + l.mediaDisconnected;
        lines << l.dnsSuffix;
        lines << l.description + a.description;
        // The last two parts are decimal digits made from the index, so they stay the same from
        // run to run: adapter 3 ends in 03-21, and adapter 15 in 15-05 because 105 % 100 is 5.
        lines << l.physical + QStringLiteral("00-15-5D-4C-%1-%2").arg(index, 2, 10, QChar(u'0')).arg(index * 7 % 100, 2, 10, QChar(u'0'));
        lines << l.dhcp + l.yes << l.autoconf + l.yes;
        if (a.connected) {
            // The zone after '%' is 10 plus the index, so the first adapter shows "%11" and
            // tunnels that share one link-local address still differ.
            if (!a.ipv6.isEmpty())
                lines << l.linkLocal + a.ipv6 + "%" + QString::number(10 + index) + l.preferred;
            if (!a.ipv4.isEmpty()) {
                lines << l.ipv4 + a.ipv4 + l.preferred;
                lines << l.mask + "255.255.255.0";
            }
            // The gateway label is printed without an address, even for a connected adapter.
            lines << l.gateway;
            lines << l.dns + "1.1.1.1";
            lines << l.netbios + l.enabled;
        }
    }
    // The list starts with an empty string, so the text opens with a blank line; lines end in
    // CRLF, the last one included.
    return lines.join("\r\n") + "\r\n";
}

// Takes tunnels from interfaces(), which already leaves out those of a dead core without routes. A
// killed core's tunnel that still has routes is therefore listed as connected.
QList<SimAdapter> listedAdapters(const SimState& state)
{
    QList<SimAdapter> out = state.adapters();
    for (const SimInterface& x : state.interfaces()) {
        SimAdapter a;
        a.name = x.name;
        a.kind = "Unknown";
        a.description = "Wintun Userspace Tunnel";
        a.connected = true;
        a.ipv4 = x.address.section(u'/', 0, 0);
        a.ipv6 = "fe80::5a1:1";
        out.append(a);
    }
    return out;
}

} // namespace lumora::simwin
