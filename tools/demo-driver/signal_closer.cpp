/*
 * Carries SIGINT and SIGTERM from the signal handler to the event loop through a socket pair: the
 * handler writes the signal number as one byte, and a notifier on the other end has readSignal()
 * pass it to the callback. The pair is file-level because a plain handler receives no object
 * pointer, so one SignalCloser at a time is assumed.
 */
#include "signal_closer.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lumora::demo {

#ifdef Q_OS_UNIX
namespace {
int signalPipe[2] = {-1, -1};

void forwardSignal(int sig)
{
    // Only async-signal-safe work here; the event loop does the rest.
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] const auto n = ::write(signalPipe[0], &byte, 1);
}
} // namespace
#endif

SignalCloser::SignalCloser(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
#ifdef Q_OS_UNIX
    // Without the pair no handler is installed, and both signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalCloser::readSignal);
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
#endif
}

SignalCloser::~SignalCloser()
{
#ifdef Q_OS_UNIX
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
#endif
}

void SignalCloser::readSignal()
{
#ifdef Q_OS_UNIX
    char byte = 0;
    if (::read(signalPipe[1], &byte, 1) == 1 && onSignal_)
        onSignal_(static_cast<unsigned char>(byte));
#endif
}

} // namespace lumora::demo
