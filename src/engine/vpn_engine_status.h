#pragma once
// One engine status event, and the connected-time text.
#include <QString>
#include <chrono>

namespace lumora {

namespace engine_state {
inline const QString disconnected = QStringLiteral("DISCONNECTED");
inline const QString connecting = QStringLiteral("CONNECTING");
inline const QString connected = QStringLiteral("CONNECTED");
} // namespace engine_state

struct VpnEngineStatus {
    QString state;
    QString duration; // HH:MM:SS, hours not wrapped
    bool operator==(const VpnEngineStatus&) const = default;
};

// "00:00:00" style text of an elapsed time; hours grow past two digits.
QString durationText(std::chrono::microseconds elapsed);

} // namespace lumora
