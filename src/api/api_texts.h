#pragma once
// The client's fixed user-facing texts, each in one place.
#include <QString>

namespace lumora::api_texts {

inline QString unsupportedMethod() { return QStringLiteral("Неподдерживаемый метод API"); }
inline QString timedOut() { return QStringLiteral("Сервер Lumora не ответил вовремя"); }
inline QString noInternet() { return QStringLiteral("Нет соединения с интернетом"); }
inline QString networkErrorPrefix() { return QStringLiteral("Ошибка сети: "); }
inline QString invalidAnswer() { return QStringLiteral("Сервер Lumora вернул некорректный ответ"); }
inline QString serverUnavailable() { return QStringLiteral("Сервер Lumora недоступен"); }

// Plain errors for answers that lack what an endpoint needs.
inline QString answerWithoutProfile() { return QStringLiteral("Сервер Lumora прислал ответ без профиля"); }
inline QString answerWithoutPayment() { return QStringLiteral("Сервер Lumora прислал ответ без данных оплаты"); }
inline QString badSubscriptionUntil() { return QStringLiteral("Сервер Lumora прислал неверную дату доступа"); }

} // namespace lumora::api_texts
