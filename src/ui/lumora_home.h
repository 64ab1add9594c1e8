#pragma once
// The home page and the application's one window: it creates the home state
// with the window's dialog presenter, shows the main screen and the message
// bar, owns the machine's system events (a wake from sleep lets the state look
// for a tunnel left running) and asks the state before it closes.
#include "app/home_environment.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace lumora {

class LumoraHomeState;
class LumoraTray;
class MainScreen;
class SnackBar;
class SystemEvents;
class WidgetDialogPresenter;

class LumoraHome : public QWidget {
    Q_OBJECT
public:
    // `environment.dialogs` is replaced by the window's own presenter.
    explicit LumoraHome(HomeEnvironment environment, QString assetDir = QString(), QWidget* parent = nullptr);
    ~LumoraHome() override;

    LumoraHomeState& state() const { return *m_state; }
    MainScreen* mainScreen() const { return m_screen; }
    SnackBar* snackBar() const { return m_snack; }
    // Resume, unlock and network change of the machine, for whatever must look again.
    SystemEvents* systemEvents() const { return m_systemEvents; }
    WidgetDialogPresenter& dialogs() const { return *m_presenter; }
    LumoraTray* tray() const { return m_tray; }
    // Shows the window in front of the others, restored if it was minimised.
    void bringToFront();
    // True once the state has allowed the window to close.
    bool exitAllowed() const { return m_exitAllowed; }

signals:
    void exitRequested();
    // The close was accepted: the tunnel is down and the window goes (also when it was never shown).
    void exitAccepted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QCoro::Task<> closeWhenStopped();

    std::shared_ptr<WidgetDialogPresenter> m_presenter;
    LumoraHomeState* m_state = nullptr;
    MainScreen* m_screen = nullptr;
    SnackBar* m_snack = nullptr;
    SystemEvents* m_systemEvents = nullptr;
    LumoraTray* m_tray = nullptr;
    bool m_exitAllowed = false;
    bool m_exitRunning = false;
    bool m_inCloseEvent = false;
};

} // namespace lumora
