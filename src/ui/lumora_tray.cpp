/*
 * Condenses the home state's fields into a TrayMenuState and copies that into a menu and, if there
 * is one, a notification-area icon. A change of the state leads to refresh, which touches the
 * actions and the icon only when the condensed value differs from the one last shown.
 */
#include "ui/lumora_tray.h"

#include "app/lumora_home_state.h"
#include "app/status_texts.h"
#include "ui/lumora_home.h"
#include "ui/ui_texts.h"

#include <QAction>
#include <QMenu>

namespace lumora {

// Connected wins over connecting in both look and text. Busy with a running attempt leaves the
// entry enabled as trayCancel; busy alone disables it.
TrayMenuState trayMenuStateOf(const HomeFields& f)
{
    TrayMenuState s;
    s.look = f.connected ? TrayLook::Connected : f.connecting ? TrayLook::Connecting : TrayLook::Disconnected;
    s.tooltip = statusTitle(f);
    if (const QString traffic = trafficText(f); !traffic.isEmpty())
        s.tooltip += u'\n' + QString(traffic).replace(QChar(0x00A0), u' ');
    s.toggleText = f.connected ? ui_texts::trayDisconnect : f.connecting ? ui_texts::trayCancel : ui_texts::trayConnect;
    // The big button's rule: ignored while busy, except that a running attempt can be cancelled.
    s.toggleEnabled = !(f.busy && !f.connecting);
    return s;
}

LumoraTray::LumoraTray(LumoraHome& window, bool withSystemTray) : QObject(&window), m_window(&window)
{
    // Held by a unique_ptr because a QMenu takes only a widget as parent, and setContextMenu does
    // not take ownership.
    m_menu = std::make_unique<QMenu>();
    m_toggle = m_menu->addAction(ui_texts::trayConnect);
    m_menu->addSeparator();
    m_open = m_menu->addAction(ui_texts::trayOpen);
    m_exit = m_menu->addAction(ui_texts::trayExit);

    connect(m_toggle, &QAction::triggered, this, [this] {
        if (m_window)
            m_window->state().toggleVpn();
    });
    connect(m_open, &QAction::triggered, this, [this] {
        if (m_window)
            m_window->bringToFront();
    });
    // The same path as closing the window: the silent stop first, then exit.
    connect(m_exit, &QAction::triggered, this, [this] {
        if (m_window)
            m_window->close();
    });

    LumoraHomeState& state = window.state();
    connect(&state, &LumoraHomeState::changed, this, &LumoraTray::refresh);
    // Passed on as a signal of this object, so a dropped connection is still announced when no
    // icon exists.
    connect(&state, &LumoraHomeState::vpnDropped, this,
            [this](const QString& text) { emit notificationRequested(ui_texts::appTitle, text); });

    if (withSystemTray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setContextMenu(m_menu.get());
        connect(m_tray, &QSystemTrayIcon::activated, this, &LumoraTray::handleActivation);
        connect(this, &LumoraTray::notificationRequested, m_tray,
                [this](const QString& title, const QString& text) {
                    m_tray->showMessage(title, text, QSystemTrayIcon::Warning);
                });
    }
    // Runs before show so that the icon already has its picture and tooltip when it appears.
    refresh();
    if (m_tray)
        m_tray->show();
}

// m_tray is a child of this object, and children are deleted only after members such as m_menu,
// hence the explicit delete.
LumoraTray::~LumoraTray()
{
    // Out of the notification area before the menu it shows goes.
    delete m_tray;
}

void LumoraTray::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick && m_window)
        m_window->bringToFront();
}

void LumoraTray::refresh()
{
    if (!m_window)
        return;
    const TrayMenuState next = trayMenuStateOf(m_window->state().fields());
    // m_refreshed lets the first call through whatever the defaults in m_shown are.
    if (m_refreshed && next == m_shown)
        return;
    // Worked out before m_shown is replaced. New traffic figures alone change the tooltip and
    // leave the icon as it is.
    const bool lookChanged = !m_refreshed || next.look != m_shown.look;
    m_shown = next;
    m_refreshed = true;
    m_toggle->setText(m_shown.toggleText);
    m_toggle->setEnabled(m_shown.toggleEnabled);
    if (m_tray) {
        m_tray->setToolTip(m_shown.tooltip);
        if (lookChanged)
            m_tray->setIcon(trayIcon(m_shown.look));
    }
}

} // namespace lumora
