#pragma once
// One timed stage of a connection attempt.
#include <QString>
#include <chrono>

namespace lumora {

struct ConnectionStageTiming {
    QString stage;
    // Cumulative: from the start of the attempt's stage clock.
    std::chrono::microseconds elapsed{0};

    // "999 мс" below a second (milliseconds truncated), else "1.2 с" (tenths, rounded).
    QString value() const;
    QString reportLine() const { return stage + QStringLiteral(": ") + value(); }

    friend bool operator==(const ConnectionStageTiming&, const ConnectionStageTiming&) = default;
};

// The controller's stage names. Stages 6 to 13 of a successful attempt are the
// engine's own (engine_texts::stage), recorded through its stage callback.
namespace stage {
inline const QString pressedConnect = QStringLiteral("нажали Подключить");
inline const QString checkingAccess = QStringLiteral("проверка доступа");
inline const QString profileReceived = QStringLiteral("получение профиля");
inline const QString fetchingConfig = QStringLiteral("получение VPN-конфигурации");
inline const QString configReceived = QStringLiteral("VPN-конфигурация получена");
inline const QString checkingTraffic = QStringLiteral("проверка реального трафика");
inline const QString finalConnected = QStringLiteral("финальный статус подключено");
} // namespace stage

// At most this many stages are kept for diagnostics.
inline constexpr int kMaxStageTimings = 18;

} // namespace lumora
