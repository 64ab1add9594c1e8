#pragma once
// One running copy per user. The first start holds a lock file and listens on a
// local server (a named pipe on Windows, a socket file elsewhere); a later start
// asks that copy to show its window and leaves before touching anything else.
// The lock, not the server, decides: a copy that crashed leaves a lock whose
// process is gone, which the next start takes over.
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QLocalServer;
class QLockFile;

namespace lumora {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key`: the user's name for the copy (userKey() in the product).
    explicit SingleInstance(QString key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one copy (also when the lock cannot be
    // used at all: better a second copy than none). False when another copy
    // runs; it has then been asked to show itself, within `notifyLimit`.
    bool claim(std::chrono::milliseconds notifyLimit = std::chrono::milliseconds(3000));

    // The key of the current user: the same for every start by this user, and
    // different for another user (named pipes are machine-wide on Windows).
    static QString userKey();
    const QString& key() const { return m_key; }
    // The lock file's path for a key (in the user's temporary folder).
    static QString lockPath(const QString& key);

signals:
    // Another start asked this copy to show itself.
    void activationRequested();

private:
    void listen();
    static bool notifyRunning(const QString& key, std::chrono::milliseconds limit);

    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace lumora
