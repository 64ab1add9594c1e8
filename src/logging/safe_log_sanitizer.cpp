#include "logging/safe_log_sanitizer.h"

namespace lumora {

bool isEcmaSpace(char16_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    switch (c) {
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Case-insensitive matching without the Unicode flag folds ASCII letters only.
inline char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// The literal must be given in lower case, since only the text side is folded. Running out of text
// before the literal ends counts as no match.
inline bool hasCi(const char16_t* p, const char16_t* end, const char* lit)
{
    for (; *lit; ++lit, ++p) {
        if (p == end || lower(*p) != char16_t(*lit))
            return false;
    }
    return true;
}

inline bool isWord(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}
inline bool isHex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
inline bool isAlnum(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
inline bool isTokenChar(char16_t c)
{
    return isAlnum(c) || c == u'.' || c == u'_' || c == u'~' || c == u'-';
}
// Mirrors the [^\s?#] class of the link pattern, so a link run ends at white space, a query or a
// fragment.
inline bool isLinkChar(char16_t c) { return c != u'?' && c != u'#' && !isEcmaSpace(c); }

// Collects the output lazily: a pass that finds nothing returns its input as is.
class Rewriter {
public:
    // Keeps a reference and a raw pointer to the input, so the string must outlive the Rewriter
    // and stay unchanged until finish().
    explicit Rewriter(const QString& in) : m_in(in), m_data(reinterpret_cast<const char16_t*>(in.constData())) {}
    // Calls must come in ascending order without overlap: each one first copies the untouched text
    // from m_copied up to the new match, then skips the input up to its end.
    void replace(qsizetype from, qsizetype to, QStringView with)
    {
        if (!m_touched) {
            m_out.reserve(m_in.size() + 16);
            m_touched = true;
        }
        m_out.append(QStringView(m_data + m_copied, from - m_copied));
        m_out.append(with);
        m_copied = to;
    }
    QString finish()
    {
        if (!m_touched)
            return m_in;
        m_out.append(QStringView(m_data + m_copied, m_in.size() - m_copied));
        return m_out;
    }

private:
    const QString& m_in;
    const char16_t* m_data;
    QString m_out;
    qsizetype m_copied = 0;
    bool m_touched = false;
};

// "/" then optional "api/" then sub|reserve|connect then "/"; answers the length.
qsizetype serviceSegmentAt(const char16_t* p, const char16_t* end)
{
    if (p == end || *p != u'/')
        return 0;
    const char16_t* q = p + 1;
    // Tries the form with "api/" first, then the one without. "/api/sub/" answers 9, "/sub/"
    // answers 5, and "/subs/" answers 0 because the word must be followed directly by a slash.
    for (int withApi = 1; withApi >= 0; --withApi) {
        const char16_t* r = q;
        if (withApi) {
            if (!hasCi(r, end, "api/"))
                continue;
            r += 4;
        }
        for (const char* word : {"sub", "reserve", "connect"}) {
            if (hasCi(r, end, word)) {
                const char16_t* s = r + qstrlen(word);
                if (s != end && *s == u'/')
                    return (s + 1) - p;
            }
        }
    }
    return 0;
}

QString redactLinks(const QString& text)
{
    const char16_t* d = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    Rewriter out(text);
    qsizetype i = 0;
    while (i + 7 < n) {
        // Cheap anchor: every candidate contains "://".
        const char16_t c = d[i];
        if ((c | 0x20) != u'h' || !hasCi(d + i, d + n, "http")) {
            ++i;
            continue;
        }
        qsizetype scheme = i + 4;
        if (scheme < n && lower(d[scheme]) == u's')
            ++scheme;
        if (!hasCi(d + scheme, d + n, "://")) {
            ++i;
            continue;
        }
        const qsizetype hostStart = scheme + 3;
        qsizetype runEnd = hostStart;
        while (runEnd < n && isLinkChar(d[runEnd]))
            ++runEnd;
        // Greedy prefix: the last segment that still leaves one character after it.
        qsizetype groupEnd = -1;
        for (qsizetype p = runEnd - 1; p > hostStart; --p) {
            if (d[p] != u'/')
                continue;
            const qsizetype len = serviceSegmentAt(d + p, d + runEnd);
            if (len > 0 && p + len < runEnd) {
                groupEnd = p + len;
                break;
            }
        }
        if (groupEnd < 0) {
            ++i;
            continue;
        }
        // Replaces only what follows the service segment; a query after the run stays in the text
        // for the later passes.
        out.replace(groupEnd, runEnd, u"[redacted]");
        i = runEnd;
    }
    return out.finish();
}

QString redactBearer(const QString& text)
{
    const char16_t* d = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    const char16_t* end = d + n;
    Rewriter out(text);
    // After "bearer", one or more spaces and a token: answers the match end or -1.
    auto tokenAfterBearer = [&](qsizetype at) -> qsizetype {
        qsizetype k = at + 6;
        const qsizetype spaces = k;
        while (k < n && isEcmaSpace(d[k]))
            ++k;
        // At least one space and one token character are required. The mask starts with a bracket,
        // which is no token character, so "Bearer [redacted]" is not matched again.
        if (k == spaces || k >= n || !isTokenChar(d[k]))
            return -1;
        while (k < n && isTokenChar(d[k]))
            ++k;
        return k;
    };
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = lower(d[i]);
        qsizetype matchEnd = -1;
        // The long form swallows the header name too: "Authorization: Bearer abc" becomes "Bearer
        // [redacted]". If it does not fit, scanning goes on one character later, and a following
        // "bearer abc" can still match by itself.
        if (c == u'a' && hasCi(d + i, end, "authorization")) {
            qsizetype k = i + 13;
            while (k < n && isEcmaSpace(d[k]))
                ++k;
            if (k < n && (d[k] == u':' || d[k] == u'=')) {
                ++k;
                while (k < n && isEcmaSpace(d[k]))
                    ++k;
                if (hasCi(d + k, end, "bearer"))
                    matchEnd = tokenAfterBearer(k);
            }
        } else if (c == u'b' && hasCi(d + i, end, "bearer")) {
            matchEnd = tokenAfterBearer(i);
        }
        if (matchEnd < 0) {
            ++i;
            continue;
        }
        out.replace(i, matchEnd, u"Bearer [redacted]");
        i = matchEnd;
    }
    return out.finish();
}

QString redactTokenParameters(const QString& text)
{
    // auth_token= and access_token= end in token=, and the replacement keeps the
    // name, so matching the shared tail gives the same text.
    const char16_t* d = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    Rewriter out(text);
    qsizetype i = 0;
    // Leaves room for "token=" and at least one value character.
    while (i + 6 < n) {
        if ((d[i] | 0x20) != u't' || !hasCi(d + i, d + n, "token=")) {
            ++i;
            continue;
        }
        const qsizetype valueStart = i + 6;
        qsizetype k = valueStart;
        // The value ends at '&' or white space, so "token=abc&x=1" becomes "token=[redacted]&x=1".
        while (k < n && d[k] != u'&' && !isEcmaSpace(d[k]))
            ++k;
        // An empty value, as in "token=&x=1", is left as it is.
        if (k == valueStart) {
            ++i;
            continue;
        }
        out.replace(valueStart, k, u"[redacted]");
        i = k;
    }
    return out.finish();
}

// The core's control API secret as a configuration holds it.
QString redactSecretFields(const QString& text)
{
    const char16_t* d = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    Rewriter out(text);
    qsizetype i = 0;
    while (i + 8 < n) {
        if (d[i] != u'"' || !hasCi(d + i, d + n, "\"secret\"")) {
            ++i;
            continue;
        }
        qsizetype k = i + 8;
        while (k < n && isEcmaSpace(d[k]))
            ++k;
        if (k == n || d[k] != u':') {
            ++i;
            continue;
        }
        ++k;
        while (k < n && isEcmaSpace(d[k]))
            ++k;
        if (k == n || d[k] != u'"') {
            ++i;
            continue;
        }
        const qsizetype valueStart = k + 1;
        k = valueStart;
        while (k < n && d[k] != u'"' && !isEcmaSpace(d[k]))
            ++k;
        if (k == valueStart) {
            ++i;
            continue;
        }
        out.replace(valueStart, k, u"[redacted]");
        i = k;
    }
    return out.finish();
}

QString redactAccessCodes(const QString& text)
{
    const char16_t* d = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    Rewriter out(text);
    qsizetype i = 0;
    // A code is 13 characters and may end the text.
    while (i + 13 <= n) {
        if ((d[i] | 0x20) != u'a' || !hasCi(d + i, d + n, "app-")) {
            ++i;
            continue;
        }
        const char16_t* p = d + i + 4;
        // p points behind "app-", so p[0..3] and p[5..8] are the two groups with the hyphen
        // between them. The loop condition guarantees 13 characters, which makes p[8] the last
        // readable one. "app-1a2b-3c4d" becomes "APP-[redacted]".
        bool ok = p[4] == u'-';
        for (int k = 0; ok && k < 4; ++k)
            ok = isAlnum(p[k]) && isAlnum(p[5 + k]);
        if (!ok) {
            ++i;
            continue;
        }
        out.replace(i, i + 13, u"APP-[redacted]");
        i += 13;
    }
    return out.finish();
}

QString redactUuids(const QString& text)
{
    const char16_t* d = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    Rewriter out(text);
    // Reads up to offset 35 without a bounds check; the caller must ensure that 36 characters
    // remain.
    auto isUuidAt = [&](qsizetype i) {
        static constexpr int groups[] = {8, 4, 4, 4, 12};
        qsizetype k = i;
        for (int g = 0; g < 5; ++g) {
            if (g > 0 && d[k++] != u'-')
                return false;
            for (int j = 0; j < groups[g]; ++j, ++k) {
                if (!isHex(d[k]))
                    return false;
            }
        }
        // Offset 14 is the first digit of the third group (8+1+4+1), which holds the version;
        // offset 19 starts the fourth group, which holds the variant.
        const char16_t version = d[i + 14];
        const char16_t variant = lower(d[i + 19]);
        return version >= u'1' && version <= u'5' &&
               (variant == u'8' || variant == u'9' || variant == u'a' || variant == u'b');
    };
    qsizetype i = 0;
    // A word character directly before or behind the 36 characters rules out a match, which stands
    // in for the pattern's \b on both sides.
    while (i + 36 <= n) {
        // Hyphen at offset 8 is the cheap filter.
        if (d[i + 8] != u'-' || (i > 0 && isWord(d[i - 1])) || !isUuidAt(i) ||
            (i + 36 < n && isWord(d[i + 36]))) {
            ++i;
            continue;
        }
        out.replace(i, i + 36, u"[uuid-redacted]");
        i += 36;
    }
    return out.finish();
}

} // namespace

QString SafeLogSanitizer::redact(const QString& text)
{
    return redactSecretFields(redactUuids(redactAccessCodes(redactTokenParameters(redactBearer(redactLinks(text))))));
}

} // namespace lumora
