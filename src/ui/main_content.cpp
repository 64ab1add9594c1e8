#include "ui/main_content.h"

#include "app/lumora_home_state.h"
#include "app/status_texts.h"
#include "ui/theme.h"
#include "ui/ui_texts.h"

#include <QPointer>

namespace lumora {

ConnectButtonLook connectButtonLook(bool connected, bool connecting)
{
    if (connected)
        return {ui_texts::disconnect, QStringLiteral("power_settings_new")};
    if (connecting)
        return {ui_texts::cancel, QStringLiteral("close")};
    return {ui_texts::connect, QStringLiteral("bolt")};
}

// The order sets the priority: a connection or a running attempt hides the access flag, and pink
// remains for when none of the three is set.
QRgb statusAccent(const HomeFields& f)
{
    if (f.connected)
        return theme::cyan;
    if (f.connecting)
        return theme::paleCyan;
    if (f.accessActive)
        return theme::cyan;
    return theme::pink;
}

QRgb ControlColumn::accent() const
{
    // Copies just the fields that statusAccent() reads. If that function comes to depend on
    // another field, it must be carried over here too, or the two accents drift apart.
    HomeFields f;
    f.connected = connected;
    f.connecting = connecting;
    f.accessActive = accessActive;
    return statusAccent(f);
}

MainContent buildMainContent(LumoraHomeState& state, double globeSize, double spinValue, double pulseValue)
{
    const HomeFields& f = state.fields();
    MainContent content;
    content.globeSize = globeSize;
    content.spinValue = spinValue;
    ControlColumn& c = content.column;
    c.pulseValue = pulseValue;
    c.statusTitle = statusTitle(f);
    c.statusSubtitle = statusSubtitle(f);
    c.trafficText = trafficText(f);
    c.accessActive = f.accessActive;
    c.connected = f.connected;
    c.connecting = f.connecting;
    c.accessUntil = f.accessUntil;
    c.serverTitle = state.selectedServerOption().title;
    c.busy = f.busy;
    // Handlers are fire-and-forget; the guard drops a tap that outlives the state.
    QPointer<LumoraHomeState> s(&state);
    auto tap = [s](auto run) {
        return [s, run] {
            if (s)
                s->withHaptic([s, run] { if (s) run(*s); });
        };
    };
    c.onToggleVpn = tap([](LumoraHomeState& st) { st.toggleVpn(); });
    c.onTelegramCode = tap([](LumoraHomeState& st) { st.showTelegramCodeDialog(); });
    c.onTariffs = tap([](LumoraHomeState& st) { st.showTariffDialog(); });
    c.onNewsChannel = tap([](LumoraHomeState& st) {
        st.openExternal(st.environment().newsUrl, ui_texts::newsChannelFailed);
    });
    c.onSupport = tap([](LumoraHomeState& st) {
        st.openExternal(st.environment().supportUrl, ui_texts::supportFailed);
    });
    c.onSettings = tap([](LumoraHomeState& st) { st.showSettingsDialog(); });
    return content;
}

} // namespace lumora
