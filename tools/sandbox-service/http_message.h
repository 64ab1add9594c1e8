#pragma once
// HTTP/1.1 messages of the sandbox: an incremental request parser that turns
// any malformed input into a 4xx outcome, and response serialisation.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace lumora::sandbox {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;
    QByteArray target; // as sent: path and query
    QString path;      // percent-decoded path without the query
    QByteArray query;
    HeaderList headers; // in arrival order, names as sent
    QByteArray body;
    bool secure = false; // arrived over TLS
    QString certificate; // over TLS: the certificate the connection presented

    // First header with this name (case-insensitive), or none.
    std::optional<QByteArray> header(const QByteArray& name) const;
    QString queryItem(const QString& name) const;
};

struct HttpResponse {
    int status = 200;
    HeaderList headers; // Content-Length and Connection are added when written
    QByteArray body;

    static HttpResponse json(int status, const QByteArray& body);
    static HttpResponse text(int status, const QByteArray& contentType, const QByteArray& body);
    void setHeader(const QByteArray& name, const QByteArray& value);
    std::optional<QByteArray> header(const QByteArray& name) const;

    // Status line and headers, ending with the blank line. A chunked head
    // carries Transfer-Encoding instead of Content-Length.
    QByteArray head(bool chunked = false) const;
};

QByteArray reasonPhrase(int status);
// The body in chunks of at most pieceSize bytes, with the closing empty chunk.
QByteArray chunkedEncoding(const QByteArray& body, qsizetype pieceSize);
// A gzip member (RFC 1952) holding the bytes.
QByteArray gzipCompress(const QByteArray& bytes);

class RequestParser {
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 32 * 1024 * 1024;
    static constexpr int kMaxHeaders = 100;

    enum class State { NeedMore, Complete, Failed };

    // Appends bytes; answers Complete once one whole request has arrived.
    State feed(const QByteArray& bytes);
    State state() const { return m_state; }
    const HttpRequest& request() const { return m_request; }
    // For Failed: the status and an English reason.
    int errorStatus() const { return m_errorStatus; }
    const QString& errorText() const { return m_errorText; }

private:
    State fail(int status, const QString& text);
    State parseHead(const QByteArray& head);

    QByteArray m_buffer;
    bool m_headDone = false;
    qsizetype m_bodyLength = 0;
    HttpRequest m_request;
    State m_state = State::NeedMore;
    int m_errorStatus = 400;
    QString m_errorText;
};

} // namespace lumora::sandbox
