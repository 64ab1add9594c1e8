#include "engine/engine_config.h"
#include "platform/app_paths.h"
#include "platform/outside_json.h"

#include <nlohmann/json.hpp>

namespace lumora {

QString tunAliasFromConfig(const QString& configJson)
{
    const QString fallback = QStringLiteral("tun0");
    try {
        const std::optional<nlohmann::ordered_json> parsed = parseOutsideJson(configJson.toStdString());
        if (!parsed || !parsed->is_object())
            return fallback;
        const nlohmann::ordered_json& doc = *parsed;
        const auto inbounds = doc.find("inbounds");
        if (inbounds == doc.end() || !inbounds->is_array())
            return fallback;
        for (const auto& inbound : *inbounds) {
            if (!inbound.is_object())
                continue;
            const auto type = inbound.find("type");
            if (type == inbound.end() || !type->is_string() || type->get<std::string>() != "tun")
                continue;
            const auto name = inbound.find("interface_name");
            QString text;
            if (name != inbound.end() && !name->is_null())
                text = QString::fromStdString(name->is_string() ? name->get<std::string>() : name->dump());
            text = text.trimmed();
            if (!text.isEmpty())
                return text;
        }
    } catch (...) {
    }
    return fallback;
}

QStringList singBoxCandidates(const QString& currentDir, const QString& executableDir, const QString& assetDirName)
{
    const QString tail = QStringLiteral("third_party/sing-box/sing-box.exe");
    const QString packaged = QStringLiteral("data/") + assetDirName + u'/' + tail;
    return {joinPath(currentDir, tail), joinPath(executableDir, packaged), joinPath(currentDir, packaged),
            joinPath(executableDir, tail)};
}

QStringList singBoxEnvironmentNames()
{
    return {QStringLiteral("ENABLE_DEPRECATED_LEGACY_DNS_FAKEIP_OPTIONS"), QStringLiteral("ENABLE_DEPRECATED_LEGACY_DNS_SERVERS"),
            QStringLiteral("ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER"), QStringLiteral("ENABLE_DEPRECATED_OUTBOUND_DNS_RULE_ITEM")};
}

} // namespace lumora
