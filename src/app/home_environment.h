#pragma once
// Everything the home state needs from outside, so that it runs headless.
#include "api/api_limits.h"
#include "app/dialog_model.h"
#include "app/tunnel_health_monitor.h"
#include "config/config_limits.h"
#include "engine/engine_limits.h"
#include "device/device_id.h"
#include "platform/platform_services.h"
#include "platform/autostart_task.h"
#include "platform/system_tools.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace lumora {

// Reachability probes and public-address services used to verify a tunnel.
struct ProbeEndpoints {
    QString telegram;      // a foreign service reached through the tunnel
    QString youtube;       // a second foreign service
    QString russianSites;  // reached directly (split routing)
    QString publicIpPrimary;
    QString publicIpSecondary;
    // The build-time defaults.
    static ProbeEndpoints defaults();
};

struct HomeLimits {
    std::chrono::milliseconds probeTimeout{5000};
    std::chrono::milliseconds publicIpTimeout{5000};
    std::chrono::milliseconds paymentPollInterval{5000};
    int paymentPollCount = 15;
    std::chrono::milliseconds diagnosticsAdminCheck{3000};
    std::chrono::hours updateCheckInterval{24};
    // The exit request waits this long for the silent stop, then lets the window close.
    std::chrono::milliseconds exitStopLimit{15000};
    // After the window is gone, work still pending (a registry write, a request) may end.
    std::chrono::milliseconds exitSettle{3000};
    // A new tunnel settles this long before the post-connect traffic check.
    std::chrono::milliseconds postConnectCheckPause{700};
};

struct HomeEnvironment {
    std::shared_ptr<PreferenceStoreOpener> preferences;
    std::shared_ptr<CredentialProtector> credentials;
    std::shared_ptr<UrlOpener> urlOpener;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<Haptics> haptics;
    std::shared_ptr<DebugOutput> debugOutput;
    std::shared_ptr<DialogPresenter> dialogs;
    QString apiBaseUrl;              // empty: the client's resolved default
    ProbeEndpoints probes = ProbeEndpoints::defaults();
    ApiLimits apiLimits;
    ConfigLimits configLimits;
    EngineLimits engineLimits;
    DeviceIdLimits deviceIdLimits;
    HomeLimits limits;
    HealthLimits healthLimits;
    // The clocks the tunnel's health is judged by; empty: the system's.
    std::function<HealthInstant()> healthClock;
    // Where the Windows tools are started from: the system folder in the product.
    SystemTools systemTools = SystemTools::system();
    // The logon task: the program it starts ("": this executable), whose logon, its limits.
    QString autostartExecutable;
    UserIdentity identity = UserIdentity::ofThisProcess();
    AutostartLimits autostartLimits;
    // Support and news-channel links (settings).
    QString supportUrl = QStringLiteral("https://t.me/lumora_support");
    QString newsUrl = QStringLiteral("https://t.me/lumora_vpn");
};

} // namespace lumora
