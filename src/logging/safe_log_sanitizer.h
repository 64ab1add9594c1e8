#pragma once
// Masks secrets in log lines: service links, bearer tokens, token parameters,
// Telegram access codes, UUIDs and the core's control API secret. Pure and idempotent.
#include <QString>

namespace lumora {

class SafeLogSanitizer {
public:
    // Five replacements in order, each case-insensitive with ECMAScript regular
    // expression semantics:
    //  1 (https?://[^\s?#]+/(?:api/)?(?:sub|reserve|connect)/)[^\s?#]+  -> $1[redacted]
    //  2 (?:authorization\s*[:=]\s*bearer\s+|bearer\s+)[A-Za-z0-9._~-]+ -> Bearer [redacted]
    //  3 (token|auth_token|access_token)=([^&\s]+)                       -> $1=[redacted]
    //  4 APP-[A-Z0-9]{4}-[A-Z0-9]{4}                                     -> APP-[redacted]
    //  5 \b<uuid v1-5>\b                                                 -> [uuid-redacted]
    //  6 ("secret"\s*:\s*")[^"\s]+                                        -> $1[redacted]
    // Implemented as hand-written scanners: the sanitizer sees every line of a busy
    // tunnel, and a regex engine is far too slow for that.
    static QString redact(const QString& text);
};

// ECMAScript's \s: white space and line terminators, including the Unicode spaces.
bool isEcmaSpace(char16_t c);

} // namespace lumora
