#include "ui/lumora_tray.h"

#include "app/lumora_home_state.h"
#include "app/status_texts.h"
#include "ui/lumora_home.h"
#include "ui/ui_texts.h"

#include <QAction>
#include <QMenu>

namespace lumora {

TrayMenuState trayMenuStateOf(const HomeFields& f)
{
    TrayMenuState s;
    s.look = f.connected ? TrayLook::Connected : f.connecting ? TrayLook::Connecting : TrayLook::Disconnected;
    s.tooltip = statusTitle(f);
    s.toggleText = f.connected ? ui_texts::trayDisconnect : f.connecting ? ui_texts::trayCancel : ui_texts::trayConnect;
    // The big button's rule: ignored while busy, except that a running attempt can be cancelled.
    s.toggleEnabled = !(f.busy && !f.connecting);
    return s;
}

LumoraTray::LumoraTray(LumoraHome& window, bool withSystemTray) : QObject(&window), window_(&window)
{
    menu_ = std::make_unique<QMenu>();
    toggle_ = menu_->addAction(ui_texts::trayConnect);
    menu_->addSeparator();
    open_ = menu_->addAction(ui_texts::trayOpen);
    exit_ = menu_->addAction(ui_texts::trayExit);

    connect(toggle_, &QAction::triggered, this, [this] {
        if (window_)
            window_->state().toggleVpn();
    });
    connect(open_, &QAction::triggered, this, [this] {
        if (window_)
            window_->bringToFront();
    });
    // The same path as closing the window: the silent stop first, then exit.
    connect(exit_, &QAction::triggered, this, [this] {
        if (window_)
            window_->close();
    });

    LumoraHomeState& state = window.state();
    connect(&state, &LumoraHomeState::changed, this, &LumoraTray::refresh);
    connect(&state, &LumoraHomeState::vpnDropped, this,
            [this](const QString& text) { emit notificationRequested(ui_texts::appTitle, text); });

    if (withSystemTray) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(menu_.get());
        connect(tray_, &QSystemTrayIcon::activated, this, &LumoraTray::handleActivation);
        connect(this, &LumoraTray::notificationRequested, tray_,
                [this](const QString& title, const QString& text) {
                    tray_->showMessage(title, text, QSystemTrayIcon::Warning);
                });
    }
    refresh();
    if (tray_)
        tray_->show();
}

LumoraTray::~LumoraTray()
{
    // Out of the notification area before the menu it shows goes.
    delete tray_;
}

void LumoraTray::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick && window_)
        window_->bringToFront();
}

void LumoraTray::refresh()
{
    if (!window_)
        return;
    const TrayMenuState next = trayMenuStateOf(window_->state().fields());
    if (refreshed_ && next == shown_)
        return;
    const bool lookChanged = !refreshed_ || next.look != shown_.look;
    shown_ = next;
    refreshed_ = true;
    toggle_->setText(shown_.toggleText);
    toggle_->setEnabled(shown_.toggleEnabled);
    if (tray_) {
        tray_->setToolTip(shown_.tooltip);
        if (lookChanged)
            tray_->setIcon(trayIcon(shown_.look));
    }
}

} // namespace lumora
