#include "api/http_exchange.h"
#include "platform/pending_work.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QIODevice>
#include <QTimer>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <algorithm>
#include <cstring>
#include <memory>

namespace lumora {

namespace {

// Failures of the connection itself: no network, refused, reset or closed,
// name not resolved. Qt reports them all through these codes.
bool isSocketLevel(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// An answer that arrived whole although Qt reports an error with it; there the
// status decides, not the code. Qt derives codes from an error status (400
// becomes ProtocolInvalidOperationError), and reports a redirect of a POST it
// cannot follow with the body read once (307, 308) as ContentReSendError. The
// same codes also report a body that could not be read (a gzip answer that does
// not inflate is UnknownContentError with status 200): that is no answer.
bool isWholeAnswer(QNetworkReply::NetworkError error, const QVariant& status)
{
    if (!status.isValid())
        return false;
    const int code = status.toInt();
    if (error == QNetworkReply::ContentReSendError)
        return code >= 300 && code <= 399;
    if (code < 400)
        return false;
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || error == QNetworkReply::ProxyAuthenticationRequiredError;
}

// A request body that can be read once. Qt 6.4 silently sends a request again
// when the connection closes after it was written and before any answer; a POST
// must reach the service at most once, and Qt resends only a body it can rewind.
// With this body the resend fails with ContentReSendError instead.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min(maxSize, m_data.size() - m_read);
        std::memcpy(data, m_data.constData() + m_read, static_cast<size_t>(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_read = 0;
};

} // namespace

QCoro::Task<HttpOutcome> sendHttpExchange(HttpRequestSpec spec)
{
    const PendingWork work;
    QNetworkAccessManager manager;
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Each request stands alone: no cache, no cookies, no kept connection.
    manager.setCookieJar(nullptr);

    QNetworkRequest request(spec.url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : spec.headers)
        request.setRawHeader(name, value);

    // Declared before the reply: it must outlive it.
    std::unique_ptr<OneShotBody> postBody;
    std::unique_ptr<QNetworkReply> reply;
    if (spec.method == "GET") {
        reply.reset(manager.get(request));
    } else if (spec.method == "POST") {
        const QByteArray bytes = spec.body.value_or(QByteArray());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
        postBody = std::make_unique<OneShotBody>(bytes);
        reply.reset(manager.post(request, postBody.get()));
    } else
        reply.reset(manager.sendCustomRequest(request, spec.method, spec.body.value_or(QByteArray())));

    // setTransferTimeout bounds only inactivity; this timer bounds the whole exchange.
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QNetworkReply* raw = reply.get();
    QObject::connect(&limit, &QTimer::timeout, raw, [&timedOut, raw] {
        timedOut = true;
        raw->abort();
    });
    std::optional<int> headStatus;
    if (spec.statusOnly) {
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&headStatus, raw] {
            const QVariant code = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // A redirect is followed; only the final status answers.
            if (code.isValid() && !(code.toInt() >= 300 && code.toInt() < 400)) {
                headStatus = code.toInt();
                raw->abort();
            }
        });
    }
    limit.start(spec.limit);

    co_await raw;
    limit.stop();
    // The reply resumes us from inside its own signal; let that emission end
    // before the reply, the manager and the timer are destroyed with this frame.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));

    HttpOutcome outcome;
    if (headStatus) {
        outcome.kind = HttpOutcome::Kind::Completed;
        outcome.status = *headStatus;
        outcome.contentType = raw->rawHeader("Content-Type");
        co_return outcome;
    }
    const auto error = raw->error();
    if (timedOut) {
        outcome.kind = HttpOutcome::Kind::TimedOut;
        outcome.errorText = raw->errorString();
        outcome.error = error;
        co_return outcome;
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error == QNetworkReply::NoError || isWholeAnswer(error, status)) {
        outcome.kind = HttpOutcome::Kind::Completed;
        outcome.status = status.toInt();
        outcome.contentType = raw->rawHeader("Content-Type");
        outcome.body = raw->readAll();
        co_return outcome;
    }
    // A refused resend means the connection closed after the request went out.
    const bool closedAfterSending = error == QNetworkReply::ContentReSendError && postBody;
    outcome.kind = isSocketLevel(error) || closedAfterSending ? HttpOutcome::Kind::SocketFailure
                                                              : HttpOutcome::Kind::OtherFailure;
    outcome.errorText = raw->errorString();
    outcome.error = error;
    co_return outcome;
}

} // namespace lumora
