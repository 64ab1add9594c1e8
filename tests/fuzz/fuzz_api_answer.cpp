// The service's answers: the envelope (status, charset, JSON) and every record
// read from an accepted answer. The first line of the input is the status and
// the Content-Type, for example "200 application/json; charset=utf-8".
#include "api/api_answer_error.h"
#include "api/api_envelope.h"
#include "api/endpoint_answers.h"
#include "fuzz_input.h"
#include "platform/failure.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [head, body] = fuzz::splitFirstLine(fuzz::bytes(data, size));
    const qsizetype space = head.indexOf(' ');
    const int status = (space < 0 ? head : head.left(space)).toInt();
    const QByteArray contentType = space < 0 ? QByteArray() : head.mid(space + 1);
    Json answer;
    try {
        answer = decodeApiAnswer(status, contentType, body);
    } catch (const LumoraApiException& e) {
        fuzz::require(!e.message.isEmpty(), "a refused answer has a message");
        return 0;
    }
    tariffsFromAnswer(answer);
    vpnConfigValueFromAnswer(answer);
    optionalProfileFromAnswer(answer);
    try {
        requiredProfileFromAnswer(answer);
    } catch (const ApiAnswerFormatError&) {
    }
    try {
        paymentUrlFromAnswer(answer);
    } catch (const ApiAnswerFormatError&) {
    }
    return 0;
}
