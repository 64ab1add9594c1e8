// Configuration preparation: candidates, the Windows rewrite, recognisers,
// node titles and stages, code migration, ordering and the domain lists.
#include "devtool.h"

#include "config/domain_lists.h"
#include "config/server_catalogue.h"
#include "config/vpn_candidates.h"
#include "config/windows_normalization.h"

namespace lumora::devtool {

namespace {

// The domain lists are std::arrays of different lengths, so the length is a template parameter
// deduced from the argument. Entries keep their order.
template <std::size_t N> Json listJson(const std::array<std::string_view, N>& list)
{
    Json array = Json::array();
    for (auto entry : list)
        array.push_back(std::string(entry));
    return array;
}

// Builds candidates that carry a tag and an empty configuration, enough for a command that takes
// tags in and gives tags back. Order and duplicates in the list are kept.
QList<PreparedVpnCandidate> candidatesOfTags(const Json& tags)
{
    if (!tags.is_array())
        throw BadArgument("argument \"tags\" must be an array of strings");
    QList<PreparedVpnCandidate> candidates;
    for (const Json& tag : tags) {
        if (!tag.is_string())
            throw BadArgument("argument \"tags\" must be an array of strings");
        candidates.append(PreparedVpnCandidate(QString::fromStdString(tag.get<std::string>()), QString()));
    }
    return candidates;
}

// A missing argument throws inside anyArg, so there is no default: the caller has to state true or
// false.
bool boolArg(const Json& args, const char* name)
{
    const Json& value = anyArg(args, name);
    if (!value.is_boolean())
        throw BadArgument(std::string("argument \"") + name + "\" must be a boolean");
    return value.get<bool>();
}

Json candidatesCommand(const Json& args)
{
    Json result = Json::array();
    // Candidates are listed in the order buildWindowsVpnCandidates returns them; if it returns
    // none, the result is an empty array and not an error.
    for (const PreparedVpnCandidate& candidate : buildWindowsVpnCandidates(stringArg(args, "text")))
        result.push_back({{"tag", toJson(candidate.tag())}, {"configJson", toJson(candidate.configJson())}});
    return result;
}

Json normalizeCommand(const Json& args)
{
    // This is a copy on purpose: the normalisation rewrites the object in place, and args is
    // const.
    Json config = anyArg(args, "config");
    if (!config.is_object())
        throw BadArgument("argument \"config\" must be an object");
    normalizeSingBoxForWindows(config, stringArg(args, "tag").toStdString());
    return Json{{"config", config}};
}

Json looksLikeJsonCommand(const Json& args)
{
    return Json{{"result", looksLikeSingBoxJson(stringArg(args, "text"))}};
}

Json looksLikeUrlCommand(const Json& args)
{
    return Json{{"result", looksLikeHttpUrl(stringArg(args, "text"))}};
}

Json nodeTitleCommand(const Json& args)
{
    return Json{{"title", toJson(nodeTitle(stringArg(args, "tag")))}};
}

Json nodeStageCommand(const Json& args)
{
    return Json{{"text", toJson(nodeConnectionStage(stringArg(args, "tag"), boolArg(args, "later")))}};
}

Json migrateCodeCommand(const Json& args)
{
    return Json{{"code", toJson(migrateServerCode(stringArg(args, "code")))}};
}

Json orderCommand(const Json& args)
{
    // lastSuccessful may be absent or null, which stands for no earlier success and arrives as a
    // null QString. The selected code is required, though it may be an empty string.
    const auto ordered = orderVpnCandidatesForConnection(candidatesOfTags(anyArg(args, "tags")),
                                                         optionalStringArg(args, "lastSuccessful"),
                                                         stringArg(args, "selected"));
    Json tags = Json::array();
    for (const PreparedVpnCandidate& candidate : ordered)
        tags.push_back(toJson(candidate.tag()));
    return Json{{"tags", tags}};
}

// The arguments are ignored, but main still insists on a JSON object, so the caller has to send at
// least {}.
Json domainListsCommand(const Json&)
{
    return Json{{"russianDirectDomains", listJson(russianDirectDomains)},
                {"russianDirectSuffixes", listJson(russianDirectSuffixes)},
                {"proxiedDomains", listJson(proxiedDomains)}};
}

} // namespace

// The registered name is what the caller types as the first command-line argument; the function
// names are internal and can change freely.
LUMORA_DEVTOOL_COMMAND("candidates", candidatesCommand);
LUMORA_DEVTOOL_COMMAND("normalize", normalizeCommand);
LUMORA_DEVTOOL_COMMAND("looks-like-json", looksLikeJsonCommand);
LUMORA_DEVTOOL_COMMAND("looks-like-url", looksLikeUrlCommand);
LUMORA_DEVTOOL_COMMAND("node-title", nodeTitleCommand);
LUMORA_DEVTOOL_COMMAND("node-stage", nodeStageCommand);
LUMORA_DEVTOOL_COMMAND("migrate-code", migrateCodeCommand);
LUMORA_DEVTOOL_COMMAND("order", orderCommand);
LUMORA_DEVTOOL_COMMAND("domain-lists", domainListsCommand);

} // namespace lumora::devtool
