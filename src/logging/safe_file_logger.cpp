/*
 * Collects log messages in memory and appends them to a file later, from the event loop. write()
 * queues a message and schedules a single drain(), which passes the messages in order to
 * writeLine() and then emits the signal that pending() waits for. The file is opened anew for each
 * line, after a rotation if it has reached its size limit. The queue and the scheduled flag have
 * no lock, so calls belong on the logger's own thread.
 */
#include "logging/safe_file_logger.h"
#include "logging/safe_log_sanitizer.h"
#include "platform/app_paths.h"
#include "platform/line_cap.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <ctime>

namespace lumora {

SafeFileLogger::SafeFileLogger(qint64 maxBytes, int maxFiles, QObject* parent)
    : QObject(parent), m_maxBytes(maxBytes), m_maxFiles(maxFiles)
{
}

SafeFileLogger::~SafeFileLogger()
{
    // A drain still waiting in the event loop is dropped with the object, so the rest is written
    // directly.
    while (!m_queue.empty()) {
        writeLine(m_queue.front());
        m_queue.pop_front();
    }
}

QString SafeFileLogger::directoryPath()
{
    return joinPath(localAppDataBase(), "LumoraVPN/logs");
}

void SafeFileLogger::write(const QString& message)
{
    m_queue.push_back(message);
    // One scheduled drain serves every message queued before it runs.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &SafeFileLogger::drain, Qt::QueuedConnection);
}

QCoro::Task<> SafeFileLogger::pending()
{
    // With nothing queued no drained signal would follow, and the wait below would not end.
    if (!m_scheduled && m_queue.empty())
        co_return;
    co_await qCoro(this, &SafeFileLogger::drained);
}

void SafeFileLogger::drain()
{
    m_scheduled = false;
    while (!m_queue.empty()) {
        const QString message = std::move(m_queue.front());
        m_queue.pop_front();
        writeLine(message);
    }
    emit drained();
}

QString SafeFileLogger::timestamp(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();
    qint64 seconds = micros / 1000000;
    qint64 fraction = micros % 1000000;
    // Division truncates towards zero, so times before 1970 need a borrow: -1 microsecond gives 0
    // and -1, corrected to second -1 and fraction 999999.
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
#ifdef Q_OS_WIN
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(fraction / 1000));
    if (fraction % 1000 != 0)
        text += QString::asprintf("%03d", int(fraction % 1000));
    return text + u'Z';
}

void SafeFileLogger::writeLine(const QString& message)
{
    try {
        const QString folder = directoryPath();
        if (!QDir().mkpath(folder))
            return;
        const QString current = joinPath(folder, "lumora.log");
        const QFileInfo info(current);
        // The size is tested before the append, so a file can pass the limit by its last line.
        if (info.exists() && info.size() >= m_maxBytes)
            rotate(folder, current);
        // Redacted before the cut, so that a cut never leaves half a secret unrecognised;
        // one long line must not push the history out of the rotation.
        const QString line = timestamp(std::chrono::system_clock::now()) + u' ' +
                             capLine(SafeLogSanitizer::redact(message)) + QStringLiteral("\r\n");
        QFile file(current);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        file.write(line.toUtf8());
    } catch (...) {
        // A lost line must never stop the next one.
    }
}

// Works from the highest number down, because QFile::rename does not overwrite. With five files, 5
// is removed, 4 becomes 5, down to 1 becoming 2, and the current file becomes 1.
void SafeFileLogger::rotate(const QString& folder, const QString& current)
{
    auto numbered = [&](int n) { return joinPath(folder, QStringLiteral("lumora.%1.log").arg(n)); };
    if (QFile::exists(numbered(m_maxFiles)))
        QFile::remove(numbered(m_maxFiles));
    for (int n = m_maxFiles - 1; n >= 1; --n) {
        if (!QFile::exists(numbered(n)))
            continue;
        if (QFile::exists(numbered(n + 1)))
            QFile::remove(numbered(n + 1));
        QFile::rename(numbered(n), numbered(n + 1));
    }
    if (QFile::exists(numbered(1)))
        QFile::remove(numbered(1));
    QFile::rename(current, numbered(1));
}

} // namespace lumora
