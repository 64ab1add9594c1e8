#pragma once
// Watches a process we did not start (a core taken over from an earlier run)
// by its id, through the system's own exit notification instead of polling:
// a pidfd with a socket notifier on Linux, a process handle with an event
// notifier on Windows. `exited()` fires once, as soon as the process ends.
#include <QObject>
#include <QString>
#include <memory>

namespace lumora {

class ProcessExitWatch : public QObject {
    Q_OBJECT
public:
    explicit ProcessExitWatch(QObject* parent = nullptr);
    ~ProcessExitWatch() override;

    // Starts watching the process; false, with errorText(), when it is gone
    // already ("process N does not exist"), has ended but is still held
    // ("process N has ended"), or cannot be opened. A watch replaces the one before it.
    bool watch(qint64 pid);
    void stop();

    bool isWatching() const;
    qint64 pid() const { return m_pid; }
    const QString& errorText() const { return m_error; }

signals:
    void exited();

private:
    struct Handle;
    void onSignalled();

    std::unique_ptr<Handle> m_handle;
    qint64 m_pid = 0;
    QString m_error;
};

} // namespace lumora
