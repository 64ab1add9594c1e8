#pragma once
// The one place that says which tests lean on the stand-in core honouring the
// ENABLE_DEPRECATED_* switches that the client sets at launch. Their documents
// (the sandbox's subscription) are still in the service's legacy dialect, which
// sing-box 1.13 accepts only with those switches; every other test meets the
// stand-in's strict default, as a core without the switches would.
//
// Relying on it now: ConnectionFlowTest (tests/e2e), TrayTest and
// ClickThroughTest (tests/ui), and the demo (scripts/run sets the same state
// key with lumora-simctl). Drop the call from a suite once the candidates it
// connects with pass the strict check.
#include "core_config.h"

namespace lumora::test {

inline void honourCoreDeprecatedSwitches(const QString& simStateDir)
{
    simwin::SimState state(simStateDir);
    simcore::setDeprecatedSwitches(state, simcore::DeprecatedSwitches::Honour);
}

} // namespace lumora::test
