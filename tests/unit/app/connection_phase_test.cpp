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
