#pragma once
// One HTTP exchange reduced to one outcome: completed with a status, or timed
// out, or failed at the socket level, or failed otherwise with the client's text.
// Each exchange uses its own network manager, so nothing is kept between requests.
#include "platform/failure.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QCoroTask>
#include <chrono>
#include <optional>

namespace lumora {

struct HttpRequestSpec {
    QByteArray method; // "GET" or "POST"
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    void addHeader(const QByteArray& name, const QByteArray& value) { headers.append(qMakePair(name, value)); }
    std::optional<QByteArray> body;
    // Bound on the whole exchange; the reply is aborted when it passes.
    std::chrono::milliseconds limit{10'000};
    // Only the status is wanted: the exchange ends once the final status line is
    // in, without reading the body (which stays empty).
    bool statusOnly = false;
};

struct HttpOutcome {
    enum class Kind { Completed, TimedOut, SocketFailure, OtherFailure };
    Kind kind = Kind::OtherFailure;
    int status = 0;
    QByteArray contentType; // the raw Content-Type header of the answer
    QByteArray body;
    QString errorText; // the HTTP client's own text for a failure
    QNetworkReply::NetworkError error = QNetworkReply::NoError; // and its code

    bool completed() const { return kind == Kind::Completed; }
};

// A transport failure outside the service client's own texts (English, for logs).
class HttpFailure : public LumoraFailure {
public:
    explicit HttpFailure(QString detail) : m_detail(std::move(detail)) {}
    QString text() const override { return QStringLiteral("network failure: ") + m_detail; }

private:
    QString m_detail;
};

// Never throws for network conditions.
QCoro::Task<HttpOutcome> sendHttpExchange(HttpRequestSpec spec);

} // namespace lumora
