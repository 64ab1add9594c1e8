// A logon task read back from schtasks /Query /XML or the Task Scheduler's file:
// decoded, then compared with ours. A definition that is there is never
// "missing", and the comparison names one of its four answers.
#include "fuzz_input.h"
#include "platform/autostart_task.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const AutostartTaskDefinition ours{QStringLiteral("C:\\Program Files\\Lumora VPN\\lumora-vpn.exe"),
                                              QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001")};
    const std::optional<QString> text = taskDefinitionText(fuzz::bytes(data, size));
    if (!text)
        return 0;
    const QString difference = autostartTaskDifference(text, ours);
    fuzz::require(difference.isEmpty() || difference == QStringLiteral("disabled") ||
                      difference == QStringLiteral("another path") || difference == QStringLiteral("other settings"),
                  "a definition that is there is ours, disabled, another path's or another's");
    return 0;
}
