// The output of `reg query`, read for the value named on the input's first
// line, and the device identifier derived from what it gives.
#include "device/device_id.h"
#include "fuzz_input.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [name, output] = fuzz::splitFirstLine(fuzz::bytes(data, size));
    const QString value = registryValueFromRegOutput(QString::fromUtf8(output), QString::fromUtf8(name));
    if (const std::optional<QString> id = deviceIdFromMachineGuid(value))
        fuzz::require(isUsableWindowsDeviceId(*id), "an identifier from the machine GUID is usable");
    const QString clean = cleanWindowsDeviceId(value);
    isUsableWindowsDeviceId(clean);
    return 0;
}
