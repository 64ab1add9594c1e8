#pragma once
// Failures are exceptions; every product failure derives from LumoraFailure so
// that one function can give the text form of any of them.
#include <QString>
#include <exception>
#include <stdexcept>

namespace lumora {

class LumoraFailure : public std::exception {
public:
    // The text form shown to users or written to the log.
    virtual QString text() const = 0;
    // The text form with what only the log is told (the technical cause).
    virtual QString logText() const { return text(); }
    const char* what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// An operation ran past its time limit.
class TimeoutException : public LumoraFailure {
public:
    explicit TimeoutException(QString operation) : m_operation(std::move(operation)) {}
    QString text() const override;
    const QString& operation() const { return m_operation; }

private:
    QString m_operation;
};

// A failure meant for the user: one final Russian message, which is its text form.
class LumoraApiException : public LumoraFailure {
public:
    explicit LumoraApiException(QString message, QString detail = {})
        : message(std::move(message)), detail(std::move(detail))
    {
    }
    QString text() const override { return message; }
    QString logText() const override { return detail.isEmpty() ? message : message + QStringLiteral(" (") + detail + u')'; }
    QString message;
    // English, for the log only.
    QString detail;
};

// A connection attempt was cancelled or superseded; never shown.
class ConnectionCancelledException : public LumoraFailure {
public:
    QString text() const override { return QStringLiteral("ConnectionCancelledException"); }
};

// Text form of any failure: a product failure's text, a standard exception's
// message, or a fixed text for anything else.
QString failureText(const std::exception& error);
QString failureText(std::exception_ptr error);
// As failureText, with the detail a failure keeps for the log.
QString failureLogText(std::exception_ptr error);

} // namespace lumora
