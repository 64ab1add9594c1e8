#pragma once
// Turns SIGINT and SIGTERM into a request to close the window, so that the
// window's own exit path stops the tunnel before the process ends.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace lumora::demo {

class SignalCloser : public QObject {
    Q_OBJECT
public:
    // `onSignal` runs on the event loop, once per signal received.
    explicit SignalCloser(std::function<void(int)> onSignal, QObject* parent = nullptr);
    ~SignalCloser() override;

private:
    void readSignal();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace lumora::demo
