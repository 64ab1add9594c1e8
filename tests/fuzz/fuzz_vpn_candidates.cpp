// The candidate builder: any configuration value gives candidates whose texts
// are configuration documents again.
#include "config/config_json.h"
#include "config/vpn_candidates.h"
#include "fuzz_input.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = fuzz::text(data, size);
    looksLikeSingBoxJson(input);
    looksLikeHttpUrl(input);
    for (const PreparedVpnCandidate& candidate : buildWindowsVpnCandidates(input)) {
        fuzz::require(!candidate.tag().isEmpty(), "a candidate has a tag");
        const std::optional<Json> document = parseConfigJson(candidate.configJson());
        fuzz::require(document && isSingBoxDocument(*document), "a candidate is a sing-box document");
    }
    return 0;
}
