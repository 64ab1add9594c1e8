#pragma once
// Time limits of the service client; tests construct shorter ones.
#include <chrono>

namespace lumora {

struct ApiLimits {
    // Bound on a whole exchange: connecting, sending and receiving the complete answer.
    std::chrono::milliseconds requestTimeout{10'000};
};

} // namespace lumora
