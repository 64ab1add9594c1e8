// The candidate builder: any configuration value gives candidates whose texts
// are configuration documents again.
#include "config/config_json.h"
#include "config/vpn_candidates.h"
#include "fuzz_input.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = fuzz::text(data, size);
    // The flow builds candidates only from a sing-box document; other JSON
    // still gives readable texts, rewritten only where it has the sections.
    const bool document = looksLikeSingBoxJson(input);
    looksLikeHttpUrl(input);
    for (const PreparedVpnCandidate& candidate : buildWindowsVpnCandidates(input)) {
        fuzz::require(!candidate.tag().isEmpty(), "a candidate has a tag");
        const std::optional<Json> written = parseConfigJson(candidate.configJson());
        fuzz::require(written.has_value(), "a candidate is JSON");
        if (document)
            fuzz::require(isSingBoxDocument(*written), "a candidate of a sing-box document is one");
    }
    return 0;
}
