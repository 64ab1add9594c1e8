#include "ui/lumora_home.h"

#include "app/lumora_home_state.h"
#include "ui/app_icon.h"
#include "ui/lumora_tray.h"
#include "ui/main_screen.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"
#include "ui/ui_texts.h"
#include "ui/widget_dialog_presenter.h"

#include <QCloseEvent>
#include <QGuiApplication>

namespace lumora {

LumoraHome::LumoraHome(HomeEnvironment environment, QString assetDir, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(ui_texts::appTitle);
    setWindowIcon(lumoraAppIcon());
    setAccessibleName(ui_texts::appTitle);
    setMinimumSize(theme::minWindowWidth, theme::minWindowHeight);
    resize(theme::defaultWindowWidth, theme::defaultWindowHeight);
    // Rows of dialogs run their handlers through the state's haptic, like the screen.
    QPointer<LumoraHome> self(this);
    presenter_ = std::make_shared<WidgetDialogPresenter>(this, [self](const Action& handler) {
        if (self && self->state_)
            self->state_->withHaptic(handler);
    });
    environment.dialogs = presenter_;
    state_ = new LumoraHomeState(std::move(environment), this);
    screen_ = new MainScreen(*state_, this, std::move(assetDir));
    snack_ = new SnackBar(this);
    connect(state_, &LumoraHomeState::snackChanged, snack_, &SnackBar::showMessage);
    tray_ = new LumoraTray(*this, QSystemTrayIcon::isSystemTrayAvailable());
    // A resumed application may find a tunnel that an earlier run left running.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive && state_)
            state_->onApplicationResumed();
    });
}

LumoraHome::~LumoraHome()
{
    // The screen and the tray go before the state they render; the state's teardown disposes the engine and clocks.
    delete tray_;
    tray_ = nullptr;
    delete screen_;
    screen_ = nullptr;
    if (state_) {
        state_->detach();
        delete state_;
        state_ = nullptr;
    }
}

void LumoraHome::bringToFront()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void LumoraHome::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    screen_->setGeometry(rect());
}

void LumoraHome::closeEvent(QCloseEvent* event)
{
    // The window closes only after the state has stopped the tunnel.
    if (!exitAllowed_ && !exitRunning_) {
        exitRunning_ = true;
        emit exitRequested();
        inCloseEvent_ = true;
        closeWhenStopped();
        inCloseEvent_ = false;
    }
    // A stop that ended before its first wait has already allowed the exit;
    // this event is then the close to accept.
    if (exitAllowed_)
        event->accept();
    else
        event->ignore();
}

QCoro::Task<> LumoraHome::closeWhenStopped()
{
    QPointer<LumoraHome> self(this);
    bool allowed = true;
    try {
        allowed = co_await state_->requestExit();
    } catch (...) {
        allowed = true;
    }
    if (!self)
        co_return;
    self->exitRunning_ = false;
    if (allowed) {
        self->exitAllowed_ = true;
        // Inside closeEvent Qt would drop a nested close().
        if (!self->inCloseEvent_)
            self->close();
    }
}

} // namespace lumora
