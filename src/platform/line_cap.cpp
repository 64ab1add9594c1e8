#include "platform/line_cap.h"

namespace lumora {

QString lineCutTail(qint64 cutBytes)
{
    return QStringLiteral(" … (%1 bytes cut)").arg(cutBytes);
}

qsizetype utf8CutPoint(const QByteArray& utf8, qsizetype maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8.size();
    qsizetype cut = std::max<qsizetype>(maxBytes, 0);
    // Back off over continuation bytes to the start of the character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

QString capLine(const QString& line, qsizetype maxBytes)
{
    // Cheap exit: a line of at most maxBytes / 3 UTF-16 units cannot pass maxBytes.
    if (line.size() * 3 <= maxBytes)
        return line;
    const QByteArray utf8 = line.toUtf8();
    if (utf8.size() <= maxBytes)
        return line;
    const qsizetype cut = utf8CutPoint(utf8, maxBytes);
    return QString::fromUtf8(utf8.constData(), cut) + lineCutTail(utf8.size() - cut);
}

} // namespace lumora
