/*
 * Collects helpers that work on their arguments alone: they read the TUN interface name from a
 * configuration, list where the core may lie and which variables it gets, and clean its output
 * lines. They share no state and touch no files, so they can be called in any order. Bad input
 * gives a fallback or a shorter text, not an error.
 */
#include "engine/engine_config.h"
#include "platform/app_paths.h"
#include "platform/outside_json.h"

#include <nlohmann/json.hpp>

namespace lumora {

QString tunAliasFromConfig(const QString& configJson)
{
    const QString fallback = QStringLiteral("tun0");
    // Whatever throws inside, such as dump() on invalid UTF-8, ends in the fallback name.
    try {
        const std::optional<nlohmann::ordered_json> parsed = parseOutsideJson(configJson.toStdString());
        if (!parsed || !parsed->is_object())
            return fallback;
        const nlohmann::ordered_json& doc = *parsed;
        const auto inbounds = doc.find("inbounds");
        if (inbounds == doc.end() || !inbounds->is_array())
            return fallback;
        for (const auto& inbound : *inbounds) {
            if (!inbound.is_object())
                continue;
            const auto type = inbound.find("type");
            // The type is tested before get, which would throw on a non-string and so skip the
            // inbounds that follow.
            if (type == inbound.end() || !type->is_string() || type->get<std::string>() != "tun")
                continue;
            const auto name = inbound.find("interface_name");
            QString text;
            // A name that is not a string is taken as its JSON text, so 7 becomes "7". A missing,
            // null or blank one leaves the text empty, and the search goes on to the next tun
            // inbound.
            if (name != inbound.end() && !name->is_null())
                text = QString::fromStdString(name->is_string() ? name->get<std::string>() : name->dump());
            text = text.trimmed();
            if (!text.isEmpty())
                return text;
        }
    } catch (...) {
    }
    return fallback;
}

QStringList singBoxCandidates(const QString& currentDir, const QString& executableDir, const QString& assetDirName)
{
    const QString tail = QStringLiteral("third_party/sing-box/sing-box.exe");
    // With the asset folder "assets" this is data/assets/third_party/sing-box/sing-box.exe.
    const QString packaged = QStringLiteral("data/") + assetDirName + u'/' + tail;
    return {joinPath(currentDir, tail), joinPath(executableDir, packaged), joinPath(currentDir, packaged),
            joinPath(executableDir, tail)};
}

QStringList singBoxEnvironmentNames()
{
    return {QStringLiteral("ENABLE_DEPRECATED_LEGACY_DNS_FAKEIP_OPTIONS"), QStringLiteral("ENABLE_DEPRECATED_LEGACY_DNS_SERVERS"),
            QStringLiteral("ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER"), QStringLiteral("ENABLE_DEPRECATED_OUTBOUND_DNS_RULE_ITEM")};
}

QString stripTerminalEscapes(const QString& line)
{
    if (!line.contains(u'\x1b'))
        return line;
    QString out;
    out.reserve(line.size());
    const qsizetype n = line.size();
    // Each branch leaves k on the last character of its sequence, and the loop's own step moves
    // past it. In ESC[31mOK the scan starts at "3", stops at "m", and "O" is the next character
    // copied.
    for (qsizetype k = 0; k < n; ++k) {
        if (line[k] != u'\x1b') {
            out.append(line[k]);
            continue;
        }
        // A lone ESC at the end of the line is dropped.
        if (k + 1 >= n)
            break;
        const QChar kind = line[k + 1];
        if (kind == u'[') {
            // CSI: parameters and intermediates up to one final byte @ to ~.
            k += 2;
            // A sequence without its final byte runs to the end of the line, so the rest of that
            // line is dropped.
            while (k < n && !(line[k] >= u'@' && line[k] <= u'~'))
                ++k;
        } else if (kind == u']') {
            // OSC: up to BEL or ESC backslash.
            k += 2;
            while (k < n && line[k] != u'\x07' && !(line[k] == u'\x1b' && k + 1 < n && line[k + 1] == u'\\'))
                ++k;
            // Steps from ESC onto the backslash, which would otherwise be copied as text.
            if (k < n && line[k] == u'\x1b')
                ++k;
        } else {
            ++k; // a two-character sequence
        }
    }
    return out;
}

} // namespace lumora
