#pragma once
// One stable device identifier per machine: derived from the machine GUID when it
// can be read, else kept in the registry and a machine-wide file.
#include "platform/system_tools.h"

#include <QString>
#include <QCoroTask>
#include <chrono>
#include <optional>

namespace lumora {

struct DeviceIdLimits {
    std::chrono::milliseconds regTimeout{2000};
};

// `tools` says where reg.exe is (the system folder in the product).
QCoro::Task<QString> resolveWindowsDeviceId(QString fromPreferences, SystemTools tools, DeviceIdLimits limits = {});
QCoro::Task<QString> readPersistedWindowsDeviceId(SystemTools tools, DeviceIdLimits limits = {});
QCoro::Task<> persistWindowsDeviceId(QString id, SystemTools tools, DeviceIdLimits limits = {});
QCoro::Task<QString> readWindowsRegistryValue(QString key, QString name, SystemTools tools, DeviceIdLimits limits = {});

// How a value is read from the output of "reg query".
QString registryValueFromRegOutput(const QString& output, const QString& name);
std::optional<QString> deviceIdFromMachineGuid(const QString& guid);
QString newWindowsDeviceId();
bool isUsableWindowsDeviceId(const QString& text);
QString cleanWindowsDeviceId(const QString& value);
QString windowsDeviceStorePath();

} // namespace lumora
