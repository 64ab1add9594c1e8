#pragma once
// Failures that the engine raises besides the shared ones.
#include "platform/failure.h"

namespace lumora {

// Another VPN adapter is connected; ends the whole connection attempt.
class ForeignVpnActiveException : public LumoraFailure {
public:
    explicit ForeignVpnActiveException(QString interfaceName) : interfaceName(std::move(interfaceName)) {}
    QString text() const override;
    QString interfaceName;
};

// A child process could not be started.
class ProcessStartException : public LumoraFailure {
public:
    ProcessStartException(QString program, QString reason) : program(std::move(program)), reason(std::move(reason)) {}
    QString text() const override;
    QString program;
    QString reason;
};

// A file could not be written.
class FileSystemException : public LumoraFailure {
public:
    FileSystemException(QString path, QString reason) : path(std::move(path)), reason(std::move(reason)) {}
    QString text() const override;
    QString path;
    QString reason;
};

} // namespace lumora
