#include "ui/lumora_home.h"

#include "app/lumora_home_state.h"
#include "ui/app_icon.h"
#include "platform/system_events.h"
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
    m_presenter = std::make_shared<WidgetDialogPresenter>(this, [self](const Action& handler) {
        if (self && self->m_state)
            self->m_state->withHaptic(handler);
    });
    environment.dialogs = m_presenter;
    m_state = new LumoraHomeState(std::move(environment), this);
    m_screen = new MainScreen(*m_state, this, std::move(assetDir));
    m_snack = new SnackBar(this);
    connect(m_state, &LumoraHomeState::snackChanged, m_snack, &SnackBar::showMessage);
    m_tray = new LumoraTray(*this, QSystemTrayIcon::isSystemTrayAvailable());
    // A machine that woke from sleep may find a tunnel that an earlier run left
    // running; a window that merely became active is no such event.
    m_systemEvents = new SystemEvents([state = QPointer<LumoraHomeState>(m_state)](const QString& line) {
        if (state)
            state->logVpn(line);
    }, {}, SystemClocks::real(), this);
#if defined(Q_OS_WIN)
    m_systemEvents->watchSessionOf(quintptr(winId()));
#endif
    connect(m_systemEvents, &SystemEvents::resumed, this, [this] {
        if (m_state)
            m_state->onApplicationResumed();
    });
}

LumoraHome::~LumoraHome()
{
    // The screen and the tray go before the state they render; the state's teardown disposes the engine and clocks.
    delete m_tray;
    m_tray = nullptr;
    delete m_screen;
    m_screen = nullptr;
    if (m_state) {
        m_state->detach();
        delete m_state;
        m_state = nullptr;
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
    m_screen->setGeometry(rect());
}

void LumoraHome::closeEvent(QCloseEvent* event)
{
    // The window closes only after the state has stopped the tunnel.
    if (!m_exitAllowed && !m_exitRunning) {
        m_exitRunning = true;
        emit exitRequested();
        m_inCloseEvent = true;
        closeWhenStopped();
        m_inCloseEvent = false;
    }
    // A stop that ended before its first wait has already allowed the exit;
    // this event is then the close to accept.
    if (m_exitAllowed) {
        event->accept();
        emit exitAccepted();
    } else
        event->ignore();
}

QCoro::Task<> LumoraHome::closeWhenStopped()
{
    QPointer<LumoraHome> self(this);
    bool allowed = true;
    try {
        allowed = co_await m_state->requestExit();
    } catch (...) {
        allowed = true;
    }
    if (!self)
        co_return;
    self->m_exitRunning = false;
    if (allowed) {
        self->m_exitAllowed = true;
        // Inside closeEvent Qt would drop a nested close().
        if (!self->m_inCloseEvent)
            self->close();
    }
}

} // namespace lumora
