#pragma once
// The console code pages a Windows tool writes its output in: 437 (English
// Windows) and 866 (Russian Windows). Characters a page lacks become '?', as
// Windows writes them.
#include <QByteArray>
#include <QString>

namespace lumora::simwin {

QByteArray encodeConsoleText(const QString& text, int codePage);
QString decodeConsoleText(const QByteArray& bytes, int codePage);

} // namespace lumora::simwin
