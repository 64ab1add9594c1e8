#pragma once
// What the machine tells a running client about itself: it woke from sleep,
// the user unlocked the session, the network changed. One object emits each
// event once, however many of our windows the system told.
//   - Windows: WM_POWERBROADCAST (PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND)
//     and WM_WTSSESSION_CHANGE (WTS_SESSION_UNLOCK) through a native event
//     filter; several top-level windows receive a broadcast, and a resume
//     brings both words, so a resume within `resumeCoalesce` of the last one
//     is the same resume (an unlock likewise).
//   - everywhere: a wall-clock jump detector as backup (Modern Standby sends
//     no power broadcast): the wall clock moved unlike the monotonic clock, or
//     a tick came far too late because the process was frozen.
//   - QNetworkInformation where Qt has a backend; without one the log says so once.
// handleWindowsMessage is the one handler; on Linux tests call it directly.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

namespace lumora {

struct SystemEventLimits {
    std::chrono::milliseconds resumeCoalesce{3000};
    std::chrono::milliseconds clockCheckInterval{2000};
    // Wall and monotonic clocks may part by this much between two ticks
    // (NTP slews, a late timer) before it counts as a jump.
    std::chrono::milliseconds clockJumpThreshold{5000};
};

// The clocks the jump detector compares; a test gives its own (the simulated
// machine's wall clock adds lumora-simctl's clock-jump offset).
struct SystemClocks {
    std::function<qint64()> wallMs;      // milliseconds since the epoch
    std::function<qint64()> monotonicMs; // any origin, never goes back
    static SystemClocks real();
};

class SystemEvents : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The Windows message numbers the handler knows (the same values on every platform).
    static constexpr unsigned kWmPowerBroadcast = 0x0218;
    static constexpr unsigned kWmWtsSessionChange = 0x02B1;
    static constexpr quintptr kPbtApmResumeSuspend = 0x0007;
    static constexpr quintptr kPbtApmResumeAutomatic = 0x0012;
    static constexpr quintptr kWtsSessionUnlock = 0x0008;

    using LogSink = std::function<void(const QString&)>;

    explicit SystemEvents(LogSink log = {}, SystemEventLimits limits = {}, SystemClocks clocks = SystemClocks::real(),
                          QObject* parent = nullptr);
    ~SystemEvents() override;

    // Session changes reach only windows that asked for them (Windows); a no-op elsewhere.
    void watchSessionOf(quintptr nativeWindow);
    // The one handler of a window message; answers whether it was ours.
    bool handleWindowsMessage(unsigned message, quintptr wParam);
    // One look of the jump detector (the timer calls it every clockCheckInterval).
    void checkClocks();
    bool hasNetworkBackend() const { return m_networkBackend; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void resumed();
    void sessionUnlocked();
    void networkChanged();

private:
    void noteResume(const QString& why);
    // True for the first of a run of the same event within resumeCoalesce.
    bool firstOf(qint64& last);
    void watchNetwork();
    void log(const QString& line) const;

    LogSink m_log;
    SystemEventLimits m_limits;
    SystemClocks m_clocks;
    QTimer m_clockTimer;
    qint64 m_lastWall = 0;
    qint64 m_lastMonotonic = 0;
    qint64 m_lastResume = -1; // monotonic time of the last resume acted on
    qint64 m_lastUnlock = -1;
    bool m_networkBackend = false;
    quintptr m_sessionWindow = 0;
};

} // namespace lumora
