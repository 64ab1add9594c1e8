#pragma once
// Time limits of configuration preparation; tests construct shorter ones.
#include <chrono>

namespace lumora {

struct ConfigLimits {
    // The whole subscription exchange: connecting, sending, the complete body.
    std::chrono::milliseconds subscriptionDownload{std::chrono::seconds(10)};
};

} // namespace lumora
