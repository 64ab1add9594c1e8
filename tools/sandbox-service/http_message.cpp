/*
 * Requests come in through RequestParser, which buffers fed bytes until the blank line, checks the
 * head, then waits for as many body bytes as Content-Length announced. Its state starts at
 * NeedMore and moves once, to Complete or Failed; after that, further input is ignored, so one
 * parser serves one request. Responses go the other way: a builder fills status, headers and body,
 * and head() derives the framing headers from the body when it is written. Since head() leaves the
 * body out, the caller sends it next, passed through chunkedEncoding if the head was chunked.
 */
#include "http_message.h"

#include <QUrl>
#include <QUrlQuery>

namespace lumora::sandbox {

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

QString HttpRequest::queryItem(const QString& name) const
{
    // The raw query is decoded here, not at parse time, so an encoded & or = inside a value does
    // not split it. A missing item and an empty one both give an empty string.
    return QUrlQuery(QString::fromUtf8(query)).queryItemValue(name, QUrl::FullyDecoded);
}

HttpResponse HttpResponse::json(int status, const QByteArray& body)
{
    return text(status, "application/json; charset=utf-8", body);
}

HttpResponse HttpResponse::text(int status, const QByteArray& contentType, const QByteArray& body)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    // An empty content type leaves the header out altogether.
    if (!contentType.isEmpty())
        response.headers.append({"Content-Type", contentType});
    return response;
}

void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    // The first match keeps its place and the spelling of its name; only its value changes. A new
    // name goes to the end.
    for (auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Codes outside the table still get a phrase, so the status line keeps its three parts.
    default: return "Status";
    }
}

QByteArray HttpResponse::head(bool chunked) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers) {
        // These two are written below from the actual body and the one-request connection policy,
        // so a value set by a handler cannot contradict or duplicate them.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0 || name.compare("Connection", Qt::CaseInsensitive) == 0)
            continue;
        out += name + ": " + value + "\r\n";
    }
    if (chunked)
        out += "Transfer-Encoding: chunked\r\n";
    else
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

QByteArray chunkedEncoding(const QByteArray& body, qsizetype pieceSize)
{
    QByteArray out;
    // pieceSize must be positive, since zero would never advance. With 150 bytes and pieces of 64,
    // the chunks hold 64, 64 and 22 bytes, announced in hexadecimal as 40, 40 and 16. An empty
    // body skips the loop and yields only the closing chunk.
    for (qsizetype at = 0; at < body.size(); at += pieceSize) {
        const QByteArray piece = body.mid(at, pieceSize);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

namespace {

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper 24 bits of the
        // checksum.
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Shifts rather than copies memory, so the order does not depend on the host: 0x12345678 is
// appended as 78 56 34 12.
void appendLittleEndian(QByteArray& out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

QByteArray gzipCompress(const QByteArray& bytes)
{
    // qCompress gives a 4-byte length, a 2-byte zlib header, the raw deflate
    // stream and a 4-byte Adler-32; gzip wants the same stream in its own frame.
    // (Qt answers only the length for empty input: an empty final block then.)
    const QByteArray zlib = qCompress(bytes, 9);
    // The offset 6 skips the length and zlib header, and the last 4 bytes drop the Adler-32. The
    // explicit size 2 keeps the zero byte, which would otherwise end the literal.
    const QByteArray deflate = bytes.isEmpty() ? QByteArray("\x03\x00", 2) : zlib.mid(6, zlib.size() - 6 - 4);
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
    out += deflate;
    // The trailer covers the uncompressed bytes: checksum first, then length modulo 2^32. Empty
    // input therefore gives 10 + 2 + 8 = 20 bytes.
    appendLittleEndian(out, crc32(bytes));
    appendLittleEndian(out, static_cast<quint32>(bytes.size()));
    return out;
}

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArray("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

bool hasControlChars(const QByteArray& text)
{
    for (char c : text) {
        // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed and
        // count as control characters. They are let through, as is a tab.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F)
            return true;
    }
    return false;
}

} // namespace

// Every rejection goes through here, so the state, status and text change together. Dropping the
// buffer frees what a refused client has sent.
RequestParser::State RequestParser::fail(int status, const QString& text)
{
    m_state = State::Failed;
    m_errorStatus = status;
    m_errorText = text;
    m_buffer.clear();
    return m_state;
}

RequestParser::State RequestParser::feed(const QByteArray& bytes)
{
    if (m_state != State::NeedMore)
        return m_state;
    m_buffer += bytes;
    if (!m_headDone) {
        // Answer at once when the input is plainly not HTTP (a TLS hello, say)
        // instead of waiting for a blank line that never comes.
        for (const char c : m_buffer) {
            if (c == ' ')
                break;
            if (!isTokenChar(c))
                return fail(400, QStringLiteral("not an HTTP request"));
        }
        qsizetype end = m_buffer.indexOf("\r\n\r\n");
        qsizetype separator = 4;
        const qsizetype lfEnd = m_buffer.indexOf("\n\n");
        // Bare line feeds are accepted too, and the earlier blank line wins so that body bytes are
        // not taken for the head. For "GET / HTTP/1.1\n\nabc", end is 14 and separator 2, leaving
        // "abc" as body.
        if (lfEnd >= 0 && (end < 0 || lfEnd < end)) {
            end = lfEnd;
            separator = 2;
        }
        if (end < 0) {
            // Stops the buffer growing without limit while no blank line arrives. The check after
            // it covers an oversized head that arrives together with its blank line.
            if (m_buffer.size() > kMaxHeadBytes)
                return fail(431, QStringLiteral("request head too large"));
            return m_state;
        }
        if (end > kMaxHeadBytes)
            return fail(431, QStringLiteral("request head too large"));
        const QByteArray head = m_buffer.left(end);
        // The head must leave the buffer before the body is counted, because m_bodyLength is
        // compared with the whole remaining buffer.
        m_buffer.remove(0, end + separator);
        if (parseHead(head) == State::Failed)
            return m_state;
        m_headDone = true;
    }
    if (m_buffer.size() < m_bodyLength)
        return m_state;
    m_request.body = m_buffer.left(m_bodyLength);
    // Bytes beyond the announced body are discarded, so a pipelined second request is not
    // answered.
    m_buffer.clear();
    m_state = State::Complete;
    return m_state;
}

// Fills m_request as it goes, so after a failure the request may be half filled. On success the
// state stays NeedMore, and feed() decides whether the body is complete.
RequestParser::State RequestParser::parseHead(const QByteArray& head)
{
    QList<QByteArray> lines = head.split('\n');
    for (auto& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    if (lines.isEmpty())
        return fail(400, QStringLiteral("empty request"));

    const QList<QByteArray> parts = lines[0].split(' ');
    // Splitting on single spaces means a doubled space or a missing version gives a count other
    // than 3.
    if (parts.size() != 3)
        return fail(400, QStringLiteral("malformed request line"));
    const QByteArray& method = parts[0];
    const QByteArray& target = parts[1];
    const QByteArray& version = parts[2];
    if (!isToken(method) || method.size() > 16)
        return fail(400, QStringLiteral("malformed method"));
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return fail(400, QStringLiteral("unsupported protocol version"));
    if (target.size() > 8192)
        return fail(414, QStringLiteral("request target too long"));
    if (!target.startsWith('/') || hasControlChars(target))
        return fail(400, QStringLiteral("malformed request target"));

    m_request.method = method;
    m_request.target = target;
    // The target is split before decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?x=1" gives path "/a?b" and query "x=1".
    const qsizetype question = target.indexOf('?');
    const QByteArray rawPath = question < 0 ? target : target.left(question);
    m_request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    m_request.path = QUrl::fromPercentEncoding(rawPath);

    std::optional<qsizetype> contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.startsWith(' ') || line.startsWith('\t'))
            return fail(400, QStringLiteral("folded header lines are not accepted"));
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return fail(400, QStringLiteral("malformed header line"));
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        // The name is not trimmed, so a space before the colon fails the token check. A stray
        // carriage return inside a value is caught as a control character.
        if (!isToken(name) || hasControlChars(value))
            return fail(400, QStringLiteral("malformed header"));
        if (m_request.headers.size() >= kMaxHeaders)
            return fail(431, QStringLiteral("too many headers"));
        m_request.headers.append({name, value});

        // The body is framed by Content-Length alone; reading on would take an encoded body for
        // one of length zero.
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            return fail(501, QStringLiteral("transfer encodings are not supported; send Content-Length"));
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = !value.isEmpty();
            // Digits only, which rules out signs and inner spaces. The 12-digit limit below keeps
            // the conversion from overflowing.
            for (char c : value)
                ok = ok && c >= '0' && c <= '9';
            if (!ok || value.size() > 12)
                return fail(400, QStringLiteral("malformed Content-Length"));
            const qsizetype length = value.toLongLong();
            // Repeated headers pass if they agree as numbers, so "7" and "007" are accepted
            // together while "7" and "8" are not.
            if (contentLength && *contentLength != length)
                return fail(400, QStringLiteral("conflicting Content-Length"));
            if (length > kMaxBodyBytes)
                return fail(413, QStringLiteral("request body too large"));
            contentLength = length;
        }
    }
    // Without Content-Length the body is empty and the request completes with its head.
    m_bodyLength = contentLength.value_or(0);
    return m_state;
}

} // namespace lumora::sandbox
