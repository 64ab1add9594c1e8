#include "app/connection_phase.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace lumora;

// Every value the writer can be given comes back as written, spelled out as the
// documented fields, and never as connected and connecting at once.
TEST(ConnectionPhase, EveryStateIsWrittenConsistentlyAndReadBack)
{
    struct Case {
        ConnectionPhase phase;
        bool stopping;
        bool accessActive;
        bool connected, connecting;
        QString vpnStatus;
    };
    const Case cases[] = {
        {ConnectionPhase::Idle, false, true, false, false, "idle"},
        {ConnectionPhase::Idle, false, false, false, false, "inactive"},
        {ConnectionPhase::Connecting, false, true, false, true, "connecting"},
        {ConnectionPhase::Connected, false, false, true, false, "connected"},
        {ConnectionPhase::Failed, false, true, false, false, "error"},
        // Shown as connecting; the statistics know no other word.
        {ConnectionPhase::Reconnecting, false, true, false, true, "connecting"},
        {ConnectionPhase::Reconnecting, true, true, false, true, "disconnecting"},
        // A cancel keeps connecting set, a stop keeps connected set.
        {ConnectionPhase::Connecting, true, true, false, true, "disconnecting"},
        {ConnectionPhase::Connected, true, true, true, false, "disconnecting"},
        {ConnectionPhase::Idle, true, false, false, false, "disconnecting"},
    };
    for (const Case& c : cases) {
        for (const bool verified : {false, true}) {
            // Start from the opposite of everything, so no field survives by chance.
            HomeFields f;
            f.connected = f.connecting = f.trafficVerified = true;
            f.vpnStatus = "error";
            f.accessActive = c.accessActive;
            setConnectionState(f, ConnectionState{c.phase, c.stopping, verified});
            const std::string name = (c.vpnStatus + (verified ? " verified" : "")).toStdString();
            EXPECT_EQ(f.connected, c.connected) << name;
            EXPECT_EQ(f.connecting, c.connecting) << name;
            EXPECT_EQ(f.vpnStatus, c.vpnStatus) << name;
            // Only a tunnel that is up can have passed the traffic check.
            EXPECT_EQ(f.trafficVerified, verified && c.connected) << name;
            const ConnectionState back = connectionState(f);
            EXPECT_EQ(back.stopping, c.stopping) << name;
            EXPECT_EQ(back.trafficVerified, f.trafficVerified) << name;
            EXPECT_EQ(back.phase, c.phase) << name;
        }
    }
}

// The engine's words become a phase in one place; a launch or a candidate's
// clean-up inside a reconnect must not turn it back into a first connect.
TEST(ConnectionPhase, EngineEventsMapIntoThePhase)
{
    using P = ConnectionPhase;
    struct Case {
        P phase;
        bool stopping, verified;
        const char* event;
        bool cancelRequested;
        P after;
        bool afterVerified;
    };
    const Case cases[] = {
        {P::Connected, false, true, "CONNECTED", false, P::Connected, true},
        {P::Connecting, false, false, "CONNECTED", false, P::Connected, false},
        {P::Reconnecting, false, false, "CONNECTED", false, P::Reconnecting, false},
        {P::Reconnecting, false, false, "CONNECTING", false, P::Reconnecting, false},
        {P::Reconnecting, false, false, "DISCONNECTED", false, P::Reconnecting, false},
        {P::Reconnecting, true, false, "DISCONNECTED", true, P::Idle, false},
        {P::Connecting, false, false, "DISCONNECTED", false, P::Connecting, false},
        {P::Connecting, true, false, "DISCONNECTED", true, P::Idle, false},
        {P::Idle, false, false, "CONNECTING", false, P::Connecting, false},
        {P::Failed, false, false, "DISCONNECTED", false, P::Failed, false},
        {P::Connected, false, true, "DISCONNECTED", false, P::Idle, false},
    };
    for (const Case& c : cases) {
        const std::optional<ConnectionState> next =
            afterEngineEvent(ConnectionState{c.phase, c.stopping, c.verified}, c.event, c.cancelRequested);
        ASSERT_TRUE(next) << c.event;
        const ConnectionState after = *next;
        EXPECT_EQ(after.phase, c.after) << int(c.phase) << " " << c.event;
        EXPECT_EQ(after.trafficVerified, c.afterVerified) << int(c.phase) << " " << c.event;
        EXPECT_FALSE(after.stopping && c.after != P::Failed) << int(c.phase) << " " << c.event;
    }
    EXPECT_FALSE(afterEngineEvent(ConnectionState{P::Connected}, "PAUSED", false));
}

TEST(ConnectionPhase, ReconnectDetailsGoWithThePhase)
{
    HomeFields f;
    f.accessActive = true;
    enterPhase(f, ConnectionPhase::Reconnecting);
    f.reconnectRound = 3;
    f.waitingForNetwork = true;
    // A stop keeps the round on screen while it runs; the idle state drops it.
    setConnectionState(f, ConnectionState{ConnectionPhase::Reconnecting, true});
    EXPECT_EQ(f.reconnectRound, 3);
    enterPhase(f, ConnectionPhase::Idle);
    EXPECT_FALSE(f.reconnecting);
    EXPECT_EQ(f.reconnectRound, 0);
    EXPECT_FALSE(f.waitingForNetwork);
}
