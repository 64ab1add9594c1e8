// The sandbox's HTTP request parser: the same request whether its bytes arrive
// at once or in pieces (the first byte picks the piece size).
#include "fuzz_input.h"
#include "http_message.h"

using namespace lumora;
using sandbox::RequestParser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype piece = 1 + data[0] % 64;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);

    RequestParser whole;
    whole.feed(input);
    RequestParser pieces;
    for (qsizetype at = 0; at < input.size() && pieces.state() == RequestParser::State::NeedMore; at += piece)
        pieces.feed(input.mid(at, piece));

    fuzz::require(whole.state() == pieces.state(), "same outcome in pieces");
    if (whole.state() == RequestParser::State::Failed) {
        fuzz::require(whole.errorStatus() == pieces.errorStatus(), "same failure in pieces");
        fuzz::require(whole.errorStatus() >= 400 && whole.errorStatus() <= 599, "a failure is an error status");
    }
    if (whole.state() == RequestParser::State::Complete) {
        const sandbox::HttpRequest& a = whole.request();
        const sandbox::HttpRequest& b = pieces.request();
        fuzz::require(a.method == b.method && a.target == b.target && a.headers == b.headers && a.body == b.body,
                      "same request in pieces");
        a.header("Content-Type");
        a.queryItem(QStringLiteral("token"));
    }
    return 0;
}
