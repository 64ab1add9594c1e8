#include "system_events.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkInformation>
#include <cstdlib>

#if defined(Q_OS_WIN)
#include <windows.h>
#include <wtsapi32.h>
#endif

namespace lumora {

SystemClocks SystemClocks::real()
{
    SystemClocks c;
    c.wallMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    c.monotonicMs = [] {
        static QElapsedTimer origin = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return origin.elapsed();
    };
    return c;
}

SystemEvents::SystemEvents(LogSink log, SystemEventLimits limits, SystemClocks clocks, QObject* parent)
    : QObject(parent), m_log(std::move(log)), m_limits(limits), m_clocks(std::move(clocks))
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
    m_lastWall = m_clocks.wallMs();
    m_lastMonotonic = m_clocks.monotonicMs();
    connect(&m_clockTimer, &QTimer::timeout, this, &SystemEvents::checkClocks);
    m_clockTimer.start(m_limits.clockCheckInterval);
    watchNetwork();
}

SystemEvents::~SystemEvents()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
#if defined(Q_OS_WIN)
    if (m_sessionWindow)
        ::WTSUnRegisterSessionNotification(reinterpret_cast<HWND>(m_sessionWindow));
#endif
}

void SystemEvents::log(const QString& line) const
{
    if (m_log)
        m_log(line);
}

void SystemEvents::watchSessionOf(quintptr nativeWindow)
{
#if defined(Q_OS_WIN)
    if (m_sessionWindow)
        ::WTSUnRegisterSessionNotification(reinterpret_cast<HWND>(m_sessionWindow));
    m_sessionWindow = 0;
    if (nativeWindow && ::WTSRegisterSessionNotification(reinterpret_cast<HWND>(nativeWindow), NOTIFY_FOR_THIS_SESSION))
        m_sessionWindow = nativeWindow;
    else if (nativeWindow)
        log(QStringLiteral("session notifications unavailable: error %1").arg(::GetLastError()));
#else
    m_sessionWindow = nativeWindow;
#endif
}

void SystemEvents::watchNetwork()
{
    // Reachability is the one feature every backend offers.
    if (!QNetworkInformation::loadDefaultBackend() && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        log(QStringLiteral("network change notifications unavailable: Qt has no network information backend here"));
        return;
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) {
        log(QStringLiteral("network change notifications unavailable: Qt has no network information backend here"));
        return;
    }
    m_networkBackend = true;
    log(QStringLiteral("network change notifications from ") + info->backendName());
    connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { emit networkChanged(); });
    connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { emit networkChanged(); });
}

bool SystemEvents::handleWindowsMessage(unsigned message, quintptr wParam)
{
    if (message == kWmPowerBroadcast) {
        if (wParam != kPbtApmResumeAutomatic && wParam != kPbtApmResumeSuspend)
            return false;
        noteResume(wParam == kPbtApmResumeAutomatic ? QStringLiteral("power broadcast: resume automatic")
                                                    : QStringLiteral("power broadcast: resume suspend"));
        return true;
    }
    if (message == kWmWtsSessionChange && wParam == kWtsSessionUnlock) {
        if (!firstOf(m_lastUnlock))
            return true;
        log(QStringLiteral("session unlocked"));
        emit sessionUnlocked();
        return true;
    }
    return false;
}

bool SystemEvents::firstOf(qint64& last)
{
    const qint64 now = m_clocks.monotonicMs();
    if (last >= 0 && now - last < m_limits.resumeCoalesce.count())
        return false;
    last = now;
    return true;
}

void SystemEvents::noteResume(const QString& why)
{
    if (!firstOf(m_lastResume))
        return; // the same resume, told to another window or in its second word
    const qint64 now = m_lastResume;
    // The jump detector starts again from here, so the same sleep is not noticed twice.
    m_lastWall = m_clocks.wallMs();
    m_lastMonotonic = now;
    log(QStringLiteral("machine resumed (") + why + u')');
    emit resumed();
}

void SystemEvents::checkClocks()
{
    const qint64 wall = m_clocks.wallMs();
    const qint64 monotonic = m_clocks.monotonicMs();
    const qint64 wallStep = wall - m_lastWall;
    const qint64 monotonicStep = monotonic - m_lastMonotonic;
    m_lastWall = wall;
    m_lastMonotonic = monotonic;
    const qint64 threshold = m_limits.clockJumpThreshold.count();
    // Apart: the wall clock jumped, or slept time counted on one clock only.
    // Late: the process was frozen (a sleep both clocks counted).
    if (std::llabs(wallStep - monotonicStep) > threshold) {
        noteResume(QStringLiteral("wall clock moved %1 ms against %2 ms").arg(wallStep).arg(monotonicStep));
    } else if (monotonicStep > m_limits.clockCheckInterval.count() + threshold) {
        noteResume(QStringLiteral("clock check came %1 ms late").arg(monotonicStep - m_limits.clockCheckInterval.count()));
    }
}

bool SystemEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
#if defined(Q_OS_WIN)
    // The event loop shows a posted message ("dispatcher") and the window
    // procedure shows it again ("generic"); the handler acts once.
    if ((eventType != "windows_generic_MSG" && eventType != "windows_dispatcher_MSG") || !message)
        return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (handleWindowsMessage(msg->message, quintptr(msg->wParam)) && msg->message == WM_POWERBROADCAST && result)
        *result = TRUE; // a power broadcast is acknowledged, and let through to Qt as well
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    Q_UNUSED(result);
#endif
    return false;
}

} // namespace lumora
