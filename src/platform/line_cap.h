#pragma once
// One line of output or log is at most kMaxLineBytes of UTF-8; the rest is
// replaced by a tail that says how much was cut, so that one runaway line can
// neither fill the log's rotation nor the memory that collects it.
#include <QByteArray>
#include <QString>

namespace lumora {

inline constexpr qsizetype kMaxLineBytes = 8192;

// " … (N bytes cut)"
QString lineCutTail(qint64 cutBytes);

// The longest start of `utf8` within maxBytes that ends on a character boundary.
qsizetype utf8CutPoint(const QByteArray& utf8, qsizetype maxBytes);

// The line unchanged when its UTF-8 fits in maxBytes, else its start within
// maxBytes followed by lineCutTail of the bytes left out.
QString capLine(const QString& line, qsizetype maxBytes = kMaxLineBytes);

} // namespace lumora
