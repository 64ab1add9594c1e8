#pragma once
// Whether a VLESS outbound can ever connect, judged from the fields the core
// itself refuses or that no server accepts.
#include "config/config_json.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// Why the node cannot work, for the log; nullopt when it can. Never quotes
// the uuid or the key: the uuid is the user's credential.
std::optional<std::string> unusableNodeReason(const Json& outbound);

// The textual forms the core's UUID parser takes: canonical, braced, urn:uuid:, 32 hex digits.
bool isUuidText(std::string_view text);
// 32 bytes written in unpadded base64url, as the Reality client decodes its public key.
bool isRealityPublicKey(std::string_view text);

} // namespace lumora
