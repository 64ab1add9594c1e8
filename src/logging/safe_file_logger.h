#pragma once
// Rotating, redacting log file writer. write() returns at once and never fails;
// lines reach the file in call order, one failed line does not stop the next.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoroTask>
#include <chrono>
#include <deque>

namespace lumora {

struct LoggerLimits {
    qint64 maxBytes = 524288;
    int maxFiles = 5;
};

class SafeFileLogger : public QObject {
    Q_OBJECT
public:
    explicit SafeFileLogger(qint64 maxBytes = 524288, int maxFiles = 5, QObject* parent = nullptr);
    // Lines still queued are written before the logger goes away.
    ~SafeFileLogger() override;

    void write(const QString& message);
    // The log folder: LOCALAPPDATA (or its fallbacks) + "\LumoraVPN\logs".
    static QString directoryPath();
    // Completes once every line written so far has been handled.
    QCoro::Task<> pending();

    qint64 maxBytes() const { return m_maxBytes; }
    int maxFiles() const { return m_maxFiles; }

    // "2026-12-15T04:06:03.123Z", or with microseconds "…03.123456Z" when not zero.
    static QString timestamp(std::chrono::system_clock::time_point when);

signals:
    void drained();

private:
    void drain();
    void writeLine(const QString& message);
    void rotate(const QString& folder, const QString& current);

    qint64 m_maxBytes;
    int m_maxFiles;
    std::deque<QString> m_queue;
    bool m_scheduled = false;
};

} // namespace lumora
