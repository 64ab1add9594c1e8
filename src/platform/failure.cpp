#include "platform/failure.h"

namespace lumora {

const char* LumoraFailure::what() const noexcept
{
    try {
        // Kept in a member because the returned pointer must outlive this call.
        m_what = text().toUtf8();
    } catch (...) {
        return "failure";
    }
    return m_what.constData();
}

QString TimeoutException::text() const
{
    return QStringLiteral("TimeoutException: %1 timed out").arg(m_operation);
}

QString failureText(const std::exception& error)
{
    if (auto* failure = dynamic_cast<const LumoraFailure*>(&error))
        return failure->text();
    return QString::fromUtf8(error.what());
}

QString failureText(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return failureText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString failureLogText(std::exception_ptr error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const LumoraFailure& e) {
        return e.logText();
    } catch (...) {
        return failureText(error);
    }
}

} // namespace lumora
