/*
 * Decides whether a VLESS outbound has a usable server, port, uuid and, where Reality is on,
 * public key. unusableNodeReason goes through these fields in that order and returns the first
 * problem as a log line, using isUuidText and isRealityPublicKey for the two text formats and
 * portNumber for the port. The functions keep no state and change nothing in the outbound.
 */
#include "config/vless_node_check.h"

#include "config/vpn_candidates.h"

#include <algorithm>
#include <cctype>

namespace lumora {

namespace {

// The cast matters: std::isxdigit has undefined behaviour for a negative char, which a non-ASCII
// byte can be.
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isCanonicalUuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    // The dashes at 8, 13, 18 and 23 split the 36 characters into groups of 8, 4, 4, 4 and 12 hex
    // digits.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHex(text[i]))
            return false;
    }
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

bool isUuidText(std::string_view text)
{
    // The length selects the form: 32 bare digits, 38 for 36 plus two braces, 45 for the
    // nine-character prefix plus 36. Other lengths fall through and pass solely at 36.
    if (text.size() == 32)
        return std::all_of(text.begin(), text.end(), isHex);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        return isCanonicalUuid(text.substr(1, 36));
    if (text.size() == 45 && startsWithNoCase(text, "urn:uuid:"))
        return isCanonicalUuid(text.substr(9));
    return isCanonicalUuid(text);
}

bool isRealityPublicKey(std::string_view text)
{
    // 32 bytes are 43 characters without padding; the decoder refuses '=' and
    // the standard alphabet's '+' and '/'.
    if (text.size() != 43)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

std::optional<std::string> unusableNodeReason(const Json& outbound)
{
    const Json* server = findMember(outbound, "server");
    // A server of blanks alone counts as missing. is_string comes before get_ref, which throws on
    // another type.
    if (!server || !server->is_string() || server->get_ref<const std::string&>().find_first_not_of(" \t\r\n") == std::string::npos)
        return std::string("server is missing");
    const Json* portValue = findMember(outbound, "server_port");
    if (!portValue)
        return std::string("server_port is missing");
    // portNumber also reads text and fractions, so "443" passes as 443. Unreadable text gives 0
    // and fails the range test, as 65536 does.
    const long long port = portNumber(portValue);
    if (port < 1 || port > 65535)
        return std::string("server_port is not between 1 and 65535");
    const Json* uuid = findMember(outbound, "uuid");
    if (!uuid || !uuid->is_string() || !isUuidText(uuid->get_ref<const std::string&>()))
        return std::string("uuid is not a UUID");
    const Json* tls = findMember(outbound, "tls");
    const Json* reality = tls ? findMember(*tls, "reality") : nullptr;
    if (reality && reality->is_object()) {
        const Json* enabled = findMember(*reality, "enabled");
        // The key is examined just when "enabled" is the boolean true; with the member absent,
        // false or of another type, a bad key does not rule the node out.
        if (enabled && enabled->is_boolean() && enabled->get<bool>()) {
            const Json* key = findMember(*reality, "public_key");
            if (!key || !key->is_string() || !isRealityPublicKey(key->get_ref<const std::string&>()))
                return std::string("Reality public_key is not 32 bytes of base64url");
        }
    }
    return std::nullopt;
}

} // namespace lumora
