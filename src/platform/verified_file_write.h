#pragma once
// Replaces a file only with content that is proven on disk. Qt 6.4's QSaveFile
// commits even when its buffered data could not be written (a full disk), so a
// good file could become an empty one; here the new content goes to a file of
// its own, is flushed, synced and read back, and only then renamed over the old
// file. On any failure the old file stays as it was.
#include <QByteArray>
#include <QString>
#include <optional>

namespace lumora {

struct FileWriteFailure {
    bool diskFull = false; // the disk had no room left for the content
    QString detail;        // English, with the path, for the log
};

enum class FileReaders {
    Default,   // as the folder gives it
    OwnerOnly, // created readable and writable by its owner alone (0600); on Windows
               // created with an access list of its own, not the folder's: full control
               // for the user, SYSTEM and the administrators, nobody else (read back
               // and checked before the file takes its place)
};

std::optional<FileWriteFailure> writeFileVerified(const QString& path, const QByteArray& content,
                                                  FileReaders readers = FileReaders::Default);

// Whether the disk holding this folder lacks room for `needed` more bytes.
bool diskLacksRoom(const QString& folder, qint64 needed);

} // namespace lumora
