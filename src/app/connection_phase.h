#pragma once
// Where the connection stands, as one value. The home state's `connected`,
// `connecting`, `trafficVerified` and `vpnStatus` fields spell it out for the
// views; setConnectionState is the one place that writes them, so they never
// contradict each other (never connected and connecting at once), and
// connectionState reads the value back from them.
#include "app/home_fields.h"

#include <optional>

namespace lumora {

enum class ConnectionPhase {
    Idle,       // no tunnel: "idle" or "inactive", by access
    Connecting, // an attempt runs
    Connected,  // the tunnel is up
    Reconnecting, // the tunnel was lost and is being brought back: shown as connecting
    Failed,     // the last attempt failed: "error"
};

struct ConnectionState {
    ConnectionPhase phase = ConnectionPhase::Idle;
    // A stop or cancel runs ("disconnecting"). The phase keeps what is still up,
    // so pressing the button during a cancel cancels again.
    bool stopping = false;
    // The background traffic check passed; only ever true while connected.
    bool trafficVerified = false;
};

ConnectionState connectionState(const HomeFields& f);
// What an engine status event (engine_state) makes of the state: the one place
// that reads the engine's words. A failed candidate's clean-up or a new launch
// inside an attempt or a reconnect leaves that phase as it is.
std::optional<ConnectionState> afterEngineEvent(const ConnectionState& now, const QString& engineState,
                                                bool cancelRequested);
void setConnectionState(HomeFields& f, const ConnectionState& state);
// A new phase, neither stopping nor verified.
inline void enterPhase(HomeFields& f, ConnectionPhase phase) { setConnectionState(f, ConnectionState{phase}); }

} // namespace lumora
