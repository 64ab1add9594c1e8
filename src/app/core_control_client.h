#pragma once
// The two questions the client asks the core's control API, over loopback
// with the launch's secret: the byte totals, and the core's own delay probe
// through one of its outbounds.
#include "app/tunnel_health_monitor.h"
#include "engine/core_control_api.h"

#include <QCoroTask>
#include <chrono>
#include <optional>

namespace lumora {

// GET /connections: uploadTotal and downloadTotal; none on any failure.
QCoro::Task<std::optional<TrafficTotals>> readCoreTotals(CoreControlApi api, std::chrono::milliseconds limit);

// GET /proxies/{tag}/delay: true when the core reached the URL through that
// outbound within the limit.
QCoro::Task<bool> coreDelayProbe(CoreControlApi api, QString outboundTag, QString url, std::chrono::milliseconds limit);

// The totals of a /connections answer; none when it has none.
std::optional<TrafficTotals> totalsFromConnections(const QByteArray& body);

} // namespace lumora
