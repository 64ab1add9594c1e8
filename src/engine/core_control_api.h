#pragma once
// The core's control API as the client opens it for itself: on loopback, on a
// port free at launch, behind a fresh secret, granting no web page a read.
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <optional>

namespace lumora {

struct CoreControlApi {
    quint16 port = 0;
    QString secret; // 256 random bits, hex; never logged (the sanitizer masks it)

    QString controller() const { return QStringLiteral("127.0.0.1:") + QString::number(port); }
    QUrl url(const QString& pathAndQuery) const;
    QByteArray authorization() const { return "Bearer " + secret.toLatin1(); }
};

// The one origin the API grants: a reserved name no web page can be served from.
// Left empty, sing-box grants every origin ("*").
inline const QString kControlApiOrigin = QStringLiteral("https://lumora.invalid");

// A port free on 127.0.0.1 right now and a fresh secret; none when no port can be had.
std::optional<CoreControlApi> newCoreControlApi();

// The configuration with our control API block in place of any other
// (the service's own clash_api, its web UI and its download settings go).
// A text that is not a JSON object comes back unchanged.
QString withCoreControlApi(const QString& configJson, const CoreControlApi& api);

// Our block as a configuration we wrote holds it (a restored core's); none
// when the file has no such block on loopback with a secret.
std::optional<CoreControlApi> controlApiFromConfig(const QString& configJson);

} // namespace lumora
