/*
 * Produces a candidate's configuration text, either stored at construction or written on demand
 * from a document shared between candidates. The shared document stays untouched because each
 * request works on its own copy.
 */
#include "config/prepared_vpn_config.h"

#include "config/windows_normalization.h"

namespace lumora {

PreparedVpnCandidate::PreparedVpnCandidate(QString tag, QString configJson)
    : m_tag(std::move(tag)), m_fixedText(std::move(configJson))
{
}

PreparedVpnCandidate::PreparedVpnCandidate(QString tag, std::shared_ptr<const Json> cleanedConfig)
    : m_tag(std::move(tag)), m_cleanedConfig(std::move(cleanedConfig))
{
}

QString PreparedVpnCandidate::configJson() const
{
    // Without a shared document, the stored text is the answer.
    if (!m_cleanedConfig)
        return m_fixedText;
    // Normalising edits the document for one tag, so working on the shared one would leak this
    // node's settings into other candidates.
    Json copy = *m_cleanedConfig;
    normalizeSingBoxForWindows(copy, m_tag.toStdString());
    const std::string text = writeConfigJson(copy);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace lumora
