/*
 * Converts between the separate home-state fields and one ConnectionState. Reading derives the
 * phase from the flags first and the status text second; writing sets both together.
 */
#include "app/connection_phase.h"

namespace lumora {

ConnectionState connectionState(const HomeFields& f)
{
    ConnectionState state;
    // The flags outrank the text, so the phase survives while vpnStatus says disconnecting.
    if (f.connected)
        state.phase = ConnectionPhase::Connected;
    else if (f.connecting)
        state.phase = ConnectionPhase::Connecting;
    else if (f.vpnStatus == status::error)
        state.phase = ConnectionPhase::Failed;
    state.stopping = f.vpnStatus == status::disconnecting;
    state.trafficVerified = state.phase == ConnectionPhase::Connected && f.trafficVerified;
    return state;
}

void setConnectionState(HomeFields& f, const ConnectionState& state)
{
    f.connected = state.phase == ConnectionPhase::Connected;
    f.connecting = state.phase == ConnectionPhase::Connecting;
    // Verification is dropped in any phase but Connected.
    f.trafficVerified = f.connected && state.trafficVerified;
    // The flags above are already written, so the phase can still be read back after this early
    // return.
    if (state.stopping) {
        f.vpnStatus = status::disconnecting;
        return;
    }
    switch (state.phase) {
    case ConnectionPhase::Idle:
        f.vpnStatus = f.accessActive ? status::idle : status::inactive;
        break;
    case ConnectionPhase::Connecting:
        f.vpnStatus = status::connecting;
        break;
    case ConnectionPhase::Connected:
        f.vpnStatus = status::connected;
        break;
    case ConnectionPhase::Failed:
        f.vpnStatus = status::error;
        break;
    }
}

} // namespace lumora
