/*
 * Cleans a sing-box document and splits it into one candidate per usable VLESS node.
 * buildWindowsVpnCandidatesFromDocument runs the steps in a fixed order: retired nodes go, then
 * unusable and duplicate ones, then route entries naming retired nodes, and then the dialect is
 * migrated. The result becomes a const document that the candidates share, so edits must happen
 * before that point. The recognisers and portNumber are also used outside this path, by the
 * subscription download and the node check.
 */
#include "config/vpn_candidates.h"

#include "config/core_dialect.h"
#include "config/routing_rules.h"
#include "config/vless_node_check.h"

#include <QUrl>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>

namespace lumora {

namespace {

bool isRetiredMember(const Json& object, std::string_view name)
{
    return isRetiredNodeTag(memberTextForm(object, name));
}

std::string trimmed(const std::string& text)
{
    const char* space = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// An integer written in text: optional sign, decimal digits or 0x and hex digits.
long long parseIntegerText(const std::string& text)
{
    std::string_view s = text;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    // The sign is taken off before the base prefix, so "-0x10" is read as base 16 digits "10" and
    // gives -16.
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // More than two characters are required, so a bare "0x" stays decimal, stops at the 'x' and
    // gives 0.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty())
        return 0;
    unsigned long long magnitude = 0;
    auto result = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // The whole text must be consumed: "443" gives 443, but "443abc" gives 0 and not 443.
    if (result.ec != std::errc() || result.ptr != s.data() + s.size())
        return 0;
    // Larger magnitudes give 0, which also keeps the cast and the negation below within range.
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return 0;
    const auto value = static_cast<long long>(magnitude);
    return negative ? -value : value;
}

// Step 3 and 4: drop retired VLESS nodes, and retired names from every group.
// Any outbound with an "outbounds" array is a group that the core resolves by
// name, so a dangling name in a urltest group would fail the whole document.
Json keptOutbounds(Json outbounds)
{
    // The first loop moves the survivors into a new array in their old order; group members are
    // cleaned in a second loop over those survivors. A group keeps its place even if its member
    // list ends up empty.
    Json kept = Json::array();
    for (Json& outbound : outbounds) {
        if (outbound.is_object() && memberEquals(outbound, "type", "vless") && isRetiredMember(outbound, "tag"))
            continue;
        kept.push_back(std::move(outbound));
    }
    for (Json& outbound : kept) {
        Json* members = findMember(outbound, "outbounds");
        if (!members || !members->is_array())
            continue;
        Json cleaned = Json::array();
        for (Json& name : *members) {
            // Members are judged by name alone, whether or not an outbound of that name existed.
            if (!isRetiredNodeTag(textFormOf(&name)))
                cleaned.push_back(std::move(name));
        }
        *members = std::move(cleaned);
    }
    return kept;
}

// Step 6: rules and "final" that name a retired node go.
void cleanRoute(Json& config)
{
    Json* route = findMember(config, "route");
    if (!route || !route->is_object())
        return;
    // Rules are copied across in order, because the first matching route rule wins. Entries that
    // are not objects are kept as they are.
    if (Json* rules = findMember(*route, "rules"); rules && rules->is_array()) {
        Json cleaned = Json::array();
        for (Json& rule : *rules) {
            if (rule.is_object() && isRetiredMember(rule, "outbound"))
                continue;
            cleaned.push_back(std::move(rule));
        }
        *rules = std::move(cleaned);
    }
    if (isRetiredMember(*route, "final"))
        route->erase("final");
}

// Nodes that can never connect leave the document, so that the core does not
// refuse it for them and no one offers them; later nodes of a tag already
// used go too (the core refuses duplicate tags). Ports become integers, the
// only form the core decodes.
void dropUnusableNodes(Json& config, DialectNotes& notes)
{
    // The pointer is used unchecked: the caller must already have made sure that "outbounds"
    // exists and is an array. The reference is to the array inside config, so the edits below
    // change the document itself.
    auto& outbounds = findMember(config, "outbounds")->get_ref<Json::array_t&>();
    std::unordered_set<std::string> kept;
    kept.reserve(outbounds.size());
    std::unordered_set<std::string> removed;
    std::vector<bool> drop(outbounds.size(), false);
    for (std::size_t i = 0; i < outbounds.size(); ++i) {
        Json& outbound = outbounds[i];
        if (!outbound.is_object() || !memberEquals(outbound, "type", "vless"))
            continue;
        // The trimmed tag identifies the node for the duplicate check and the log, while the
        // removed set gets the untrimmed text, the form that group members are compared with.
        std::string tag = trimmed(memberTextForm(outbound, "tag"));
        std::optional<std::string> reason = tag.empty() ? std::optional<std::string>("it has no tag")
                                                        : unusableNodeReason(outbound);
        // Only a usable node claims its tag. If a broken "a" comes before a good "a", the good one
        // stays; with two good ones, the first stays.
        if (!reason && kept.count(tag))
            reason = "its tag is taken by an earlier node";
        if (reason) {
            notes.migrated("node " + (tag.empty() ? std::string("without tag") : tag) + " left out: " + *reason);
            removed.insert(memberTextForm(outbound, "tag"));
            drop[i] = true;
            continue;
        }
        kept.insert(std::move(tag));
        // The member is sure to exist, since unusableNodeReason rejects a node without it, so
        // operator[] adds nothing. Text "443" becomes the number 443.
        Json& port = outbound["server_port"];
        if (!port.is_number_integer())
            port = portNumber(&port);
    }
    if (removed.empty())
        return;
    // Compacts in place and keeps the order. next never passes i, so no unread element is
    // overwritten: with the middle of three dropped, element 2 moves to slot 1 and the array
    // shrinks to 2. Where next equals i, the element keeps its value, because the JSON assignment
    // takes its argument by value.
    std::size_t next = 0;
    for (std::size_t i = 0; i < outbounds.size(); ++i)
        if (!drop[i])
            outbounds[next++] = std::move(outbounds[i]);
    outbounds.resize(next);
    // A dropped duplicate shares its name with the node that stayed, so that name must remain
    // valid in groups. Without this, dropping a second "a" would also take the first "a" out of
    // its groups.
    for (const std::string& tag : kept)
        removed.erase(tag);
    if (removed.empty())
        return;
    // Groups lose the names that no longer lead to a node, because the core looks members up by
    // name.
    for (Json& outbound : outbounds) {
        Json* members = findMember(outbound, "outbounds");
        if (!members || !members->is_array())
            continue;
        Json cleaned = Json::array();
        for (Json& name : *members)
            if (!removed.count(textFormOf(&name)))
                cleaned.push_back(std::move(name));
        *members = std::move(cleaned);
    }
}

} // namespace

bool looksLikeSingBoxJson(const QString& text)
{
    const auto document = parseConfigJson(text);
    return document && isSingBoxDocument(*document);
}

bool isSingBoxDocument(const Json& document)
{
    const Json* inbounds = findMember(document, "inbounds");
    const Json* outbounds = findMember(document, "outbounds");
    return inbounds && inbounds->is_array() && outbounds && outbounds->is_array();
}

bool looksLikeHttpUrl(const QString& text)
{
    // Blanks around a pasted link are ignored, and the tolerant mode lets Qt repair small encoding
    // slips before the scheme is compared.
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

long long portNumber(const Json* value)
{
    if (!value)
        return 0;
    // is_number_integer is also true for unsigned values, so those are excluded here and handled
    // below, where a value above the signed maximum saturates instead of turning negative.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<long long>();
    if (value->is_number_unsigned()) {
        const auto v = value->get<unsigned long long>();
        return v > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
            ? std::numeric_limits<long long>::max()
            : static_cast<long long>(v);
    }
    if (auto number = jsonNumber(*value)) {
        // A non-finite port is no port; huge ones saturate and stay positive.
        if (!std::isfinite(*number))
            return 0;
        // Rounds to the nearest integer, halves away from zero: 443.5 becomes 444. The 9.2e18
        // limits lie just inside the range of long long, since casting a double outside it is
        // undefined.
        const double rounded = std::round(*number);
        if (rounded >= 9.2e18)
            return std::numeric_limits<long long>::max();
        if (rounded <= -9.2e18)
            return std::numeric_limits<long long>::min();
        return static_cast<long long>(rounded);
    }
    return parseIntegerText(textFormOf(value));
}

QList<PreparedVpnCandidate> buildWindowsVpnCandidates(const QString& text, DialectNotes* notes)
{
    auto document = parseConfigJson(text);
    if (!document)
        return {};
    return buildWindowsVpnCandidatesFromDocument(std::move(*document), notes);
}

QList<PreparedVpnCandidate> buildWindowsVpnCandidatesFromDocument(Json config, DialectNotes* notes)
{
    if (!config.is_object())
        return {};
    Json* outbounds = findMember(config, "outbounds");
    if (!outbounds || !outbounds->is_array())
        return {};
    *outbounds = keptOutbounds(std::move(*outbounds));
    // Stands in when the caller passes no notes, so the steps below can write to a reference
    // without testing for null.
    DialectNotes discarded;
    DialectNotes& kept = notes ? *notes : discarded;
    // Runs before the document is shared and migrated, so a node left out here reaches neither the
    // migration nor a candidate.
    dropUnusableNodes(config, kept);
    cleanRoute(config);
    // Once per document: every candidate shares the migrated form.
    migrateToCurrentDialect(config, kept);
    // Every candidate shares this one cleaned document and writes its own text from it.
    auto cleaned = std::make_shared<const Json>(std::move(config));

    QList<PreparedVpnCandidate> candidates;
    std::unordered_set<std::string> usedTags;
    // The node conditions are tested again on the migrated document, because this loop reads what
    // the migration left and not what dropUnusableNodes saw.
    for (const Json& outbound : cleaned->at("outbounds")) {
        if (!outbound.is_object() || !memberEquals(outbound, "type", "vless"))
            continue;
        std::string tag = trimmed(memberTextForm(outbound, "tag"));
        const std::string server = trimmed(memberTextForm(outbound, "server"));
        const long long port = portNumber(findMember(outbound, "server_port"));
        if (tag.empty() || server.empty() || port <= 0)
            continue;
        if (isRetiredNodeTag(tag))
            continue;
        // insert reports false for a tag already present, so a tag yields one candidate, from its
        // first node in document order.
        if (!usedTags.insert(tag).second)
            continue;
        // The candidate takes the shared pointer, not a copy of the document, so many nodes do not
        // multiply the memory used.
        candidates.append(PreparedVpnCandidate(QString::fromStdString(tag), cleaned));
    }
    return candidates;
}

} // namespace lumora
