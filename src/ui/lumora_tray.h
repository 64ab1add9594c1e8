#pragma once
// The notification-area icon: its look and tooltip follow the state, its menu
// connects, disconnects or cancels like the big button, opens the window and
// exits the way closing the window does. Without a notification area (offscreen)
// the menu and its state still exist, so they can be used and tested alone.
#include "app/home_fields.h"
#include "ui/app_icon.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <memory>

class QAction;
class QMenu;

namespace lumora {

class LumoraHome;

// What the tray shows for the fields of this moment.
struct TrayMenuState {
    TrayLook look = TrayLook::Disconnected;
    QString tooltip;    // the status title
    QString toggleText; // the big button's choice, in the menu's words
    bool toggleEnabled = true;
    bool operator==(const TrayMenuState&) const = default;
};
TrayMenuState trayMenuStateOf(const HomeFields& f);

class LumoraTray : public QObject {
    Q_OBJECT
public:
    // `withSystemTray`: whether an icon goes into the notification area.
    LumoraTray(LumoraHome& window, bool withSystemTray);
    ~LumoraTray() override;

    QMenu* menu() const { return m_menu.get(); }
    QAction* toggleAction() const { return m_toggle; }
    QAction* openAction() const { return m_open; }
    QAction* exitAction() const { return m_exit; }
    // nullptr without a notification area.
    QSystemTrayIcon* systemTrayIcon() const { return m_tray; }
    const TrayMenuState& shown() const { return m_shown; }
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

signals:
    // A balloon the tray shows (when it exists).
    void notificationRequested(const QString& title, const QString& text);

private:
    void refresh();

    QPointer<LumoraHome> m_window;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_toggle = nullptr;
    QAction* m_open = nullptr;
    QAction* m_exit = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    TrayMenuState m_shown;
    bool m_refreshed = false;
};

} // namespace lumora
