#pragma once
// Reading a service answer: body text by its declared charset, JSON, and the
// "ok"/"error"/"message" envelope.
#include "platform/failure.h"
#include "platform/json_values.h"
#include <QByteArray>
#include <QString>
#include <optional>

namespace lumora {

// UTF-8 for application/json without a charset, the declared charset when
// there is one, Latin-1 otherwise. None when the bytes do not decode or the
// charset is unknown.
std::optional<QString> decodeHttpBodyText(const QByteArray& contentType, const QByteArray& body);

// windows-1251 without the platform's converters (Qt without ICU lacks it).
QString decodeWindows1251(const QByteArray& bytes);

// The body as a JSON value: an empty body is an empty object. None when it is
// not decodable or not JSON.
std::optional<Json> parseHttpJsonBody(const QByteArray& contentType, const QByteArray& body);

// The service refused the request's bearer token (HTTP 401); the text is the
// service's, as for any refusal.
class ApiUnauthorizedException : public LumoraApiException {
public:
    using LumoraApiException::LumoraApiException;
};

// The answer object of an /api/app/ request, or a LumoraApiException with the
// service's text or one of the fixed texts (ApiUnauthorizedException for 401).
Json decodeApiAnswer(int status, const QByteArray& contentType, const QByteArray& body);

} // namespace lumora
