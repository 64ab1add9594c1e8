#include "process_exit_watch.h"

#if defined(Q_OS_WIN)
#include <QWinEventNotifier>
#include <windows.h>
#elif defined(Q_OS_LINUX)
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace lumora {

namespace {

// A notifier may be the one whose signal is being handled: switched off now,
// deleted once control is back in the event loop.
template <typename Notifier> void retire(Notifier* notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->deleteLater();
}

} // namespace

#if defined(Q_OS_WIN)

struct ProcessExitWatch::Handle {
    HANDLE process = nullptr;
    QWinEventNotifier* notifier = nullptr; // a child of the watch
    ~Handle()
    {
        retire(notifier);
        if (process)
            ::CloseHandle(process);
    }
};

namespace {

QString openFailure(qint64 pid, DWORD code)
{
    if (code == ERROR_INVALID_PARAMETER)
        return QStringLiteral("process %1 does not exist").arg(pid);
    if (code == ERROR_ACCESS_DENIED)
        return QStringLiteral("process %1 cannot be opened: access denied").arg(pid);
    return QStringLiteral("process %1 cannot be opened: error %2").arg(pid).arg(code);
}

} // namespace

bool ProcessExitWatch::watch(qint64 pid)
{
    stop();
    m_pid = pid;
    m_error.clear();
    if (pid <= 0 || pid > qint64(MAXDWORD)) {
        m_error = QStringLiteral("process %1 does not exist").arg(pid);
        return false;
    }
    // SYNCHRONIZE is all a wait needs, so this works for processes we may not end.
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process) {
        m_error = openFailure(pid, ::GetLastError());
        return false;
    }
    // An ended process lives on while anyone holds a handle to it.
    if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        ::CloseHandle(process);
        m_error = QStringLiteral("process %1 has ended").arg(pid);
        return false;
    }
    auto handle = std::make_unique<Handle>();
    handle->process = process;
    handle->notifier = new QWinEventNotifier(process, this);
    connect(handle->notifier, &QWinEventNotifier::activated, this, &ProcessExitWatch::onSignalled);
    m_handle = std::move(handle);
    return true;
}

#elif defined(Q_OS_LINUX)

struct ProcessExitWatch::Handle {
    int fd = -1;
    QSocketNotifier* notifier = nullptr; // a child of the watch
    ~Handle()
    {
        retire(notifier);
        if (fd >= 0)
            ::close(fd);
    }
};

bool ProcessExitWatch::watch(qint64 pid)
{
    stop();
    m_pid = pid;
    m_error.clear();
    if (pid <= 0 || pid > qint64(INT32_MAX)) {
        m_error = QStringLiteral("process %1 does not exist").arg(pid);
        return false;
    }
    // A pidfd becomes readable when its process ends (Linux 5.3 and later).
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0u));
    if (fd < 0) {
        const int code = errno;
        m_error = code == ESRCH ? QStringLiteral("process %1 does not exist").arg(pid)
                                : QStringLiteral("process %1 cannot be watched: %2").arg(pid).arg(QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    // An ended process lives on as a zombie until its parent reaps it.
    pollfd ready = {fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) {
        ::close(fd);
        m_error = QStringLiteral("process %1 has ended").arg(pid);
        return false;
    }
    auto handle = std::make_unique<Handle>();
    handle->fd = fd;
    handle->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(handle->notifier, &QSocketNotifier::activated, this, &ProcessExitWatch::onSignalled);
    m_handle = std::move(handle);
    return true;
}

#else

struct ProcessExitWatch::Handle {};

bool ProcessExitWatch::watch(qint64 pid)
{
    stop();
    m_pid = pid;
    m_error = QStringLiteral("process %1 cannot be watched on this system").arg(pid);
    return false;
}

#endif

ProcessExitWatch::ProcessExitWatch(QObject* parent) : QObject(parent) {}

ProcessExitWatch::~ProcessExitWatch() = default;

void ProcessExitWatch::stop() { m_handle.reset(); }

bool ProcessExitWatch::isWatching() const { return m_handle != nullptr; }

void ProcessExitWatch::onSignalled()
{
    // Once: the handle stays signalled, and a notifier left on would fire again.
    if (!m_handle)
        return;
    m_handle.reset();
    emit exited();
}

} // namespace lumora
