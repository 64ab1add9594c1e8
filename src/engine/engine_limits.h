#pragma once
// Every time limit and pause of the engine, with the documented defaults.
// Tests construct it with shorter values.
#include <chrono>

namespace lumora {

struct EngineLimits {
    using ms = std::chrono::milliseconds;
    ms powerShell{8000};         // one PowerShell query
    ms readinessWait{12000};     // the readiness probe against the core's exit
    ms configCheck{90000};       // `sing-box check`
    ms netsh{5000};              // interface presence check
    ms terminateWait{900};       // a terminated child must exit within this
    ms taskkill{2000};           // the forced fallback
    ms ipconfig{6000};           // the foreign-VPN listing
    ms routeCleanupPause{180};   // before cleaning routes after a stop or an exit
    ms statusTick{1000};         // the connected-time status tick
    ms outputAfterExit{1000};    // a child's last lines come with its exit
    // When the steps before a launch start (each Windows tool takes long to
    // start): each when reached; the queries at once and the actions when
    // reached; or every step at once, as a benchmark compares.
    enum class PreLaunchOrder { OneAfterAnother, Overlapped, AllAtOnce };
    PreLaunchOrder preLaunch = PreLaunchOrder::AllAtOnce;
    // How often a restored core (no process handle tells us it ended) is looked
    // for again; each look starts PowerShell, so not on every tick.
    ms restoredCoreCheck{5000};
};

} // namespace lumora
