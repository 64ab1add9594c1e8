/*
 * Builds each failure's message from the fields it carries: Russian text naming the interface for
 * a foreign VPN, English text with the program or path and the reason for the others.
 */
#include "engine/engine_failures.h"

namespace lumora {

QString ForeignVpnActiveException::text() const
{
    return QStringLiteral("Другой VPN уже подключён (") + interfaceName +
           QStringLiteral("). Отключите его перед запуском Lumora VPN.");
}

QString ProcessStartException::text() const
{
    return QStringLiteral("ProcessException: %1 could not be started: %2").arg(program, reason);
}

QString FileSystemException::text() const
{
    return QStringLiteral("FileSystemException: cannot write %1: %2").arg(path, reason);
}

} // namespace lumora
