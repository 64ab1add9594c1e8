#pragma once
// A plain error for an answer that lacks what an endpoint needs; deliberately
// not a LumoraApiException, whose texts come from the service or the transport.
#include <QString>
#include <stdexcept>

namespace lumora {

class ApiAnswerFormatError : public std::runtime_error {
public:
    explicit ApiAnswerFormatError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

} // namespace lumora
