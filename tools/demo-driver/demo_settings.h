#pragma once
// The demo's service and probe addresses, read from the environment that
// scripts/run prepares once the sandbox service listens.
#include "app/home_environment.h"

#include <QStringList>

namespace lumora::demo {

struct DemoSettings {
    QString apiBaseUrl;
    ProbeEndpoints probes;
    QString caFile;       // PEM of the sandbox's CA to trust; optional
    QString systemFolder; // the stand-ins laid out like System32
    QStringList missing;  // names of the variables that were not set
};

// LUMORA_DEMO_API_BASE_URL, LUMORA_DEMO_PROBE_TELEGRAM, LUMORA_DEMO_PROBE_YOUTUBE,
// LUMORA_DEMO_PROBE_RUSSIAN_SITES, LUMORA_DEMO_PUBLIC_IP_PRIMARY, LUMORA_DEMO_PUBLIC_IP_SECONDARY;
// LUMORA_DEMO_SYSTEM_FOLDER (the stand-in tools); LUMORA_DEMO_CA_FILE when the
// addresses are https.
DemoSettings demoSettingsFromEnvironment();

} // namespace lumora::demo
