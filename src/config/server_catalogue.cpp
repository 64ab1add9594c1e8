/*
 * Turns server codes and node tags into what the selector and status line show, and decides which
 * candidate is tried first. Stored codes are mapped to current ones, and after a preparation the
 * built-in list gives way to options whose code is the node tag itself. That equality links the
 * two sides: ordering compares the selected code with candidate tags, exactly and with case.
 * "AUTO" is the fallback throughout and names no node. Apart from constant tables built on first
 * use, the functions keep no state.
 */
#include "config/server_catalogue.h"

#include <QRegularExpression>

namespace lumora {

// "AUTO" has to stay first: serverByCode and discoveredServerOptions take front() as the automatic
// entry. The list lives until the program ends, so the returned reference stays valid.
const QList<ServerOption>& builtInServerOptions()
{
    static const QList<ServerOption> options = {
        {QStringLiteral("AUTO"), QStringLiteral("Автоматически"), QStringLiteral("Лучший доступный сервер Lumora")},
        {QStringLiteral("DE-Reality"), QStringLiteral("Германия"), QStringLiteral("DE-Reality")},
        {QStringLiteral("SW-Reality"), QStringLiteral("Швеция"), QStringLiteral("SW-Reality")},
        {QStringLiteral("FI-Reality"), QStringLiteral("Финляндия"), QStringLiteral("FI-Reality")},
    };
    return options;
}

ServerOption serverByCode(const QString& code)
{
    for (const ServerOption& option : builtInServerOptions()) {
        if (option.code == code)
            return option;
    }
    return builtInServerOptions().front();
}

// Old short codes match in any case and with surrounding spaces, so " de " becomes "DE-Reality".
// Any other code keeps its case and loses only the outer spaces; an empty one becomes "AUTO".
QString migrateServerCode(const QString& storedCode)
{
    const QString code = storedCode.trimmed();
    const QString upper = code.toUpper();
    if (upper == QLatin1String("NL"))
        return kAutoServerCode;
    if (upper == QLatin1String("DE"))
        return QStringLiteral("DE-Reality");
    if (upper == QLatin1String("FI"))
        return QStringLiteral("FI-Reality");
    if (upper == QLatin1String("SE") || upper == QLatin1String("SW"))
        return QStringLiteral("SW-Reality");
    return code.isEmpty() ? kAutoServerCode : code;
}

QString nodeTitle(const QString& tag)
{
    // The two-letter code must stand between separators or at an end of the tag: "de-reality"
    // matches, "node-1" does not. Static, so each pattern is compiled once.
    static const QRegularExpression germany(QStringLiteral("(^|[-_\\s])de($|[-_\\s])"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression finland(QStringLiteral("(^|[-_\\s])fi($|[-_\\s])"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression sweden(QStringLiteral("(^|[-_\\s])(sw|se)($|[-_\\s])"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    // Checks run in a fixed order and the first hit wins, so "de-fi" is titled as Germany.
    const QString lower = tag.toLower();
    if (lower.contains(germany) || lower.contains(QLatin1String("german")))
        return QStringLiteral("Германия");
    if (lower.contains(finland) || lower.contains(QLatin1String("finland")))
        return QStringLiteral("Финляндия");
    if (lower.contains(sweden) || lower.contains(QLatin1String("swed")))
        return QStringLiteral("Швеция");
    return tag;
}

QString nodeConnectionStage(const QString& tag, bool later)
{
    struct Forms {
        const char16_t* title;
        const char16_t* genitive;
        const char16_t* accusative;
    };
    // Russian needs a different case ending after each phrase. The first column must equal what
    // nodeTitle returns, otherwise the name is shown undeclined.
    static constexpr Forms kForms[] = {
        {u"Германия", u"Германии", u"Германию"},
        {u"Швеция", u"Швеции", u"Швецию"},
        {u"Финляндия", u"Финляндии", u"Финляндию"},
    };
    const QString title = nodeTitle(tag);
    QString first = title;
    QString again = title;
    for (const Forms& forms : kForms) {
        if (title == QStringView(forms.title)) {
            first = QString::fromUtf16(forms.genitive);
            again = QString::fromUtf16(forms.accusative);
        }
    }
    // For "DE-Reality" the texts are "Подключаемся к Германии…" and, when later is true, "Пробуем
    // Германию…". 0x2026 is the ellipsis character.
    return later ? QStringLiteral("Пробуем ") + again + QChar(0x2026)
                 : QStringLiteral("Подключаемся к ") + first + QChar(0x2026);
}

QList<PreparedVpnCandidate> orderVpnCandidatesForConnection(const QList<PreparedVpnCandidate>& candidates,
                                                            const QString& lastSuccessfulNodeTag,
                                                            const QString& selectedServerCode)
{
    QList<PreparedVpnCandidate> ordered = candidates;
    if (ordered.size() < 2)
        return ordered;
    QString preferred;
    if (selectedServerCode == kAutoServerCode) {
        if (lastSuccessfulNodeTag.isEmpty())
            return ordered;
        preferred = lastSuccessfulNodeTag;
    } else {
        // An explicit choice ignores the last successful node, but the other candidates stay in
        // the list behind it.
        preferred = selectedServerCode;
    }
    // The others keep their relative order: with C preferred, [A, B, C] becomes [C, A, B]. A tag
    // that is not found leaves the order unchanged.
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        if (ordered[i].tag() == preferred) {
            if (i > 0)
                ordered.move(i, 0);
            break;
        }
    }
    return ordered;
}

QList<ServerOption> discoveredServerOptions(const QList<PreparedVpnCandidate>& candidates)
{
    QList<ServerOption> options;
    options.reserve(candidates.size() + 1);
    options.append(builtInServerOptions().front());
    // Nodes in one country share a title, so the tag in the subtitle tells them apart.
    for (const PreparedVpnCandidate& candidate : candidates)
        options.append({candidate.tag(), nodeTitle(candidate.tag()), candidate.tag()});
    return options;
}

QString selectedCodeAfterDiscovery(const QList<ServerOption>& options, const QString& selectedServerCode)
{
    for (const ServerOption& option : options) {
        if (option.code == selectedServerCode)
            return selectedServerCode;
    }
    return kAutoServerCode;
}

} // namespace lumora
