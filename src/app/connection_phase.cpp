/*
 * Translates both ways between the separate home-state fields and one ConnectionState, and works
 * out which state follows an engine event. afterEngineEvent touches no field, so its result takes
 * effect only once setConnectionState writes it.
 */
#include "app/connection_phase.h"
#include "engine/vpn_engine_status.h"

namespace lumora {

ConnectionState connectionState(const HomeFields& f)
{
    ConnectionState state;
    // The connected flag wins over the connecting ones, and reconnecting counts only together with
    // connecting. Failed has no flag of its own and is known by the status word alone.
    if (f.connected)
        state.phase = ConnectionPhase::Connected;
    else if (f.connecting && f.reconnecting)
        state.phase = ConnectionPhase::Reconnecting;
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
    f.connecting = state.phase == ConnectionPhase::Connecting || state.phase == ConnectionPhase::Reconnecting;
    f.reconnecting = state.phase == ConnectionPhase::Reconnecting;
    // Only Reconnecting keeps its round and waiting flag; writing another phase clears them, so
    // the next reconnect does not start from an old round.
    if (!f.reconnecting) {
        f.reconnectRound = 0;
        f.waitingForNetwork = false;
    }
    f.trafficVerified = f.connected && state.trafficVerified;
    // The stopping word takes the place of the phase's own, while the flags set above still tell
    // what is up. Having no flag, Failed with stopping reads back as Idle.
    if (state.stopping) {
        f.vpnStatus = status::disconnecting;
        return;
    }
    switch (state.phase) {
    case ConnectionPhase::Idle:
        // The word is chosen from accessActive at this moment, so a change of access has to be
        // stored before this call.
        f.vpnStatus = f.accessActive ? status::idle : status::inactive;
        break;
    case ConnectionPhase::Connecting:
    case ConnectionPhase::Reconnecting: // the statistics know no other word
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

std::optional<ConnectionState> afterEngineEvent(const ConnectionState& now, const QString& engineState,
                                                bool cancelRequested)
{
    const bool underway = now.phase == ConnectionPhase::Connecting || now.phase == ConnectionPhase::Reconnecting;
    if (engineState == engine_state::connected) {
        // Every second while up: the traffic check's result stays. A reconnect
        // ends only when the controller has proven the new tunnel.
        if (now.phase == ConnectionPhase::Reconnecting)
            return now;
        return ConnectionState{ConnectionPhase::Connected, false, now.trafficVerified};
    }
    if (engineState == engine_state::connecting)
        return ConnectionState{underway ? now.phase : ConnectionPhase::Connecting};
    if (engineState == engine_state::disconnected) {
        // For example, Connecting stays Connecting while cancelRequested is false and becomes Idle
        // once it is true; Connected becomes Idle either way.
        if (underway && !cancelRequested)
            return ConnectionState{now.phase}; // a failed candidate's clean-up: the next one follows
        if (now.phase == ConnectionPhase::Failed && !now.stopping)
            return now; // a failed attempt's error stays on screen
        return ConnectionState{ConnectionPhase::Idle};
    }
    return std::nullopt; // a word the engine does not use changes nothing
}

} // namespace lumora
