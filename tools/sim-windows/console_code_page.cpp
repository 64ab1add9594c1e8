/*
 * Converts between UTF-16 text and the bytes of a console code page. Code page 65001 goes through
 * Qt's UTF-8 conversion; otherwise ASCII passes unchanged and the CP866 tables apply only to page
 * 866, so on 437 every non-ASCII character turns into '?' in both directions.
 */
#include "console_code_page.h"

namespace lumora::simwin {

namespace {

// CP866 letters: 0x80-0xAF are А..п, 0xE0-0xEF are р..я, 0xF0 Ё, 0xF1 ё.
int cp866Byte(char16_t c)
{
    // А-п is one unbroken run: а (U+0430) lies 0x20 past А, so it becomes 0xA0.
    if (c >= 0x0410 && c <= 0x043F)
        return 0x80 + (c - 0x0410);
    if (c >= 0x0440 && c <= 0x044F)
        return 0xE0 + (c - 0x0440);
    if (c == 0x0401)
        return 0xF0;
    if (c == 0x0451)
        return 0xF1;
    return -1;
}

char16_t cp866Char(unsigned char b)
{
    if (b >= 0x80 && b <= 0xAF)
        return char16_t(0x0410 + (b - 0x80));
    if (b >= 0xE0 && b <= 0xEF)
        return char16_t(0x0440 + (b - 0xE0));
    if (b == 0xF0)
        return 0x0401;
    if (b == 0xF1)
        return 0x0451;
    return u'?';
}

} // namespace

QByteArray encodeConsoleText(const QString& text, int codePage)
{
    if (codePage == 65001)
        return text.toUtf8();
    QByteArray out;
    out.reserve(text.size());
    // Works on UTF-16 units, so a character outside the BMP yields two '?'.
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x80)
            out.append(char(c));
        else if (const int b = codePage == 866 ? cp866Byte(c) : -1; b >= 0)
            out.append(char(b));
        else
            out.append('?');
    }
    return out;
}

QString decodeConsoleText(const QByteArray& bytes, int codePage)
{
    if (codePage == 65001)
        return QString::fromUtf8(bytes);
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out.append(b < 0x80 ? QChar(b) : QChar(codePage == 866 ? cp866Char(b) : u'?'));
    }
    return out;
}

} // namespace lumora::simwin
