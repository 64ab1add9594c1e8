#include "engine/foreign_vpn_listing.h"

#include <QRegularExpression>

namespace lumora {

namespace {

// The documented patterns are ECMAScript. PCRE2 without Unicode properties
// already treats \b, \d and word characters as ASCII, as ECMAScript does;
// \s is spelled out as ECMAScript's white-space set, and (*ANYCRLF) makes ^
// and $ see lone carriage returns as line ends.
#define LUMORA_ES_SPACE "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"

const QRegularExpression& sectionHeader()
{
    static const QRegularExpression re(
        QStringLiteral("(*ANYCRLF)^[^\\r\\n.]{1,160}:[" LUMORA_ES_SPACE "]*$"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& addressLine()
{
    static const QRegularExpression re(QStringLiteral("\\bIPv[46][^\\r\\n]*:[" LUMORA_ES_SPACE "]*[0-9a-f]"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& vpnName()
{
    static const QRegularExpression re(
        QStringLiteral("(^|[" LUMORA_ES_SPACE "_-])(tun\\d*|vpn|wireguard|wintun|tap|hiddify|happ|incy|sing-tun|openvpn|warp)([" LUMORA_ES_SPACE "_-]|$)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Any title line of the listing: unindented and ending with a colon. The
// documented header pattern leaves out titles with a full stop (such as
// "Tunnel adapter isatap.{GUID}:"); such a line still ends the section above it.
const QRegularExpression& anyTitleLine()
{
    static const QRegularExpression re(QStringLiteral("(*ANYCRLF)^[^\r\n" LUMORA_ES_SPACE "][^\r\n]{0,159}:[" LUMORA_ES_SPACE "]*$"),
                                       QRegularExpression::MultilineOption);
    return re;
}

#undef LUMORA_ES_SPACE

} // namespace

std::optional<QString> connectedForeignVpnInterfaceFromIpconfig(const QString& listing, const QString& ownInterfaceName)
{
    const QString own = ownInterfaceName.trimmed().toLower();
    struct Header {
        qsizetype start;
        QString text;
    };
    QList<Header> headers;
    for (auto it = sectionHeader().globalMatch(listing); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        headers.append({m.capturedStart(0), m.captured(0)});
    }
    QList<qsizetype> titleStarts;
    for (auto it = anyTitleLine().globalMatch(listing); it.hasNext();)
        titleStarts.append(it.next().capturedStart(0));
    for (qsizetype i = 0; i < headers.size(); ++i) {
        qsizetype end = i + 1 < headers.size() ? headers[i + 1].start : listing.size();
        for (qsizetype start : titleStarts)
            if (start > headers[i].start && start < end) {
                end = start;
                break;
            }
        const QString section = listing.mid(headers[i].start, end - headers[i].start);
        if (!addressLine().match(section).hasMatch())
            continue; // not connected
        QString title = headers[i].text.trimmed();
        if (title.endsWith(u':'))
            title.chop(1);
        QRegularExpressionMatch word = vpnName().match(title);
        if (!word.hasMatch())
            word = vpnName().match(section);
        if (!word.hasMatch())
            continue;
        const QString candidate = word.captured(2).trimmed();
        if (candidate.toLower() == own || title.toLower().contains(own))
            continue; // our own interface
        return candidate;
    }
    return std::nullopt;
}

} // namespace lumora
