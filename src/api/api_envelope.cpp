/*
 * Turns the raw status, content type and bytes of an HTTP answer into a JSON object or an
 * exception. Control runs in layers: the header yields a charset, the charset turns bytes into
 * text, the text is parsed as JSON, and the status and envelope are judged last. The lower layers
 * report failure as an empty optional, and only decodeApiAnswer turns that into an exception. No
 * state is kept between calls.
 */
#include "api/api_envelope.h"

#include "api/api_texts.h"
#include "platform/failure.h"
#include "platform/outside_json.h"

#include <QStringDecoder>
#include <QStringList>
#include <array>

namespace lumora {

namespace {

struct ContentType {
    QString mediaType; // lower case, e.g. "application/json"
    std::optional<QString> charset;
};

// The first charset parameter wins and other parameters are skipped: `Application/JSON;
// Charset="UTF-8"` gives "application/json" and "UTF-8". An empty header gives an empty media type
// and no charset.
ContentType parseContentType(const QByteArray& header)
{
    ContentType result;
    const QString text = QString::fromLatin1(header);
    const QStringList parts = text.split(u';');
    result.mediaType = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        const qsizetype eq = part.indexOf(u'=');
        // Covers both a part without '=' (-1) and one with nothing before it (0).
        if (eq <= 0)
            continue;
        if (part.left(eq).trimmed().compare(QLatin1String("charset"), Qt::CaseInsensitive) != 0)
            continue;
        QString value = part.mid(eq + 1).trimmed();
        // A lone quote both starts and ends the value, so the length check keeps it from counting
        // as a pair.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        result.charset = value.trimmed();
        break;
    }
    return result;
}

// Indexed by byte minus 0x80 for bytes 0x80 to 0xBF, so the order of entries must not change.
constexpr std::array<char16_t, 64> kWindows1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

bool isWindows1251Name(const QString& name)
{
    const QString n = name.toLower();
    return n == QLatin1String("windows-1251") || n == QLatin1String("cp1251") || n == QLatin1String("x-cp1251");
}

} // namespace

QString decodeWindows1251(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
        // pass the ASCII test below.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            text.append(QChar(b));
        else if (b < 0xC0)
            text.append(QChar(kWindows1251High[b - 0x80]));
        else
            text.append(QChar(char16_t(0x0410 + (b - 0xC0))));
    }
    return text;
}

std::optional<QString> decodeHttpBodyText(const QByteArray& contentType, const QByteArray& body)
{
    const ContentType type = parseContentType(contentType);
    if (!type.charset) {
        if (type.mediaType == QLatin1String("application/json")) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            QString text = utf8.decode(body);
            if (utf8.hasError())
                return std::nullopt;
            return text;
        }
        return QString::fromLatin1(body);
    }
    const QByteArray name = type.charset->toLatin1();
    QStringDecoder decoder(name.constData());
    // Qt's own converter is preferred; the built-in table serves only when Qt does not know the
    // name.
    if (!decoder.isValid()) {
        if (isWindows1251Name(*type.charset))
            return decodeWindows1251(body);
        return std::nullopt;
    }
    QString text = decoder.decode(body);
    // The decoder substitutes invalid sequences instead of stopping, so damage shows only in this
    // flag after decoding.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<Json> parseHttpJsonBody(const QByteArray& contentType, const QByteArray& body)
{
    if (body.isEmpty())
        return Json::object();
    const std::optional<QString> text = decodeHttpBodyText(contentType, body);
    if (!text)
        return std::nullopt;
    // The string view below borrows these bytes, so they need a named local that outlives the
    // parse.
    const QByteArray utf8 = text->toUtf8();
    return parseOutsideJson(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

Json decodeApiAnswer(int status, const QByteArray& contentType, const QByteArray& body)
{
    std::optional<Json> parsed = parseHttpJsonBody(contentType, body);
    if (!parsed)
        throw LumoraApiException(api_texts::invalidAnswer());
    // Valid JSON of another kind, such as `[1]`, counts as an empty object: success with no
    // members, or a refusal without a reason.
    Json answer = parsed->is_object() ? std::move(*parsed) : Json::object();

    const auto ok = answer.find("ok");
    // Only a boolean false refuses; a missing "ok", 0 or "false" as a string leaves the decision
    // to the status.
    const bool okFalse = ok != answer.end() && ok->is_boolean() && !ok->get<bool>();
    if (status >= 200 && status <= 299 && !okFalse)
        return answer;

    // Throws on every path, so the first non-blank reason ends the loop below. A 401 with an empty
    // body finds no reason and still becomes ApiUnauthorizedException, carrying the fixed text.
    const auto refuse = [status](const QString& text) {
        if (status == 401)
            throw ApiUnauthorizedException(text);
        throw LumoraApiException(text);
    };
    // An empty reason says nothing: the next source speaks, and last the fixed text.
    for (const char* key : {"error", "message"}) {
        if (const Json* reason = presentMember(answer, key)) {
            const QString text = textForm(*reason);
            if (!text.trimmed().isEmpty())
                refuse(text);
        }
    }
    refuse(api_texts::serverUnavailable());
    return answer; // not reached: refuse throws
}

} // namespace lumora
