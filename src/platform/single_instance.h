#pragma once
// One running copy per user. The first start holds a lock file and listens on a
// local server (a named pipe on Windows, a socket file elsewhere); a later start
// asks that copy to show its window and leaves before touching anything else.
// The lock decides who runs, the server whether its owner is alive: a killed
// copy leaves a lock behind, and the process id written in it may by then name
// another process (Wine hands ids out again at once), so a lock whose owner
// does not accept a connection within a short bound is stale and is taken over.
// The same server takes the request to exit that `lumora-vpn --exit` sends.
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QLocalServer;
class QLockFile;

namespace lumora {

struct SingleInstanceLimits {
    using ms = std::chrono::milliseconds;
    // The lock's owner must accept a connection within this, or its lock is stale.
    // A live copy accepts at once, even while its window is busy: the system does it.
    ms ownerAnswer{1500};
    // A connected copy must answer a request (show, exit) within this.
    ms request{3000};
    // Another start's take-over of a stale lock must end within this.
    ms takeover{5000};
    // `--exit` waits this long for the running copy to end: its silent VPN stop
    // (HomeLimits::exitStopLimit, 15 s) and the rest of its shutdown.
    ms exitWait{30000};
};

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key`: the user's name for the copy (userKey() in the product).
    explicit SingleInstance(QString key, SingleInstanceLimits limits = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one copy (also when the lock cannot be
    // used at all: better a second copy than none). False when another copy
    // runs; it has then been asked to show itself.
    bool claim();
    // What claim() did that the log should say ("" when the lock was free, or
    // when this start deferred): a stale lock taken over, an unusable lock.
    const QString& claimNote() const { return m_claimNote; }
    // The line a start that deferred to a running copy leaves on its error output.
    const QString& deferNote() const { return m_deferNote; }

    // How `--exit` ended.
    enum class ExitResult {
        NoneRunning, // no copy answered: nothing to stop
        Ended,       // the running copy took the request and has ended
        StillRunning, // it took the request but did not end within the bound
        NoAnswer,    // it accepted the connection but did not take the request
    };
    // Asks the user's running copy to exit the normal way and waits for it to end.
    static ExitResult requestExit(const QString& key, SingleInstanceLimits limits = {});
    // The process exit code for a result: 0 when nothing runs any more.
    static int exitCode(ExitResult result);

    // The key of the current user: the same for every start by this user, and
    // different for another user (named pipes are machine-wide on Windows).
    static QString userKey();
    const QString& key() const { return m_key; }
    // The lock file's path for a key (in the user's temporary folder).
    static QString lockPath(const QString& key);

signals:
    // Another start asked this copy to show itself.
    void activationRequested();
    // `--exit` asked this copy to exit the normal way (the answer is already sent).
    void exitRequested();

private:
    void listen();
    bool tryTakeOver();
    bool deferToOwner();

    QString m_key;
    SingleInstanceLimits m_limits;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QString m_claimNote;
    QString m_deferNote;
};

} // namespace lumora
