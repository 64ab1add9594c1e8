#pragma once
// The home page and the application's one window: it creates the home state
// with the window's dialog presenter, shows the main screen and the message
// bar, forwards lifecycle notifications and asks the state before it closes.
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
class WidgetDialogPresenter;

class LumoraHome : public QWidget {
    Q_OBJECT
public:
    // `environment.dialogs` is replaced by the window's own presenter.
    explicit LumoraHome(HomeEnvironment environment, QString assetDir = QString(), QWidget* parent = nullptr);
    ~LumoraHome() override;

    LumoraHomeState& state() const { return *state_; }
    MainScreen* mainScreen() const { return screen_; }
    SnackBar* snackBar() const { return snack_; }
    WidgetDialogPresenter& dialogs() const { return *presenter_; }
    LumoraTray* tray() const { return tray_; }
    // Shows the window in front of the others, restored if it was minimised.
    void bringToFront();
    // True once the state has allowed the window to close.
    bool exitAllowed() const { return exitAllowed_; }

signals:
    void exitRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QCoro::Task<> closeWhenStopped();

    std::shared_ptr<WidgetDialogPresenter> presenter_;
    LumoraHomeState* state_ = nullptr;
    MainScreen* screen_ = nullptr;
    SnackBar* snack_ = nullptr;
    LumoraTray* tray_ = nullptr;
    bool exitAllowed_ = false;
    bool exitRunning_ = false;
    bool inCloseEvent_ = false;
};

} // namespace lumora
