#pragma once
// Recognising the configuration value and splitting a sing-box document into
// one Windows-ready candidate per usable VLESS node.
#include "config/core_dialect.h"
#include "config/prepared_vpn_config.h"

#include <QList>
#include <QString>

namespace lumora {

// An object whose "inbounds" and "outbounds" are arrays.
bool looksLikeSingBoxJson(const QString& text);
bool isSingBoxDocument(const Json& document);
// An http or https URL, whatever the letter case of its scheme.
bool looksLikeHttpUrl(const QString& text);

// Candidates in document order; empty when the text yields none. The notes,
// when given, receive a line for each node left out and each form migrated or
// left out of the document.
QList<PreparedVpnCandidate> buildWindowsVpnCandidates(const QString& text, DialectNotes* notes = nullptr);
// The document is taken by value: the caller's copy is never changed.
QList<PreparedVpnCandidate> buildWindowsVpnCandidatesFromDocument(Json document, DialectNotes* notes = nullptr);

// "server_port" as an integer: integers unchanged, other numbers rounded,
// anything else parsed from its text form; 0 when that fails.
long long portNumber(const Json* value);

} // namespace lumora
