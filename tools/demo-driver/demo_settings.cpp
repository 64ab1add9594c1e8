#include "demo_settings.h"

namespace lumora::demo {

DemoSettings demoSettingsFromEnvironment()
{
    DemoSettings s;
    // Every address is required: a missing one must not fall back to the real service.
    const auto read = [&s](const char* name, QString& into) {
        into = qEnvironmentVariable(name).trimmed();
        if (into.isEmpty())
            s.missing << QString::fromLatin1(name);
    };
    read("LUMORA_DEMO_API_BASE_URL", s.apiBaseUrl);
    read("LUMORA_DEMO_PROBE_TELEGRAM", s.probes.telegram);
    read("LUMORA_DEMO_PROBE_YOUTUBE", s.probes.youtube);
    read("LUMORA_DEMO_PROBE_RUSSIAN_SITES", s.probes.russianSites);
    read("LUMORA_DEMO_PUBLIC_IP_PRIMARY", s.probes.publicIpPrimary);
    read("LUMORA_DEMO_PUBLIC_IP_SECONDARY", s.probes.publicIpSecondary);
    read("LUMORA_DEMO_SYSTEM_FOLDER", s.systemFolder);
    s.caFile = qEnvironmentVariable("LUMORA_DEMO_CA_FILE").trimmed();
    return s;
}

} // namespace lumora::demo
