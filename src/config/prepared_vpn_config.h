#pragma once
// The candidates of one connection attempt: one node tag each, with the full
// sing-box configuration pinned to that node.
#include "config/config_json.h"

#include <QList>
#include <QString>
#include <memory>

namespace lumora {

class PreparedVpnCandidate {
public:
    // A candidate whose text is already known.
    PreparedVpnCandidate(QString tag, QString configJson);
    // A candidate that writes its text from the shared cleaned document when
    // asked, so a list of candidates stays linear in the document's size.
    PreparedVpnCandidate(QString tag, std::shared_ptr<const Json> cleanedConfig);

    const QString& tag() const { return m_tag; }
    // The Windows-ready configuration for this node; the same text on every call.
    QString configJson() const;

private:
    QString m_tag;
    QString m_fixedText;
    std::shared_ptr<const Json> m_cleanedConfig;
};

struct PreparedVpnConfig {
    QList<PreparedVpnCandidate> candidates;
};

} // namespace lumora
