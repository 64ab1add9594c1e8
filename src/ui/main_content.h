#pragma once
// What the main screen shows, computed from the home state's fields: the
// description the widgets render, rebuilt on every state change.
#include "app/dialog_model.h"
#include "app/home_fields.h"

#include <QRgb>
#include <QString>

namespace lumora {

class LumoraHomeState;

struct ConnectButtonLook {
    QString label;
    QString icon;
};
ConnectButtonLook connectButtonLook(bool connected, bool connecting);

// The status panel's accent: cyan when connected or with access, pale cyan while connecting, pink otherwise.
QRgb statusAccent(const HomeFields& f);

struct ControlColumn {
    double pulseValue = 0;
    QString statusTitle;
    QString statusSubtitle;
    QString trafficText; // below the subtitle while connected; never announced by itself
    bool accessActive = false;
    bool connected = false;
    bool connecting = false;
    QString accessUntil;
    QString serverTitle;
    bool busy = false;
    Action onToggleVpn, onTelegramCode, onTariffs, onNewsChannel, onSupport, onSettings;

    QRgb accent() const;
    bool buttonActive() const { return accessActive || connected; }
    // Taps are ignored while busy, except that a running attempt can be cancelled.
    bool buttonDisabled() const { return busy && !connecting; }
    ConnectButtonLook buttonLook() const { return connectButtonLook(connected, connecting); }
};

struct MainContent {
    double globeSize = 0;
    double spinValue = 0;
    ControlColumn column; // also carries the fields the column and the globe share
};

// The description for the state now; every action runs through the state's haptic.
MainContent buildMainContent(LumoraHomeState& state, double globeSize, double spinValue, double pulseValue);

} // namespace lumora
