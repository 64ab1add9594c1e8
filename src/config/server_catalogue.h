#pragma once
// The server catalogue shown in the selector, node titles and stage texts, and
// the rule that picks the candidate tried first.
#include "config/prepared_vpn_config.h"

#include <QList>
#include <QString>

namespace lumora {

struct ServerOption {
    QString code;
    QString title;
    QString subtitle;
    bool operator==(const ServerOption&) const = default;
};

inline const QString kAutoServerCode = QStringLiteral("AUTO");

const QList<ServerOption>& builtInServerOptions();

// The built-in entry with this exact code, else the "AUTO" entry.
ServerOption serverByCode(const QString& code);

// Maps codes stored by older versions to current ones.
QString migrateServerCode(const QString& storedCode);

// A Russian country name for tags of known locations, else the tag itself.
QString nodeTitle(const QString& tag);

// The status text while a node is tried; later is true after the first candidate.
QString nodeConnectionStage(const QString& tag, bool later);

// A new list with at most one candidate moved to the front: the selected
// server, or under "AUTO" the last successful node.
QList<PreparedVpnCandidate> orderVpnCandidatesForConnection(const QList<PreparedVpnCandidate>& candidates,
                                                            const QString& lastSuccessfulNodeTag,
                                                            const QString& selectedServerCode);

// The catalogue after a preparation: "AUTO", then one option per candidate.
QList<ServerOption> discoveredServerOptions(const QList<PreparedVpnCandidate>& candidates);

// The selected code after the catalogue changed: kept when an option has it, else "AUTO".
QString selectedCodeAfterDiscovery(const QList<ServerOption>& options, const QString& selectedServerCode);

} // namespace lumora
