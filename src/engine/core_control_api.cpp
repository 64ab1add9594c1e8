/*
 * Sets up the local control interface of the core: a port and a secret, written into the
 * configuration and read back from it. newCoreControlApi chooses both, withCoreControlApi puts
 * them under "experimental" in the document the core will load, and controlApiFromConfig recovers
 * them from such a document. The values must be chosen before the configuration text is written,
 * since the core learns them from it.
 */
#include "engine/core_control_api.h"
#include "platform/outside_json.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <nlohmann/json.hpp>

namespace lumora {

QUrl CoreControlApi::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://") + controller() + pathAndQuery);
}

std::optional<CoreControlApi> newCoreControlApi()
{
    CoreControlApi api;
    {
        // Listening on port 0 lets the system pick a free port. The inner block closes the probe
        // before the function returns, as the core could not bind the port while the probe held
        // it.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return std::nullopt;
        api.port = probe.serverPort();
    }
    // Eight 32-bit words are 32 bytes, written as 64 hex digits.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    api.secret = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
    return api;
}

QString withCoreControlApi(const QString& configJson, const CoreControlApi& api)
{
    // Text that is not a JSON object comes back unchanged, so the caller gets no sign that the
    // interface was not added.
    std::optional<nlohmann::ordered_json> parsed = parseOutsideJson(configJson.toStdString());
    if (!parsed || !parsed->is_object())
        return configJson;
    nlohmann::ordered_json& doc = *parsed;
    auto experimental = doc.find("experimental");
    if (experimental == doc.end() || !experimental->is_object()) {
        doc["experimental"] = nlohmann::ordered_json::object();
        // Looked up again because inserting into an ordered_json object can move its members and
        // invalidate the iterator.
        experimental = doc.find("experimental");
    }
    // Built from scratch and assigned whole, so settings of an earlier "clash_api" block do not
    // survive, while other members of "experimental" do.
    nlohmann::ordered_json block = nlohmann::ordered_json::object();
    block["external_controller"] = api.controller().toStdString();
    block["secret"] = api.secret.toStdString();
    block["access_control_allow_origin"] = nlohmann::ordered_json::array({kControlApiOrigin.toStdString()});
    (*experimental)["clash_api"] = std::move(block);
    return QString::fromStdString(doc.dump(2));
}

std::optional<CoreControlApi> controlApiFromConfig(const QString& configJson)
{
    const std::optional<nlohmann::ordered_json> parsed = parseOutsideJson(configJson.toStdString());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const nlohmann::ordered_json::json_pointer where("/experimental/clash_api");
    // contains is asked first because at throws when the path is absent.
    if (!parsed->contains(where) || !parsed->at(where).is_object())
        return std::nullopt;
    const nlohmann::ordered_json& block = parsed->at(where);
    const auto controller = block.find("external_controller");
    const auto secret = block.find("secret");
    if (controller == block.end() || !controller->is_string() || secret == block.end() || !secret->is_string())
        return std::nullopt;
    const QString address = QString::fromStdString(controller->get<std::string>());
    const QString prefix = QStringLiteral("127.0.0.1:");
    if (!address.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const uint port = address.mid(prefix.size()).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    CoreControlApi api;
    api.port = quint16(port);
    api.secret = QString::fromStdString(secret->get<std::string>());
    if (api.secret.isEmpty())
        return std::nullopt;
    return api;
}

} // namespace lumora
