#pragma once
// The fuzz input as the readers take it: bytes, UTF-8 text, or a first line
// that picks a parameter followed by the rest.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace lumora::fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline QString text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Everything before the first line feed, and everything after it.
inline std::pair<QByteArray, QByteArray> splitFirstLine(const QByteArray& input)
{
    const qsizetype end = input.indexOf('\n');
    if (end < 0)
        return {input, QByteArray()};
    return {input.left(end), input.mid(end + 1)};
}

// A broken property of a reader: the fuzzer keeps the input as a crash.
inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

} // namespace lumora::fuzz
