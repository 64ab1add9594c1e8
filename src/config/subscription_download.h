#pragma once
// Turning the configuration value into candidates: an inline sing-box
// document, or else a subscription link whose document is downloaded.
#include "config/config_limits.h"
#include "config/core_dialect.h"
#include "config/prepared_vpn_config.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace lumora {

// The candidates of an inline document, or when it yields none, those of the
// subscription the value links to. Fails with a LumoraApiException whose
// message is the user-facing text; never yields an empty list. The notes, when
// given, must outlive the task; they hold what the document that was used lost
// or changed, also when it yields no candidate.
QCoro::Task<QList<PreparedVpnCandidate>> prepareVpnCandidates(QString value, ConfigLimits limits = {},
                                                              DialectNotes* notes = nullptr);

// The subscription part alone: link check, download bounded as a whole,
// failure mapping, status, body and candidates.
QCoro::Task<QList<PreparedVpnCandidate>> fetchSubscriptionCandidates(QString value, ConfigLimits limits = {},
                                                                     DialectNotes* notes = nullptr);

} // namespace lumora
