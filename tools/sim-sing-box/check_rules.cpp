/*
 * Predicts what sing-box would say about a configuration, without building any service. Comments
 * are stripped, GoScanner looks for a syntax error, NodeBuilder turns the text into a tree of
 * Nodes, Decode walks that tree against the schema made once by Types, and Build then replays
 * creation and, for a run, start. One Session accompanies decoding and building: it gathers the
 * log lines and reports a deprecated feature once. Ordinary errors come back as optional values,
 * while FatalExit and GoPanic are thrown and end the pass from any depth. The first problem met
 * decides the outcome, so the order of the steps and of the checks inside them is part of the
 * result.
 */
#include "check_rules.h"

#include <QHostAddress>
#include <algorithm>
#include <cctype>
#include <variant>
#include <QRegularExpression>
#include <QSet>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Where each rule comes from (paths at sing-box v1.13.2 unless marked sing:,
// which is github.com/sagernet/sing v0.8.2):
//
// | rule | source |
// |---|---|
// | top level decoded with unknown fields refused; `#`, `//` and `/* */` comments allowed; text after the document ignored | option/options.go (Options.UnmarshalJSONContext), sing: common/json/unmarshal.go, comment.go |
// | syntax errors in Go's scanner's words, with "row R, column C" | encoding/json (scanner.go, stream.go), sing: common/json/unmarshal.go |
// | errors carry the path of the value ("outbounds[0].tls.foo: ...") | sing: common/json/internal/contextjson/decode_context.go |
// | a key matches a field exactly or without letter case | sing: common/json/internal/contextjson/decode.go (object) |
// | `443.0` for an integer field: refused where the value is decoded as written | sing: .../contextjson/decode.go (literalStore) |
// | typed objects decode "type"/"tag" leniently, then the rest strictly from a re-encoded copy: numbers pass through float64 (443.0 becomes 443 and is accepted), empty objects and arrays are dropped, keys are removed only when spelled exactly | option/outbound.go, option/inbound.go, option/dns.go; sing: common/json/badjson/merge_objects.go, object.go, array.go |
// | route and DNS rules, rule actions, rule sets, V2Ray transports: the same two steps | option/rule.go, option/rule_dns.go, option/rule_action.go, option/rule_set.go, option/v2ray_transport.go |
// | a field that takes one value or a list tries both strictly and reports both | sing: common/json/badoption/listable.go, sing: common/exceptions/multi.go |
// | domain_resolver: a string, or an object decoded leniently; "empty domain_resolver.server" | option/outbound.go (DomainResolveOptions) |
// | duplicate inbound tags; duplicate outbound/endpoint tags (decode stage) | option/options.go (checkOptions) |
// | "dns outbound is deprecated in sing-box 1.11.0 and removed in sing-box 1.13.0, use rule actions instead" (1.13.0 accepted it with ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS) | option/outbound.go; v1.13.0: experimental/deprecated/constants.go |
// | "unknown outbound type: X", "unknown inbound type: X", "unknown transport type: X" | option/outbound.go, option/inbound.go, option/dns.go |
// | direct outbound: override_address/override_port removed; `detour` refused | option/direct.go, protocol/direct/outbound.go |
// | legacy DNS server form ("address"): deprecated note legacy-dns-transport, then upgraded to a typed server ("unsupported DNS server scheme", "unknown rcode", "invalid server address") | option/dns.go (DNSServerOptions.UnmarshalJSONContext, Upgrade) |
// | dns.fakeip: deprecated note legacy-dns-fakeip-options | option/dns.go (DNSOptions.UnmarshalJSONContext) |
// | deprecated notes: all five are scheduled for 1.14.0, so in 1.13 each is fatal unless its ENABLE_DEPRECATED_* variable parses as true (strconv.ParseBool), then a warning | experimental/deprecated/constants.go, stderr.go |
// |   ENABLE_DEPRECATED_LEGACY_DNS_SERVERS: a DNS server without "type" (the "address" form) | option/dns.go |
// |   ENABLE_DEPRECATED_LEGACY_DNS_FAKEIP_OPTIONS: dns.fakeip with "enabled" | option/dns.go |
// |   ENABLE_DEPRECATED_OUTBOUND_DNS_RULE_ITEM: the `outbound` item of a DNS rule | route/rule/rule_item_outbound.go |
// |   ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER: a dialer to a domain (a direct outbound always) with no domain_resolver, no route.default_domain_resolver and two or more DNS servers | common/dialer/dialer.go |
// |   ENABLE_DEPRECATED_LEGACY_DOMAIN_STRATEGY_OPTIONS: dial-field domain_strategy where the dialer resolves (the client does not set this one) | common/dialer/dialer.go |
// | 1.13.0 differs: the dns outbound was a note (ENABLE_DEPRECATED_SPECIAL_OUTBOUNDS, scheduled 1.13.0, so fatal without it), and notes scheduled before 1.13 (TUN address fields, TUN gso) panicked with "invalid deprecated note"; this stand-in is 1.13.2 | v1.13.0: experimental/deprecated/constants.go, protocol/tun/inbound.go |
// | route rule: geosite/geoip/source_geoip removed in 1.12.0; ip_version; rule_set_ipcidr_match_source | route/rule/rule_default.go, route/router.go (Initialize) |
// | DNS rule: a route action needs "server"; the same removed items; the `outbound` item: deprecated note outbound-dns-rule-item | route/rule/rule_dns.go, route/rule/rule_item_outbound.go, dns/router.go |
// | logical rules: "missing conditions", "unknown logical mode" | route/rule/rule_default.go, route/rule/rule_dns.go |
// | duplicate rule-set tags; rule set "missing tag", "missing format" | route/router.go, option/rule_set.go |
// | TUN inet4/inet6 address and route-address fields, gso: refused (1.13.0 panicked: "invalid deprecated note") | protocol/tun/inbound.go; v1.13.0: protocol/tun/inbound.go |
// | dial fields: domain_resolver must name a DNS server; a domain server without a resolver, with two or more DNS servers: note missing-domain-resolver; domain_strategy: note legacy-domain-strategy-options | common/dialer/dialer.go, dns/transport_dialer.go |
// | legacy remote DNS server without detour: "missing address resolver for server", "address resolver not found" | dns/transport_dialer.go |
// | TLS: server name or insecure; legacy ECH fields removed in 1.13, ECH not with Reality | common/tls/std_client.go, common/tls/ech.go |
// | uTLS: known fingerprint; Reality: uTLS required, public_key 32 bytes of base64url, short_id hex (more than 8 bytes makes Go panic) | common/tls/utls_client.go, common/tls/reality_client.go |
// | wireguard outbound and shadowsocksr removed | include/registry.go |
// | clash_api store_mode/store_selected/store_fakeip/cache_file/cache_id: refused at creation | experimental/clashapi/server.go |
// | v2ray_api is not in the release build | experimental/v2rayapi.go |
// | build order: route rules, rule sets, DNS servers, DNS rules, inbounds, outbounds, clash API | box.go (New) |
// | a DNS server without a tag: "invalid argument" | dns/transport_manager.go (Create) |
// | at start (run only): selector/urltest members and default, route.final, dns.final, rule-set references, a typed DNS server whose detour is an empty direct outbound | adapter/outbound/manager.go, protocol/group/selector.go, dns/transport_manager.go, route/rule/rule_item_rule_set.go, common/dialer/detour.go |
// | `check` prints box.New's error as is, `run` after "create service: " or "start service: " | cmd/sing-box/cmd_check.go, cmd_run.go |

namespace lumora::simcore {

namespace {

// ---------------------------------------------------------------- the document

// A JSON value as written: numbers keep their text, objects every member in
// order (duplicates included), as Go's decoder sees them.
struct Node {
    // A default-made Node is a JSON null. NodeBuilder::null() and Build::empty() rely on that, and
    // the lookup helpers below treat such a node as having no members.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    // Meaningful for Bool alone; the other kinds leave it false.
    bool flag = false;
    std::string text; // number as written, or the string's value
    std::vector<Node> items;
    // A vector rather than a map, so that order and repeated keys survive parsing. Which of two
    // equal keys counts is decided later: member() takes the last one, reencoded() merges them,
    // and Decode looks at both.
    std::vector<std::pair<std::string, Node>> members;
};

// Receives parser events instead of letting nlohmann build its own value, because that value would
// lose repeated keys and the spelling of numbers. A stack holds the containers still open;
// whatever arrives is put into the innermost one, or becomes the root when none is open.
class NodeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    Node root;

    bool null() override { return put(Node{}); }
    bool boolean(bool val) override
    {
        Node n;
        n.kind = Node::Bool;
        n.flag = val;
        return put(std::move(n));
    }
    // An integer literal arrives already converted, and its decimal digits are written back as
    // text. One too large for 64 bits is handed to number_float() by the parser instead, together
    // with its digits, so it is not cut short here.
    bool number_integer(number_integer_t val) override { return number(std::to_string(val)); }
    bool number_unsigned(number_unsigned_t val) override { return number(std::to_string(val)); }
    // The source text is kept and the converted value ignored: `443.0` must stay "443.0", because
    // Decode::integer() refuses a number by its dot or exponent.
    bool number_float(number_float_t, const string_t& s) override { return number(s); }
    bool string(string_t& val) override
    {
        Node n;
        n.kind = Node::String;
        n.text = val;
        return put(std::move(n));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override
    {
        Node n;
        n.kind = Node::Object;
        return open(std::move(n));
    }
    // Held until the member's value arrives. A nested object may overwrite it freely, since
    // place() has already stored the outer member under its own key when the nested object was
    // opened.
    bool key(string_t& val) override
    {
        m_key = val;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        Node n;
        n.kind = Node::Array;
        return open(std::move(n));
    }
    bool end_array() override { return close(); }
    // Syntax is checked before, by GoScanner, in Go's words.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Pointers into the parents' vectors. They stay valid because a container gets no further
    // element while one of its children is open, so the vector holding an open child is never
    // reallocated. Adding siblings before close() would leave dangling pointers here.
    std::vector<Node*> m_stack;
    std::string m_key;

    bool number(const std::string& s)
    {
        Node n;
        n.kind = Node::Number;
        n.text = s;
        return put(std::move(n));
    }
    // Moves the node to its final position and returns that address. open() needs the stored node
    // rather than its own local one, as later children are appended through the pointer.
    Node* place(Node&& n)
    {
        if (m_stack.empty()) {
            root = std::move(n);
            return &root;
        }
        Node* top = m_stack.back();
        if (top->kind == Node::Array) {
            top->items.push_back(std::move(n));
            return &top->items.back();
        }
        top->members.emplace_back(m_key, std::move(n));
        return &top->members.back().second;
    }
    bool put(Node&& n)
    {
        place(std::move(n));
        return true;
    }
    bool open(Node&& n)
    {
        m_stack.push_back(place(std::move(n)));
        return true;
    }
    // Pops without a check: the parser sends an end event just for a container it has started, so
    // the stack cannot be empty here.
    bool close()
    {
        m_stack.pop_back();
        return true;
    }
};

// Node texts are UTF-8, since evaluate() converts the input before parsing, so the conversion
// loses nothing.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Go's %q for the texts that appear here.
QString goQuote(const QString& s)
{
    // A quote or backslash inside the text gets a backslash in front, so the key `a"b` is shown as
    // `"a\"b"` in an error.
    QString out = "\"";
    for (QChar c : s) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + "\"";
}

// Compares byte by byte without regard to letter case; lengths must agree first, which also keeps
// the index within both strings. The casts are needed because std::tolower has undefined behaviour
// for negative char values, which bytes of non-ASCII text can be.
bool foldEquals(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

// The value Go's decoder leaves in a field: the last member whose key matches.
const Node* member(const Node& obj, const char* name)
{
    // The loop does not stop at a match, so with {"tag": "a", "TAG": "b"} the result is "b". Null
    // comes back for a missing key and for a node that is not an object. The pointer leads into
    // obj and lives no longer than it.
    const Node* found = nullptr;
    if (obj.kind == Node::Object)
        for (const auto& [k, v] : obj.members)
            if (k == name || foldEquals(k, name))
                found = &v;
    return found;
}

// An empty result can mean a missing key, null, another type or a real empty string. Callers use
// it where these lead to the same answer; those that must tell them apart call member() instead.
QString str(const Node& obj, const char* name)
{
    const Node* v = member(obj, name);
    return v && v->kind == Node::String ? q(v->text) : QString();
}

// False unless the member is a literal true, so a missing key and a value of another type both
// read as switched off.
bool flag(const Node& obj, const char* name)
{
    const Node* v = member(obj, name);
    return v && v->kind == Node::Bool && v->flag;
}

// A listable field's values (one string or a list).
QStringList strings(const Node& obj, const char* name)
{
    // Entries that are not strings are left out, and a value that is neither a string nor a list
    // gives an empty result. Callers mostly ask whether the list is empty, that is, whether the
    // option was used at all.
    QStringList out;
    const Node* v = member(obj, name);
    if (!v)
        return out;
    if (v->kind == Node::String)
        out << q(v->text);
    else if (v->kind == Node::Array)
        for (const Node& item : v->items)
            if (item.kind == Node::String)
                out << q(item.text);
    return out;
}

// Tells whether a value differs from Go's zero value, not whether the key was written. `[]`, `""`,
// `false`, `null` and a number such as `0` or `0.0` count as absent, while `443` counts as present
// because it holds a digit other than zero. An object counts as present even when it has no
// members.
bool present(const Node& obj, const char* name)
{
    const Node* v = member(obj, name);
    if (!v || v->kind == Node::Null)
        return false;
    if (v->kind == Node::Array)
        return !v->items.empty();
    if (v->kind == Node::String)
        return !v->text.empty();
    if (v->kind == Node::Bool)
        return v->flag;
    if (v->kind == Node::Number)
        return v->text.find_first_not_of("0.-+eE") != std::string::npos;
    return true;
}

// Go's float64 encoding (encoding/json floatEncoder): shortest digits, 'e'
// below 1e-6 and from 1e21.
std::string goFloat(double f)
{
    // Ample for both notations: fixed form is used below 1e21, so it has at most 21 digits before
    // the point, and the shortest form that reads back to the same double needs no more than 17
    // significant digits.
    char buf[64];
    const double a = std::fabs(f);
    // Zero is excluded explicitly, since it lies below 1e-6 and would otherwise be written with an
    // exponent.
    const bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
    // Without a precision argument std::to_chars gives the shortest text that reads back to the
    // same double. So 443.0 becomes "443", which is how a number with a needless fraction turns
    // into an acceptable integer.
    auto r = std::to_chars(buf, buf + sizeof buf, f, exp ? std::chars_format::scientific : std::chars_format::fixed);
    std::string s(buf, r.ptr);
    const std::size_t n = s.size();
    // std::to_chars writes at least two exponent digits, Go drops the leading zero of a negative
    // one. For "1e-07" the text has five characters, the one at n - 2 is the '0', and erasing it
    // gives "1e-7".
    if (exp && n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0')
        s.erase(n - 2, 1);
    return s;
}

// True for a container with nothing in it, or with nothing but such containers: {"a": {"b": []}}
// is empty as a whole. Scalars are never empty here, not even null, false or an empty string, so
// this differs from present().
bool isEmptyValue(const Node& n)
{
    if (n.kind == Node::Object) {
        for (const auto& m : n.members)
            if (!isEmptyValue(m.second))
                return false;
        return true;
    }
    if (n.kind == Node::Array) {
        for (const Node& item : n.items)
            if (!isEmptyValue(item))
                return false;
        return true;
    }
    return false;
}

// What badjson's JSONObject round trip makes of a value: numbers through
// float64, one member per key (the last value, at the first key's place), and
// members whose value is an empty object or array dropped.
Node reencoded(const Node& n)
{
    // Works on a copy, so the tree still holds the values as written for the checks that Build
    // makes later. Kind, flag and text are taken over first and then replaced where the round trip
    // changes them.
    Node out;
    out.kind = n.kind;
    out.flag = n.flag;
    out.text = n.text;
    if (n.kind == Node::Number) {
        const double f = std::strtod(n.text.c_str(), nullptr);
        // A number beyond the range of a double has no finite form to print, so its original text
        // stays.
        if (std::isfinite(f))
            out.text = goFloat(f);
    } else if (n.kind == Node::Array) {
        for (const Node& item : n.items)
            out.items.push_back(reencoded(item));
    } else if (n.kind == Node::Object) {
        // {"a": 1, "b": 2, "a": 3} becomes {"a": 3, "b": 2}. Keys are compared exactly, so "tag"
        // and "Tag" remain two members.
        std::vector<std::pair<std::string, Node>> merged;
        for (const auto& [k, v] : n.members) {
            auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& m) { return m.first == k; });
            if (it != merged.end())
                it->second = v;
            else
                merged.emplace_back(k, v);
        }
        // Emptiness is tested on members alone; an empty element inside a list that also holds
        // other values keeps its place, so list positions do not shift. {"tls": {}, "server_port":
        // 443.0} comes out as {"server_port": 443}.
        for (auto& [k, v] : merged)
            if (!isEmptyValue(v))
                out.members.emplace_back(k, reencoded(v));
    }
    return out;
}

// badjson.UnmarshallExcluded: the members left once the parent's keys (as
// spelled) are taken out, re-encoded.
Node excluded(const Node& obj, std::initializer_list<const char*> parentKeys)
{
    // The comparison is exact although reading is not. For {"Type": "vless"} the lenient first
    // step finds the type regardless of case, but "Type" stays in the copy and the strict second
    // step reports it as an unknown field. A null node has no members and gives an empty object.
    Node copy;
    copy.kind = Node::Object;
    for (const auto& m : obj.members) {
        bool parent = false;
        for (const char* k : parentKeys)
            parent = parent || m.first == k;
        if (!parent)
            copy.members.push_back(m);
    }
    return reencoded(copy);
}

// The same step for a key list known at run time: ruleOf() takes it from the fields of a Type, so
// a field added to a rule's items is also removed before the action is decoded.
Node excludedKeys(const Node& obj, const std::vector<std::string>& parentKeys)
{
    Node copy;
    copy.kind = Node::Object;
    for (const auto& m : obj.members)
        if (std::find(parentKeys.begin(), parentKeys.end(), m.first) == parentKeys.end())
            copy.members.push_back(m);
    return reencoded(copy);
}

// ---------------------------------------------------------------- errors and notes

// A Go error's text; `context` marks sing's contextError, which the next
// outer path joins with "." instead of ": ".
struct GoError {
    // Already in its final wording; outer decoders put a path in front but leave the rest alone.
    QString text;
    bool context = false;
};
using Result = std::optional<GoError>;

// Makes a plain error, one that carries no path yet. A Result without a value means success, so
// `if (Result r = ...)` is the failing branch throughout, and `if (!lenient(...))` is the accepted
// one.
Result fail(const QString& text) { return GoError{text, false}; }

// Thrown by Session::report() from inside decoding or building and caught in evaluate().
// Decode::run() catches Abort alone, so this passes through nested decoders untouched.
struct FatalExit {
    QString text;
};

// A Go runtime panic: the process prints it and ends with exit status 2.
struct GoPanic {
    // Printed as the outcome of the Panic stage; tlsClient() is where it is thrown.
    QString text;
};

// One deprecated feature. envName serves twice: behind "ENABLE_DEPRECATED_" it names the variable
// that permits the feature, and Session uses it as the key that stops a second report, so two
// notes must not share it.
struct Note {
    const char* description;
    const char* deprecatedVersion;
    const char* scheduledVersion;
    const char* envName;
    const char* link;
};

// experimental/deprecated/constants.go
const Note legacyDnsServers{"legacy DNS servers", "1.12.0", "1.14.0", "LEGACY_DNS_SERVERS",
                            "https://sing-box.sagernet.org/migration/#migrate-to-new-dns-server-formats"};
const Note legacyDnsFakeip{"legacy DNS fakeip options", "1.12.0", "1.14.0", "LEGACY_DNS_FAKEIP_OPTIONS",
                           "https://sing-box.sagernet.org/migration/#migrate-to-new-dns-server-formats"};
const Note outboundDnsRuleItem{"outbound DNS rule item", "1.12.0", "1.14.0", "OUTBOUND_DNS_RULE_ITEM",
                               "https://sing-box.sagernet.org/migration/#migrate-outbound-dns-rule-items-to-domain-resolver"};
const Note missingDomainResolver{"missing `route.default_domain_resolver` or `domain_resolver` in dial fields", "1.12.0",
                                 "1.14.0", "MISSING_DOMAIN_RESOLVER",
                                 "https://sing-box.sagernet.org/migration/#migrate-outbound-dns-rule-items-to-domain-resolver"};
const Note legacyDomainStrategy{"legacy domain strategy options", "1.12.0", "1.14.0", "LEGACY_DOMAIN_STRATEGY_OPTIONS",
                                "https://sing-box.sagernet.org/migration/#migrate-domain-strategy-options"};

// Go's strconv.ParseBool.
bool parsesTrue(const QString& v)
{
    // An exact list: "yes", "on" or "tRUE" are not in it and leave a switch off. An unset variable
    // that reads as an empty string is off for the same reason.
    static const QStringList yes = {"1", "t", "T", "TRUE", "true", "True"};
    return yes.contains(v);
}

// The stderr deprecation manager of the sing-box command (experimental/deprecated/stderr.go).
class Session {
public:
    // The environment is copied, so the caller's object need not outlive the session.
    explicit Session(const CheckEnvironment& env) : m_env(env) {}
    // Kept in the order of reporting. evaluate() copies it into the outcome even after a
    // FatalExit, so warnings given before the fatal one are still shown.
    QStringList lines;

    // Either adds a warning and returns, or throws, so callers need no result to check. What
    // follows a call runs only when the feature is permitted or was reported before.
    void report(const Note& note)
    {
        if (m_reported.contains(note.envName))
            return;
        // Remembered by the feature, not by the place that uses it: ten legacy DNS servers produce
        // a single warning.
        m_reported.insert(note.envName);
        const QString message = QStringLiteral("%1 is deprecated in sing-box %2 and will be removed in sing-box %3, "
                                               "checkout documentation for migration: %4")
                                    .arg(note.description, note.deprecatedVersion, note.scheduledVersion, note.link);
        // Every note of 1.13 is scheduled for 1.14: impending, so it needs its switch.
        const QString variable = QStringLiteral("ENABLE_DEPRECATED_") + note.envName;
        // Three things are needed: the mode that honours switches, a lookup function that is set,
        // and a true value. The middle test must come before the call, as an empty std::function
        // throws when invoked.
        if (m_env.switches == DeprecatedSwitches::Honour && m_env.variable && parsesTrue(m_env.variable(variable))) {
            lines << "WARN[0000] " + message;
            return;
        }
        // Added before the throw, because the unwinding leaves no later chance; the exception
        // itself carries just the hint naming the variable.
        lines << "ERROR[0000] " + message;
        throw FatalExit{"to continuing using this feature, set environment variable " + variable + "=true"};
    }

private:
    CheckEnvironment m_env;
    QSet<QString> m_reported;
};

// ---------------------------------------------------------------- Go types

struct Type;
using CustomFn = std::function<Result(const Node&, Session&)>;
using TextParse = std::function<std::optional<QString>(const QString&)>;

// One JSON key of a struct with the type of its value. The pointer does not own: the Type belongs
// to Types::m_all.
struct Field {
    std::string name;
    const Type* type;
};

// Describes how a value is checked; `kind` decides which members matter. `bits` limits Int and
// Uint, `elem` is the element of a Slice or Map, `fields` belongs to Struct, `custom` to Custom
// and `parse` to Text. `go` is the Go name quoted in type errors.
struct Type {
    enum Kind { String, Bool, Int, Uint, Float, Struct, Slice, Map, Any, Text, Custom } kind = Any;
    QString go;
    int bits = 64;
    const Type* elem = nullptr;
    std::vector<Field> fields;
    // Gets null as well as real values and runs its own nested decoders, so it chooses between
    // strict and lenient itself, whatever the mode of the decoder that called it.
    CustomFn custom;
    // Returns the problem's text, and nothing when the string is accepted.
    TextParse parse;
};

// Thrown inside one decode when a TextUnmarshaler refuses its string: Go's
// decoder stops there and returns that error without a path.
struct Abort {
    // Caught in Decode::run(), so it ends just the innermost decode. A custom type around it sees
    // an ordinary error and may try another reading, as a listable field does.
    GoError error;
};

// One run of sing's decoder (a decodeState): the first error is kept and the
// walk goes on, as Go's saveError does.
class Decode {
public:
    // `strict` affects one thing, whether an unknown key is an error. It holds for nested structs
    // of this decode, but not beyond a custom type, which starts decoders of its own.
    Decode(Session& session, bool strict) : m_session(session), m_strict(strict) {}

    // An Abort wins over an error saved earlier, since Go returns it at once. It may also leave
    // m_path half unwound, so a Decode object serves a single run; strict() and lenient() make a
    // fresh one.
    Result run(const Type& type, const Node& node)
    {
        try {
            value(type, node);
        } catch (const Abort& a) {
            return a.error;
        }
        return m_saved;
    }

private:
    // One step of the path. An index of zero or more marks a list position, and -1 an object key.
    struct Seg {
        std::string key;
        int index = -1;
    };
    Session& m_session;
    bool m_strict;
    // Where the walk stands. Each container adds one segment, rewrites it for each child and
    // removes it at the end.
    std::vector<Seg> m_path;
    Result m_saved;

    // Keys are joined with dots, except at the start and before an index: the segments outbounds,
    // 0, tls give "outbounds[0].tls".
    QString context() const
    {
        QString out;
        for (std::size_t k = 0; k < m_path.size(); ++k) {
            if (m_path[k].index >= 0)
                out += QStringLiteral("[%1]").arg(m_path[k].index);
            else
                out += (k == 0 ? QString() : QStringLiteral(".")) + q(m_path[k].key);
        }
        return out;
    }

    // Nested decoders know just their own part of the path. For an unknown `foo` in an outbound's
    // TLS the inner decode yields "tls.foo: json: ..." marked as context, and the outer one puts
    // "outbounds[0]" and a dot before it. A plain error such as "unknown outbound type: x" is
    // joined with ": " instead. Without the mark the two could not be told apart.
    void save(const GoError& e)
    {
        // Later errors are dropped, but the walk continues, so a note reported further on can
        // still end the pass as fatal in place of this error.
        if (m_saved)
            return;
        const QString where = context();
        m_saved = where.isEmpty() ? e : GoError{where + (e.context ? "." : ": ") + e.text, true};
    }

    static QString describe(const Node& n)
    {
        switch (n.kind) {
        case Node::Bool: return "bool";
        case Node::Number: return "number";
        case Node::String: return "string";
        case Node::Array: return "array";
        case Node::Object: return "object";
        case Node::Null: return "null";
        }
        return {};
    }

    // Puts together, for instance, "json: cannot unmarshal string into Go value of type uint16";
    // save() adds the path.
    void typeError(const QString& value, const Type& type)
    {
        save(GoError{"json: cannot unmarshal " + value + " into Go value of type " + type.go, false});
    }

    void value(const Type& type, const Node& node)
    {
        // Must come before the null test below, because custom types treat null differently: a
        // listable field accepts it, while a null in the outbound list has no type and fails with
        // "unknown outbound type: ".
        if (type.kind == Type::Custom) {
            if (Result r = type.custom(node, m_session))
                save(*r);
            return;
        }
        // Go leaves a field untouched for null, so null fits any type that is not custom.
        if (node.kind == Node::Null || type.kind == Type::Any)
            return;
        switch (type.kind) {
        case Type::String:
            if (node.kind != Node::String)
                typeError(describe(node), type);
            return;
        case Type::Bool:
            if (node.kind != Node::Bool)
                typeError(describe(node), type);
            return;
        case Type::Int:
        case Type::Uint:
            // The text goes on as written, since the number's spelling decides as well as its
            // size.
            if (node.kind == Node::Number)
                integer(type, node.text);
            else
                typeError(describe(node), type);
            return;
        case Type::Float:
            if (node.kind != Node::Number)
                typeError(describe(node), type);
            return;
        case Type::Text:
            if (node.kind != Node::String) {
                typeError(describe(node), type);
                return;
            }
            // parse() returns a text when the string is bad. The throw skips the remaining
            // siblings, unlike a type error, after which the walk goes on.
            if (auto problem = type.parse(q(node.text)))
                throw Abort{GoError{*problem, false}};
            return;
        case Type::Struct: structure(type, node); return;
        case Type::Slice:
            if (node.kind != Node::Array) {
                typeError(describe(node), type);
                return;
            }
            // One segment for the whole list, its index rewritten for each element. The reference
            // from back() is taken anew in each round because a nested container may have
            // reallocated m_path.
            m_path.push_back(Seg{{}, 0});
            for (std::size_t k = 0; k < node.items.size(); ++k) {
                m_path.back().index = int(k);
                value(*type.elem, node.items[k]);
            }
            m_path.pop_back();
            return;
        case Type::Map:
            if (node.kind != Node::Object) {
                typeError(describe(node), type);
                return;
            }
            // The keys are free names, so none is unknown; they appear in the path of an error in
            // their value.
            m_path.push_back(Seg{});
            for (const auto& [k, v] : node.members) {
                m_path.back().key = k;
                value(*type.elem, v);
            }
            m_path.pop_back();
            return;
        default: return;
        }
    }

    // Refuses "443.0" and "4e2" for their spelling, then checks the range. In typed objects the
    // number has been through reencoded() first, so there 443.0 arrives as "443" and passes.
    void integer(const Type& type, const std::string& text)
    {
        bool ok = !text.empty() && text.find_first_of(".eE") == std::string::npos;
        if (ok && type.kind == Type::Uint) {
            unsigned long long v = 0;
            auto r = std::from_chars(text.data(), text.data() + text.size(), v);
            // The whole text must be consumed and the value fit the width: with 16 bits 65535
            // passes and 65536 does not. The test for 64 comes first because shifting a 64-bit
            // value by 64 is undefined. A minus sign already fails in from_chars, which takes none
            // for unsigned types.
            ok = r.ec == std::errc() && r.ptr == text.data() + text.size() &&
                 (type.bits == 64 || v < (1ULL << type.bits));
        } else if (ok) {
            long long v = 0;
            auto r = std::from_chars(text.data(), text.data() + text.size(), v);
            // For 32 bits this allows -2147483648 to 2147483647; 64 bits need no further test, as
            // from_chars reports the overflow.
            ok = r.ec == std::errc() && r.ptr == text.data() + text.size() &&
                 (type.bits == 64 || (v >= -(1LL << (type.bits - 1)) && v < (1LL << (type.bits - 1))));
        }
        if (!ok)
            typeError("number " + q(text), type);
    }

    // Looks at each member as it comes, so a wrong value under a repeated key is an error even
    // when a later member replaces it.
    void structure(const Type& type, const Node& node)
    {
        if (node.kind != Node::Object) {
            typeError(describe(node), type);
            return;
        }
        m_path.push_back(Seg{});
        for (const auto& [k, v] : node.members) {
            // The key as the document spells it, which is what an error shows even if the field
            // was matched without regard to case.
            m_path.back().key = k;
            const Field* field = nullptr;
            // An exact match is looked for among all fields before case is ignored, so a key that
            // differs from another field just by case still reaches its own.
            for (const Field& f : type.fields)
                if (f.name == k) {
                    field = &f;
                    break;
                }
            if (!field)
                for (const Field& f : type.fields)
                    if (foldEquals(f.name, k)) {
                        field = &f;
                        break;
                    }
            if (field)
                value(*field->type, v);
            else if (m_strict)
                save(GoError{"json: unknown field " + goQuote(q(k)), false});
        }
        m_path.pop_back();
    }
};

// Both helpers start with an empty path, so an error they return is relative to n; the caller's
// save() adds what lies above.
Result strict(Session& s, const Type& t, const Node& n) { return Decode(s, true).run(t, n); }
Result lenient(Session& s, const Type& t, const Node& n) { return Decode(s, false).run(t, n); }

// ---------------------------------------------------------------- the option types

// All types live for the program's life; built once.
class Types {
public:
    // Built at the first call; C++ runs this initialisation once even with several threads. The
    // custom functions hold plain pointers into the object, so it must never go away while a check
    // can run.
    static const Types& get()
    {
        static const Types t;
        return t;
    }
    // The type of the whole document, the entry point for evaluate(). build() sets it last, after
    // the types it refers to.
    const Type* options = nullptr;

private:
    // Owns the types. Because each is allocated on its own, its address survives growth of the
    // vector, and the pointers held in fields and lambdas stay good.
    std::vector<std::unique_ptr<Type>> m_all;

    // Returns a pointer that can still be written through, so a type can be created first and
    // filled later. The recursive rule types depend on this.
    Type* make(Type::Kind kind, const QString& go)
    {
        m_all.push_back(std::make_unique<Type>());
        m_all.back()->kind = kind;
        m_all.back()->go = go;
        return m_all.back().get();
    }
    Type* number(Type::Kind kind, const QString& go, int bits)
    {
        Type* t = make(kind, go);
        t->bits = bits;
        return t;
    }
    // Takes the fields by value and moves them in; lists shared by several structs, such as the
    // dial fields, are therefore copied per struct.
    Type* structure(const QString& go, std::vector<Field> fields)
    {
        Type* t = make(Type::Struct, go);
        t->fields = std::move(fields);
        return t;
    }
    // The Go name is put together from the element's, so an error can speak of "[]uint16" without
    // each list type being named by hand.
    Type* slice(const Type* elem)
    {
        Type* t = make(Type::Slice, "[]" + elem->go);
        t->elem = elem;
        return t;
    }
    Type* map(const Type* elem)
    {
        Type* t = make(Type::Map, "map[string]" + elem->go);
        t->elem = elem;
        return t;
    }
    // For these types the Go name does not appear by itself; slice(), map() and listable() build
    // it into the names of types around them.
    Type* custom(const QString& go, CustomFn fn)
    {
        Type* t = make(Type::Custom, go);
        t->custom = std::move(fn);
        return t;
    }
    Type* text(const QString& go, TextParse parse)
    {
        Type* t = make(Type::Text, go);
        t->parse = std::move(parse);
        return t;
    }
    // Mirrors Go's embedded structs, whose fields appear flat in the JSON. If two parts held the
    // same name, the earlier part would win, as the lookup takes the first match.
    static std::vector<Field> cat(std::initializer_list<std::vector<Field>> parts)
    {
        std::vector<Field> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    // badoption.Listable[T]: one value or a list, both tried strictly.
    Type* listable(const Type* elem)
    {
        // Made while the schema is built, not in the lambda, because that one runs during checks,
        // when no type may be added any more.
        const Type* many = slice(elem);
        return custom("badoption.Listable[" + elem->go + "]", [elem, many](const Node& n, Session& s) -> Result {
            if (n.kind == Node::Null)
                return {};
            // The single value is tried first, and its error is kept until the list has failed as
            // well. An Abort from either attempt ends inside its own strict() call, so the second
            // attempt still takes place.
            Result one = strict(s, *elem, n);
            if (!one)
                return {};
            Result list = strict(s, *many, n);
            if (!list)
                return {};
            // Two equal messages are given once. Otherwise "x" for a port gives "(json: cannot
            // unmarshal string into Go value of type uint16 | json: cannot unmarshal string into
            // Go value of type []uint16)", as a plain error, so the path is joined with a colon.
            if (one->text == list->text)
                return one;
            return fail("(" + one->text + " | " + list->text + ")");
        });
    }

    // A custom type that first reads the value as a Go string (json.Unmarshal into string).
    Type* fromString(const QString& go, std::function<Result(const QString&)> check)
    {
        // Copied to a local so that the lambda captures the type and not `this`. m_string has to
        // be set before the first call, which is why build() makes it first.
        const Type* s = m_string;
        return custom(go, [s, check](const Node& n, Session& session) -> Result {
            if (n.kind == Node::Null)
                return {};
            if (Result r = lenient(session, *s, n))
                return r;
            // An empty string reaches the check like any other and null does not. So `"timeout":
            // ""` fails as a duration, whereas `"timeout": null` passes.
            return check(q(n.text));
        });
    }

    const Type* m_string = nullptr;

    Types() { build(); }
    void build();
};

// ---------------------------------------------------------------- value parsers

// Go's net/netip ParseAddr: dotted IPv4 exactly as Go reads it (four decimal
// fields, no leading zeros), IPv6 by Qt's parser.
std::optional<QString> parseAddr(const QString& s)
{
    // Puts the address and, where known, the rest of the text from the bad place into the message:
    // `ParseAddr("1..2"): IPv4 field must have at least one digit (at ".2")`.
    auto error = [&s](const QString& msg, const QString& at = QString()) {
        return "ParseAddr(" + goQuote(s) + "): " + msg + (at.isEmpty() ? QString() : " (at " + goQuote(at) + ")");
    };
    for (QChar c : s) {
        if (c == u'.') {
            int val = 0, pos = 0, digits = 0;
            for (qsizetype i = 0; i < s.size(); ++i) {
                const QChar ch = s[i];
                if (ch >= u'0' && ch <= u'9') {
                    if (digits == 1 && val == 0)
                        return error("IPv4 field has octet with leading zero");
                    val = val * 10 + (ch.unicode() - '0');
                    ++digits;
                    // Tested after each digit, so val stays small however many digits follow and
                    // cannot overflow.
                    if (val > 255)
                        return error("IPv4 field has value >255");
                } else if (ch == u'.') {
                    // Catches a dot at the start, at the end or right after another dot. An octet
                    // therefore has at least one digit once the loop is through.
                    if (i == 0 || i == s.size() - 1 || s[i - 1] == u'.')
                        return error("IPv4 field must have at least one digit", s.mid(i));
                    // pos counts the dots so far; a fourth one would begin a fifth field.
                    if (pos == 3)
                        return error("IPv4 address too long");
                    ++pos;
                    val = 0;
                    digits = 0;
                } else {
                    return error("unexpected character", s.mid(i));
                }
            }
            if (pos < 3)
                return error("IPv4 address too short");
            return std::nullopt;
        }
        // The protocol is checked as well, so that nothing but an IPv6 reading counts as success.
        if (c == u':') {
            QHostAddress a;
            if (!a.setAddress(s) || a.protocol() != QAbstractSocket::IPv6Protocol)
                return error("unable to parse IP");
            return std::nullopt;
        }
        if (c == u'%')
            return error("missing IPv6 address");
    }
    return error("unable to parse IP");
}

// Returns the problem's text, or nothing for a good prefix. The address error is nested: the
// message starts with "netip.ParsePrefix(...): " and goes on with "ParseAddr(...): ".
std::optional<QString> parsePrefix(const QString& s)
{
    const QString where = QStringLiteral("netip.ParsePrefix(%1): ").arg(goQuote(s));
    const qsizetype slash = s.lastIndexOf(u'/');
    if (slash < 0)
        return where + "no '/'";
    const QString addr = s.left(slash);
    if (auto bad = parseAddr(addr))
        return where + *bad;
    if (addr.contains(u'%'))
        return where + "IPv6 zones cannot be present in a prefix";
    const QString bits = s.mid(slash + 1);
    // Allows no sign and no leading zero, so "/08" and "/+8" are refused although toInt() would
    // read them.
    static const QRegularExpression digits("^(0|[1-9][0-9]*)$");
    // Nine digits at most, which keeps the toInt() below within an int.
    if (!digits.match(bits).hasMatch() || bits.size() > 9)
        return where + "bad bits after slash: " + goQuote(bits);
    if (bits.toInt() > (addr.contains(u':') ? 128 : 32))
        return where + "prefix length out of range";
    return std::nullopt;
}

// Go's time.ParseDuration, with sing's "d" for days.
std::optional<QString> parseDuration(const QString& orig)
{
    // Checks the form and does not work out a length. The original text is kept for messages,
    // since s is consumed from the front.
    const QString invalid = "time: invalid duration " + goQuote(orig);
    QString s = orig;
    if (s.startsWith(u'-') || s.startsWith(u'+'))
        s = s.mid(1);
    // A zero may stand without a unit, with or without a sign. Any other bare number, such as "5",
    // ends in "missing unit".
    if (s == "0")
        return std::nullopt;
    if (s.isEmpty())
        return invalid;
    static const QStringList units = {"ns", "us", "µs", "μs", "ms", "s", "m", "h", "d"};
    // Each round takes one number and its unit: "1h30m" goes as "1", "h", "30", "m", and "1.5s" as
    // "1.5", "s". At least one digit must stand before or after the point, so ".5s" passes and
    // ".s" does not.
    while (!s.isEmpty()) {
        qsizetype k = 0;
        bool digits = false;
        while (k < s.size() && s[k].isDigit()) {
            ++k;
            digits = true;
        }
        if (k < s.size() && s[k] == u'.') {
            ++k;
            while (k < s.size() && s[k].isDigit()) {
                ++k;
                digits = true;
            }
        }
        if (!digits)
            return invalid;
        s = s.mid(k);
        // The unit runs up to the next digit or point. In "1hm" it is therefore "hm", which is
        // unknown, rather than "h" followed by a number that is missing.
        qsizetype u = 0;
        while (u < s.size() && s[u] != u'.' && !s[u].isDigit())
            ++u;
        if (u == 0)
            return "time: missing unit in duration " + goQuote(orig);
        if (!units.contains(s.left(u)))
            return "time: unknown unit " + goQuote(s.left(u)) + " in duration " + goQuote(orig);
        s = s.mid(u);
    }
    return std::nullopt;
}

// Go's base64.RawURLEncoding.DecodeString: the decoded length, or the index of the first bad byte.
std::variant<int, int> decodeRawUrlBase64(const QByteArray& s)
{
    // Both alternatives of the result are int, so callers must ask for index(): 0 holds a length,
    // 1 the position of a bad byte. Padding is not in the alphabet, so "=" counts as a bad byte.
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    int count = 0;
    for (int k = 0; k < s.size(); ++k) {
        // Line breaks are skipped and do not count towards the length.
        if (s[k] == '\r' || s[k] == '\n')
            continue;
        if (!alphabet.contains(s[k]))
            return std::variant<int, int>(std::in_place_index<1>, k);
        ++count;
    }
    // Four characters carry three bytes. A remainder of one character has just 6 bits, too few for
    // a byte, so the text is cut off.
    if (count % 4 == 1)
        return std::variant<int, int>(std::in_place_index<1>, int(s.size()) - 1);
    // The division rounds down to whole bytes: 43 characters give 129 / 4 = 32, the size of a
    // Reality key, while 44 give 33.
    return std::variant<int, int>(std::in_place_index<0>, count * 3 / 4);
}

// ---------------------------------------------------------------- the option schema

void Types::build()
{
    // First of all, because fromString() copies this pointer. In the rest of the function too a
    // type must exist before the ones that use it, since the lambdas capture pointers by value.
    m_string = make(Type::String, "string");
    const Type* S = m_string;
    const Type* B = make(Type::Bool, "bool");
    const Type* I = number(Type::Int, "int", 64);
    const Type* I32 = number(Type::Int, "int32", 32);
    const Type* I64 = number(Type::Int, "int64", 64);
    const Type* U8 = number(Type::Uint, "uint8", 8);
    const Type* U16 = number(Type::Uint, "uint16", 16);
    const Type* U32 = number(Type::Uint, "uint32", 32);
    const Type* F64 = number(Type::Float, "float64", 64);
    // Accepts any value without looking inside. It stands for parts of the configuration that are
    // not modelled, where a mistake passes unnoticed.
    const Type* Raw = make(Type::Any, "json.RawMessage");
    const Type* LS = listable(S);

    // sing: common/json/badoption/duration.go
    const Type* Duration = fromString("badoption.Duration", [](const QString& v) -> Result {
        // The parsers return a bare text; wrapping it in fail() lets the decoder around it add the
        // path.
        if (auto bad = parseDuration(v))
            return fail(*bad);
        return {};
    });
    // option/inbound.go UDPTimeoutCompat: seconds as a number, or a duration.
    const Type* UDPTimeout = custom("option.UDPTimeoutCompat", [I64, Duration](const Node& n, Session& s) -> Result {
        // The number is tried first. When both readings fail, the duration's error is returned, so
        // the message for a list speaks of a string and not of an integer.
        if (!lenient(s, *I64, n))
            return {};
        return lenient(s, *Duration, n);
    });
    // option/types.go DomainStrategy
    const Type* Strategy = fromString("option.DomainStrategy", [](const QString& v) -> Result {
        // The empty string is a member, as the option may be written without a choice.
        static const QStringList known = {"", "as_is", "prefer_ipv4", "prefer_ipv6", "ipv4_only", "ipv6_only"};
        if (!known.contains(v))
            return fail("unknown domain strategy: " + v);
        return {};
    });
    // option/types.go NetworkList: a list or one of tcp/udp.
    const Type* Network = custom("option.NetworkList", [S](const Node& n, Session& s) -> Result {
        // Names are collected before they are checked, so a list with an entry of the wrong type
        // fails for that before an unknown name in it is noticed.
        QStringList names;
        if (n.kind == Node::Array) {
            for (const Node& item : n.items) {
                if (item.kind != Node::String && item.kind != Node::Null)
                    return lenient(s, *S, n); // the single-string attempt's error is the one returned
                names << q(item.text);
            }
        } else {
            if (Result r = lenient(s, *S, n))
                return r;
            names << q(n.text);
        }
        for (const QString& name : names)
            if (name != "tcp" && name != "udp")
                return fail("unknown network: " + name);
        return {};
    });
    // Unlike the domain strategy, this has no empty choice: `""` is refused as an unknown type.
    const Type* Interface = fromString("option.InterfaceType", [](const QString& v) -> Result {
        if (!QStringList{"wifi", "cellular", "ethernet", "other"}.contains(v))
            return fail("unknown interface type: " + v);
        return {};
    });
    const Type* NetStrategy = fromString("option.NetworkStrategy", [](const QString& v) -> Result {
        if (!QStringList{"default", "hybrid", "fallback"}.contains(v))
            return fail("unknown network strategy: " + v);
        return {};
    });
    // option/tun.go FwMark: a number, or a string in any base.
    const Type* Mark = custom("option.FwMark", [S, U32](const Node& n, Session& s) -> Result {
        // The string reading comes first, and its error is the one quoted when the number fails as
        // well.
        if (Result notString = lenient(s, *S, n)) {
            if (!lenient(s, *U32, n))
                return {};
            return fail("invalid number or string mark: " + notString->text);
        }
        bool ok = false;
        const QString v = q(n.text);
        // Base 0 lets the prefix decide: "0x10" is 16, "010" is 8 and "10" is 10. The limit in the
        // next test is the largest 32-bit value, because a mark has 32 bits.
        const qulonglong mark = v.toULongLong(&ok, 0);
        if (!ok || mark > 0xFFFFFFFFULL)
            return fail("strconv.ParseUint: parsing " + goQuote(v) + ": invalid syntax");
        return {};
    });
    // Takes a number in the 16-bit range or a known name. Names are matched exactly, so "aaaa" is
    // refused where "AAAA" passes.
    const Type* QueryType = custom("option.DNSQueryType", [U16, S](const Node& n, Session& s) -> Result {
        if (!lenient(s, *U16, n))
            return {};
        static const QStringList known = {"A", "NS", "CNAME", "SOA", "PTR", "MX", "TXT", "AAAA", "SRV", "NAPTR",
                                          "DS", "RRSIG", "DNSKEY", "SVCB", "HTTPS", "CAA", "ANY"};
        if (!lenient(s, *S, n) && known.contains(q(n.text)))
            return {};
        // The value is shown as JSON would write it: a name in quotes, a number such as 70000
        // without.
        return fail("unknown DNS query type: " + (n.kind == Node::String ? "\"" + q(n.text) + "\"" : q(n.text)));
    });
    // sing: common/json/badoption/netip.go
    const Type* Addr = fromString("badoption.Addr", [](const QString& v) -> Result {
        if (auto bad = parseAddr(v))
            return fail(*bad);
        return {};
    });
    // Reports a bad prefix as an ordinary error with a path. NetipPrefix below uses the same
    // parser but is a Text type, so there the failure ends the decode without a path.
    const Type* Prefix = fromString("badoption.Prefix", [](const QString& v) -> Result {
        if (auto bad = parsePrefix(v))
            return fail(*bad);
        return {};
    });
    const Type* Prefixable = fromString("badoption.Prefixable", [](const QString& v) -> Result {
        if (!parsePrefix(v) || !parseAddr(v))
            return {};
        return fail(*parsePrefix(v));
    });
    const Type* NetipPrefix = text("netip.Prefix", parsePrefix);
    const Type* NetipAddr = text("netip.Addr", parseAddr);
    // Header name to one value or a list of them, so `"Host": "a"` and `"Host": ["a"]` both pass.
    const Type* Header = map(LS); // badoption.HTTPHeader
    const Type* InterfaceAddress = map(listable(Prefixable));

    // option/outbound.go DomainResolveOptions: a tag, or an object decoded leniently.
    const Type* ResolverObject = structure("option._DomainResolveOptions", {{"server", S},
                                                                            {"strategy", Strategy},
                                                                            {"disable_cache", B},
                                                                            {"rewrite_ttl", U32},
                                                                            {"client_subnet", Prefixable}});
    const Type* Resolver = custom("option.DomainResolveOptions", [S, ResolverObject](const Node& n, Session& s) -> Result {
        // Any string passes at this stage; whether a DNS server of that name exists is asked in
        // Build::dialer().
        if (n.kind == Node::Null || !lenient(s, *S, n))
            return {};
        if (Result r = lenient(s, *ResolverObject, n))
            return r;
        // Reached for objects alone: {"strategy": "prefer_ipv4"} is well formed but names no
        // server and fails here.
        if (str(n, "server").isEmpty())
            return fail("empty domain_resolver.server");
        return {};
    });

    // The dial fields, shared by outbounds, DNS servers, the NTP client and the "direct" rule
    // action. A field added here becomes known in all those places at once.
    const std::vector<Field> dialer = {{"detour", S},
                                       {"bind_interface", S},
                                       {"inet4_bind_address", Addr},
                                       {"inet6_bind_address", Addr},
                                       {"bind_address_no_port", B},
                                       {"protect_path", S},
                                       {"routing_mark", Mark},
                                       {"reuse_addr", B},
                                       {"netns", S},
                                       {"connect_timeout", Duration},
                                       {"tcp_fast_open", B},
                                       {"tcp_multi_path", B},
                                       {"disable_tcp_keep_alive", B},
                                       {"tcp_keep_alive", Duration},
                                       {"tcp_keep_alive_interval", Duration},
                                       {"udp_fragment", B},
                                       {"domain_resolver", Resolver},
                                       {"network_strategy", NetStrategy},
                                       {"network_type", listable(Interface)},
                                       {"fallback_network_type", listable(Interface)},
                                       {"fallback_delay", Duration},
                                       {"domain_strategy", Strategy}};
    // Just the shape. A missing server does not fail in the decoder; for typed DNS servers
    // Build::dnsServer() asks for it.
    const std::vector<Field> server = {{"server", S}, {"server_port", U16}};
    // Kept apart from the listen fields because a TUN inbound takes these but has no listening
    // address.
    const std::vector<Field> inboundLegacy = {{"sniff", B},
                                              {"sniff_override_destination", B},
                                              {"sniff_timeout", Duration},
                                              {"domain_strategy", Strategy},
                                              {"udp_disable_domain_unmapping", B}};
    const std::vector<Field> listen = cat({{{"listen", Addr},
                                            {"listen_port", U16},
                                            {"bind_interface", S},
                                            {"routing_mark", Mark},
                                            {"reuse_addr", B},
                                            {"netns", S},
                                            {"disable_tcp_keep_alive", B},
                                            {"tcp_keep_alive", Duration},
                                            {"tcp_keep_alive_interval", Duration},
                                            {"tcp_fast_open", B},
                                            {"tcp_multi_path", B},
                                            {"udp_fragment", B},
                                            {"udp_timeout", UDPTimeout},
                                            {"detour", S},
                                            {"proxy_protocol", B},
                                            {"proxy_protocol_accept_no_header", B}},
                                           inboundLegacy});

    // option/tls.go
    const Type* OutboundTLS = structure(
        "option.OutboundTLSOptions",
        {{"enabled", B},
         {"disable_sni", B},
         {"server_name", S},
         {"insecure", B},
         {"alpn", LS},
         {"min_version", S},
         {"max_version", S},
         {"cipher_suites", LS},
         {"curve_preferences", LS},
         {"certificate", LS},
         {"certificate_path", S},
         {"certificate_public_key_sha256", LS},
         {"client_certificate", LS},
         {"client_certificate_path", S},
         {"client_key", LS},
         {"client_key_path", S},
         {"fragment", B},
         {"fragment_fallback_delay", Duration},
         {"record_fragment", B},
         {"kernel_tx", B},
         {"kernel_rx", B},
         {"ech",
          structure("option.OutboundECHOptions", {{"enabled", B},
                                                  {"config", LS},
                                                  {"config_path", S},
                                                  {"query_server_name", S},
                                                  {"pq_signature_schemes_enabled", B},
                                                  {"dynamic_record_sizing_disabled", B}})},
         {"utls", structure("option.OutboundUTLSOptions", {{"enabled", B}, {"fingerprint", S}})},
         {"reality", structure("option.OutboundRealityOptions", {{"enabled", B}, {"public_key", S}, {"short_id", S}})}});
    // acme, ech and reality are taken unread on the inbound side; the stricter forms above belong
    // to the outbound side.
    const Type* InboundTLS = structure("option.InboundTLSOptions", {{"enabled", B},
                                                                    {"server_name", S},
                                                                    {"insecure", B},
                                                                    {"alpn", LS},
                                                                    {"min_version", S},
                                                                    {"max_version", S},
                                                                    {"cipher_suites", LS},
                                                                    {"curve_preferences", LS},
                                                                    {"certificate", LS},
                                                                    {"certificate_path", S},
                                                                    {"key", LS},
                                                                    {"key_path", S},
                                                                    {"acme", Raw},
                                                                    {"ech", Raw},
                                                                    {"reality", Raw}});
    const Type* Brutal = structure("option.BrutalOptions", {{"enabled", B}, {"up_mbps", I}, {"down_mbps", I}});
    const Type* Multiplex = structure("option.OutboundMultiplexOptions", {{"enabled", B},
                                                                          {"protocol", S},
                                                                          {"max_connections", I},
                                                                          {"min_streams", I},
                                                                          {"max_streams", I},
                                                                          {"padding", B},
                                                                          {"brutal", Brutal}});
    // option/v2ray_transport.go: "type" leniently, then that type's fields strictly.
    std::map<QString, const Type*> transports = {
        {"http", structure("option.V2RayHTTPOptions", {{"host", LS},
                                                       {"path", S},
                                                       {"method", S},
                                                       {"headers", Header},
                                                       {"idle_timeout", Duration},
                                                       {"ping_timeout", Duration}})},
        {"ws", structure("option.V2RayWebsocketOptions",
                         {{"path", S}, {"headers", Header}, {"max_early_data", U32}, {"early_data_header_name", S}})},
        {"quic", structure("option.V2RayQUICOptions", {})},
        {"grpc", structure("option.V2RayGRPCOptions", {{"service_name", S},
                                                       {"idle_timeout", Duration},
                                                       {"ping_timeout", Duration},
                                                       {"permit_without_stream", B}})},
        {"httpupgrade", structure("option.V2RayHTTPUpgradeOptions", {{"host", S}, {"path", S}, {"headers", Header}})}};
    // Reads the type and ignores the other keys, which is why it has to be decoded leniently.
    const Type* TransportHead = structure("option._V2RayTransportOptions", {{"type", S}});
    const Type* Transport = custom("option.V2RayTransportOptions", [TransportHead, transports](const Node& n, Session& s) -> Result {
        if (n.kind == Node::Null)
            return {};
        if (Result r = lenient(s, *TransportHead, n))
            return r;
        // A missing type reads as an empty string, which is not in the map, so the answer is
        // "unknown transport type: " with nothing after the colon.
        auto it = transports.find(str(n, "type"));
        if (it == transports.end())
            return fail("unknown transport type: " + str(n, "type"));
        // {"type": "ws", "path": "/x", "headers": {}} is decoded as {"path": "/x"}. A field of
        // another transport, such as service_name, is unknown here.
        return strict(s, *it->second, excluded(n, {"type"}));
    });
    const Type* UoTObject = structure("option._UDPOverTCPOptions", {{"enabled", B}, {"version", U8}});
    const Type* UoT = custom("option.UDPOverTCPOptions", [B, UoTObject](const Node& n, Session& s) -> Result {
        // A plain true or false is enough. Anything else is decoded as the object, so the error
        // for a string is the object's type error.
        if (!lenient(s, *B, n))
            return {};
        return strict(s, *UoTObject, n);
    });
    const std::vector<Field> tls = {{"tls", OutboundTLS}};
    // A real list, not a listable field: a single user object without brackets is refused.
    const Type* Users = slice(structure("auth.User", {{"username", S}, {"password", S}}));

    // Outbound options by type (option/*.go, registered in include/registry.go).
    std::map<QString, const Type*> outbounds;
    const Type* DirectFields = structure("option._DirectOutboundOptions",
                                         cat({dialer, {{"override_address", S}, {"override_port", U16}, {"proxy_protocol", U8}}}));
    // The fields are decoded first, so an unknown key is reported before the removed override
    // fields. present() looks for a value other than zero, so `"override_port": 0` passes.
    outbounds["direct"] = custom("option.DirectOutboundOptions", [DirectFields](const Node& n, Session& s) -> Result {
        if (Result r = strict(s, *DirectFields, n))
            return r;
        if (present(n, "override_address") || present(n, "override_port"))
            return fail("destination override fields in direct outbound are deprecated in sing-box 1.11.0 and removed in "
                        "sing-box 1.13.0, use route options instead");
        return {};
    });
    // Has no fields, so anything besides type and tag is an unknown field, except empty objects
    // and lists, which the re-encoding has dropped.
    outbounds["block"] = structure("option.StubOptions", {});
    // Known as a type, but without fields. With a server or key it fails in the decoder as an
    // unknown field; a bare one gets as far as Build::outbound(), which answers with the removal
    // message.
    outbounds["wireguard"] = outbounds["block"];
    // The members are names at this point. Whether they exist is asked in Build::start(), so a
    // check alone accepts a selector that points nowhere.
    outbounds["selector"] = structure("option.SelectorOutboundOptions",
                                      {{"outbounds", slice(S)}, {"default", S}, {"interrupt_exist_connections", B}});
    outbounds["urltest"] = structure("option.URLTestOutboundOptions", {{"outbounds", slice(S)},
                                                                       {"url", S},
                                                                       {"interval", Duration},
                                                                       {"tolerance", U16},
                                                                       {"idle_timeout", Duration},
                                                                       {"interrupt_exist_connections", B}});
    // This and the following protocol types check shapes alone: dial fields, server and protocol
    // fields lie side by side in one object. Rules that link several fields, such as Reality
    // needing uTLS, wait for Build::outbound().
    outbounds["vless"] = structure("option.VLESSOutboundOptions", cat({dialer, server,
                                                                       {{"uuid", S},
                                                                        {"flow", S},
                                                                        {"network", Network},
                                                                        {"tls", OutboundTLS},
                                                                        {"multiplex", Multiplex},
                                                                        {"transport", Transport},
                                                                        {"packet_encoding", S}}}));
    outbounds["vmess"] = structure("option.VMessOutboundOptions", cat({dialer, server,
                                                                       {{"uuid", S},
                                                                        {"security", S},
                                                                        {"alter_id", I},
                                                                        {"global_padding", B},
                                                                        {"authenticated_length", B},
                                                                        {"network", Network},
                                                                        {"tls", OutboundTLS},
                                                                        {"packet_encoding", S},
                                                                        {"multiplex", Multiplex},
                                                                        {"transport", Transport}}}));
    outbounds["trojan"] = structure("option.TrojanOutboundOptions", cat({dialer, server,
                                                                         {{"password", S},
                                                                          {"network", Network},
                                                                          {"tls", OutboundTLS},
                                                                          {"multiplex", Multiplex},
                                                                          {"transport", Transport}}}));
    // Has no tls and no transport field, so either of them, copied from another protocol's
    // outbound, is an unknown field.
    outbounds["shadowsocks"] = structure("option.ShadowsocksOutboundOptions", cat({dialer, server,
                                                                                   {{"method", S},
                                                                                    {"password", S},
                                                                                    {"plugin", S},
                                                                                    {"plugin_opts", S},
                                                                                    {"network", Network},
                                                                                    {"udp_over_tcp", UoT},
                                                                                    {"multiplex", Multiplex}}}));
    outbounds["hysteria2"] = structure(
        "option.Hysteria2OutboundOptions",
        cat({dialer, server,
             {{"server_ports", LS},
              {"hop_interval", Duration},
              {"up_mbps", I},
              {"down_mbps", I},
              {"obfs", structure("option.Hysteria2Obfs", {{"type", S}, {"password", S}})},
              {"password", S},
              {"network", Network},
              {"tls", OutboundTLS},
              {"brutal_debug", B}}}));
    outbounds["socks"] = structure("option.SOCKSOutboundOptions", cat({dialer, server,
                                                                       {{"version", S},
                                                                        {"username", S},
                                                                        {"password", S},
                                                                        {"network", Network},
                                                                        {"udp_over_tcp", UoT}}}));
    outbounds["http"] = structure("option.HTTPOutboundOptions", cat({dialer, server, tls,
                                                                     {{"username", S},
                                                                      {"password", S},
                                                                      {"path", S},
                                                                      {"headers", Header}}}));
    // Registered, not modelled field by field: accepted as they come.
    for (const char* type : {"tor", "ssh", "shadowtls", "anytls", "naive", "hysteria", "tuic", "shadowsocksr"})
        outbounds[type] = Raw;

    // The first of the two decoding steps: type and tag are read, other keys left for the second.
    // Endpoints use it as well.
    const Type* TypeTag = structure("option._Outbound", {{"type", S}, {"tag", S}});
    const Type* Outbound = custom("option.Outbound", [TypeTag, outbounds](const Node& n, Session& s) -> Result {
        if (Result r = lenient(s, *TypeTag, n))
            return r;
        // Found without regard to letter case, like any key, but the value must be spelled as
        // registered: "VLESS" is an unknown type.
        const QString type = str(n, "type");
        // Asked before the map, because the type is no longer in it and would otherwise be called
        // unknown instead of removed.
        if (type == "dns")
            return fail("dns outbound is deprecated in sing-box 1.11.0 and removed in sing-box 1.13.0, use rule actions instead");
        auto it = outbounds.find(type);
        if (it == outbounds.end())
            return fail("unknown outbound type: " + type);
        // The second step: strict, on a re-encoded copy. `"server_port": 443.0` passes here as
        // 443, and a misspelled key is refused with its path.
        return strict(s, *it->second, excluded(n, {"type", "tag"}));
    });

    // Inbound options (option/tun.go, option/simple.go, option/direct.go).
    std::map<QString, const Type*> inbounds;
    const Type* LPrefix = listable(NetipPrefix);
    // The last group holds address fields and gso that are no longer supported. They must stay
    // known here, so that Build::run() can refuse them with their own message; without them the
    // answer would be "unknown field".
    inbounds["tun"] = structure("option.TunInboundOptions", cat({{{"interface_name", S},
                                                                  {"mtu", U32},
                                                                  {"address", LPrefix},
                                                                  {"auto_route", B},
                                                                  {"iproute2_table_index", I},
                                                                  {"iproute2_rule_index", I},
                                                                  {"auto_redirect", B},
                                                                  {"auto_redirect_input_mark", Mark},
                                                                  {"auto_redirect_output_mark", Mark},
                                                                  {"auto_redirect_reset_mark", Mark},
                                                                  {"auto_redirect_nfqueue", U16},
                                                                  {"auto_redirect_iproute2_fallback_rule_index", I},
                                                                  {"exclude_mptcp", B},
                                                                  {"loopback_address", listable(NetipAddr)},
                                                                  {"strict_route", B},
                                                                  {"route_address", LPrefix},
                                                                  {"route_address_set", LS},
                                                                  {"route_exclude_address", LPrefix},
                                                                  {"route_exclude_address_set", LS},
                                                                  {"include_interface", LS},
                                                                  {"exclude_interface", LS},
                                                                  {"include_uid", listable(U32)},
                                                                  {"include_uid_range", LS},
                                                                  {"exclude_uid", listable(U32)},
                                                                  {"exclude_uid_range", LS},
                                                                  {"include_android_user", listable(I)},
                                                                  {"include_package", LS},
                                                                  {"exclude_package", LS},
                                                                  {"udp_timeout", UDPTimeout},
                                                                  {"stack", S},
                                                                  {"platform", Raw}},
                                                                 inboundLegacy,
                                                                 {{"gso", B},
                                                                  {"inet4_address", LPrefix},
                                                                  {"inet6_address", LPrefix},
                                                                  {"inet4_route_address", LPrefix},
                                                                  {"inet6_route_address", LPrefix},
                                                                  {"inet4_route_exclude_address", LPrefix},
                                                                  {"inet6_route_exclude_address", LPrefix},
                                                                  {"endpoint_independent_nat", B}}}));
    // domain_resolver here is checked for its form alone; Build does not look at this inbound
    // type.
    inbounds["mixed"] = structure("option.HTTPMixedInboundOptions", cat({listen,
                                                                         {{"users", Users},
                                                                          {"domain_resolver", Resolver},
                                                                          {"set_system_proxy", B},
                                                                          {"tls", InboundTLS}}}));
    // Shares the type object, so the two accept the same fields and a change to one applies to
    // both.
    inbounds["http"] = inbounds["mixed"];
    inbounds["socks"] = structure("option.SocksInboundOptions", cat({listen, {{"users", Users}, {"domain_resolver", Resolver}}}));
    inbounds["direct"] = structure("option.DirectInboundOptions", cat({listen,
                                                                       {{"network", Network},
                                                                        {"override_address", S},
                                                                        {"override_port", U16}}}));
    // Types whose name is accepted but whose members are not examined.
    for (const char* type : {"redirect", "tproxy", "shadowsocks", "vmess", "trojan", "naive", "shadowtls", "vless",
                             "anytls", "hysteria", "hysteria2", "tuic", "shadowsocksr"})
        inbounds[type] = Raw;
    const Type* InTypeTag = structure("option._Inbound", {{"type", S}, {"tag", S}});
    // The same two steps as for outbounds. A missing type gives "unknown inbound type: ".
    const Type* Inbound = custom("option.Inbound", [InTypeTag, inbounds](const Node& n, Session& s) -> Result {
        if (Result r = lenient(s, *InTypeTag, n))
            return r;
        auto it = inbounds.find(str(n, "type"));
        if (it == inbounds.end())
            return fail("unknown inbound type: " + str(n, "type"));
        return strict(s, *it->second, excluded(n, {"type", "tag"}));
    });

    // DNS servers (option/dns.go): typed, or the legacy "address" form.
    std::map<QString, const Type*> dnsServers;
    // Dial fields without a server, for transports that take their servers from elsewhere; the
    // next list adds the server's address and port.
    const std::vector<Field> local = cat({dialer, {{"prefer_go", B}}});
    const std::vector<Field> remote = cat({dialer, server});
    dnsServers["local"] = structure("option.LocalDNSServerOptions", local);
    dnsServers["udp"] = structure("option.RemoteDNSServerOptions", remote);
    // The same object under another name, as are quic for tls and h3 for https below: the
    // transports differ in how they connect and not in their options.
    dnsServers["tcp"] = dnsServers["udp"];
    dnsServers["tls"] = structure("option.RemoteTLSDNSServerOptions", cat({remote, tls}));
    dnsServers["quic"] = dnsServers["tls"];
    dnsServers["https"] =
        structure("option.RemoteHTTPSDNSServerOptions", cat({remote, tls, {{"path", S}, {"method", S}, {"headers", Header}}}));
    dnsServers["h3"] = dnsServers["https"];
    dnsServers["dhcp"] = structure("option.DHCPDNSServerOptions", cat({local, {{"interface", S}}}));
    // No dial fields: this server answers by itself and contacts nobody, so a detour on it is an
    // unknown field.
    dnsServers["fakeip"] = structure("option.FakeIPDNSServerOptions", {{"inet4_range", Prefix}, {"inet6_range", Prefix}});
    // predefined maps a domain to one address or several, each a bare address without a prefix
    // length.
    dnsServers["hosts"] =
        structure("option.HostsDNSServerOptions", {{"path", LS}, {"predefined", map(listable(NetipAddr))}});
    dnsServers["resolved"] = Raw;
    dnsServers["tailscale"] = Raw;
    // The older form, where `address` carries scheme, host and path in one string. It has no dial
    // fields besides detour.
    const Type* LegacyServer = structure("option.LegacyDNSServerOptions", {{"address", S},
                                                                           {"address_resolver", S},
                                                                           {"address_strategy", Strategy},
                                                                           {"address_fallback_delay", Duration},
                                                                           {"strategy", Strategy},
                                                                           {"detour", S},
                                                                           {"client_subnet", Prefixable}});
    const Type* ServerHead = structure("option._DNSServerOptions", {{"type", S}, {"tag", S}});
    const Type* DNSServer = custom("option.DNSServerOptions", [ServerHead, LegacyServer, dnsServers](const Node& n, Session& s) -> Result {
        if (Result r = lenient(s, *ServerHead, n))
            return r;
        const QString type = str(n, "type");
        // A server without a type is taken for the older form. So a new-style server whose type
        // was forgotten is reported as deprecated, and then its `server` key as an unknown field.
        if (type.isEmpty() || type == "legacy") {
            // Comes before the fields are decoded: without its switch the note ends the pass here,
            // and mistakes inside the server are never reached.
            s.report(legacyDnsServers);
            if (Result r = strict(s, *LegacyServer, excluded(n, {"type", "tag"})))
                return r;
            // Upgrade(): what the address names.
            const QString address = str(n, "address");
            // Captures the scheme and the host part up to a slash, question mark or hash; a port
            // stays in the second capture. An address without "://" does not match.
            static const QRegularExpression scheme("^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]*)");
            const QRegularExpressionMatch m = scheme.match(address);
            if (!m.hasMatch())
                return {}; // local, fakeip, or a plain address for UDP (checked when it is built)
            // Lowered, because a scheme is not sensitive to case; the host stays as written.
            const QString kind = m.captured(1).toLower();
            const QString host = m.captured(2);
            if (kind == "rcode") {
                static const QStringList codes = {"success", "format_error", "server_failure", "name_error",
                                                  "not_implemented", "refused"};
                if (!codes.contains(host))
                    return fail("unknown rcode: " + host);
                return {};
            }
            if (!QStringList{"udp", "tcp", "tls", "quic", "https", "h3", "dhcp", "local", "fakeip"}.contains(kind))
                return fail("unsupported DNS server scheme: " + kind);
            if (kind != "dhcp" && kind != "local" && kind != "fakeip" && host.isEmpty())
                return fail("invalid server address");
            return {};
        }
        auto it = dnsServers.find(type);
        if (it == dnsServers.end())
            return fail("unknown transport type: " + type);
        return strict(s, *it->second, excluded(n, {"type", "tag"}));
    });

    // Rule actions (option/rule_action.go).
    const std::vector<Field> routeOptionFields = {{"override_address", S},
                                                  {"override_port", U16},
                                                  {"network_strategy", NetStrategy},
                                                  {"fallback_delay", U32},
                                                  {"udp_disable_domain_unmapping", B},
                                                  {"udp_connect", B},
                                                  {"udp_timeout", Duration},
                                                  {"tls_fragment", B},
                                                  {"tls_fragment_fallback_delay", Duration},
                                                  {"tls_record_fragment", B}};
    const Type* RouteAction = structure("option.RouteActionOptions", cat({{{"outbound", S}}, routeOptionFields}));
    // Also used on its own field list below, and shared with the route action, which adds just the
    // outbound's name.
    const Type* RouteOptionsRaw = structure("option.RawRouteOptionsActionOptions", routeOptionFields);
    const Type* RouteOptionsAction = custom("option.RouteOptionsActionOptions", [RouteOptionsRaw](const Node& n, Session& s) -> Result {
        // Lenient even though RuleAction calls strict() for it: a custom type picks its own mode,
        // so an unknown key beside a valid option passes here.
        if (Result r = lenient(s, *RouteOptionsRaw, n))
            return r;
        // The fields are taken from the type itself, so an option added to the list counts at
        // once. A value equal to zero does not count: {"udp_connect": false} is still an empty
        // action.
        bool any = false;
        for (const Field& f : RouteOptionsRaw->fields)
            any = any || present(n, f.name.c_str());
        if (!any)
            return fail("empty route option action");
        if (flag(n, "tls_fragment") && flag(n, "tls_record_fragment"))
            return fail("`tls_fragment` and `tls_record_fragment` are mutually exclusive");
        return {};
    });
    const Type* DirectActionRaw = structure("option._DirectActionOptions", dialer);
    const Type* DirectAction = custom("option.DirectActionOptions", [DirectActionRaw](const Node& n, Session& s) -> Result {
        if (Result r = lenient(s, *DirectActionRaw, n))
            return r;
        // The dial fields include detour, but a direct action connects by itself, so that one is
        // refused when it is not empty.
        if (!str(n, "detour").isEmpty())
            return fail("detour is not available in the current context");
        return {};
    });
    const Type* RejectRaw = structure("option._RejectActionOptions", {{"method", S}, {"no_drop", B}});
    const Type* RejectAction = custom("option.RejectActionOptions", [RejectRaw](const Node& n, Session& s) -> Result {
        if (Result r = lenient(s, *RejectRaw, n))
            return r;
        const QString method = str(n, "method");
        // An empty method is allowed and stands for leaving the choice out.
        if (!QStringList{"", "default", "drop", "reply"}.contains(method))
            return fail("unknown reject method: " + method);
        // no_drop concerns falling back to dropping, which contradicts a method that drops from
        // the start.
        if (method == "drop" && flag(n, "no_drop"))
            return fail("no_drop is not available in current context");
        return {};
    });
    const Type* Sniff = structure("option.RouteActionSniff", {{"sniffer", LS}, {"timeout", Duration}});
    const Type* Resolve = structure("option.RouteActionResolve", {{"server", S},
                                                                  {"strategy", Strategy},
                                                                  {"disable_cache", B},
                                                                  {"rewrite_ttl", U32},
                                                                  {"client_subnet", Prefixable}});
    const Type* ActionHead = structure("option._RuleAction", {{"action", S}});
    // The empty name is there because a rule without an action routes; "bypass" takes the same
    // fields as "route".
    std::map<QString, const Type*> actions = {{"", RouteAction},           {"route", RouteAction},
                                              {"route-options", RouteOptionsAction}, {"direct", DirectAction},
                                              {"bypass", RouteAction},     {"reject", RejectAction},
                                              {"sniff", Sniff},            {"resolve", Resolve}};
    const Type* Action = custom("option.RuleAction", [ActionHead, actions](const Node& n, Session& s) -> Result {
        if (Result r = lenient(s, *ActionHead, n))
            return r;
        const QString action = str(n, "action");
        // Takes no options, so the node is decoded strictly against a type that knows just
        // `action`; any other key left over from the rule is then unknown.
        if (action == "hijack-dns")
            return strict(s, *ActionHead, n);
        auto it = actions.find(action);
        if (it == actions.end())
            return fail("unknown rule action: " + action);
        // The action's own keys are checked in a second step, as for typed objects. A custom type
        // such as the reject action still applies its own leniency.
        return strict(s, *it->second, excluded(n, {"action"}));
    });
    // A missing server is not an error yet; Build::dnsRule() asks for it, and not for rules nested
    // in a logical one.
    const Type* DNSRouteAction = structure("option.DNSRouteActionOptions", {{"server", S},
                                                                            {"strategy", Strategy},
                                                                            {"disable_cache", B},
                                                                            {"rewrite_ttl", U32},
                                                                            {"client_subnet", Prefixable}});
    const Type* DNSRouteOptionsRaw = structure("option._DNSRouteOptionsActionOptions", {{"strategy", Strategy},
                                                                                        {"disable_cache", B},
                                                                                        {"rewrite_ttl", U32},
                                                                                        {"client_subnet", Prefixable}});
    const Type* DNSRouteOptions = custom("option.DNSRouteOptionsActionOptions", [DNSRouteOptionsRaw](const Node& n, Session& s) -> Result {
        if (Result r = lenient(s, *DNSRouteOptionsRaw, n))
            return r;
        // The same test for a value other than zero as in the route options above, so
        // {"disable_cache": false} alone is an empty action.
        bool any = false;
        for (const Field& f : DNSRouteOptionsRaw->fields)
            any = any || present(n, f.name.c_str());
        if (!any)
            return fail("empty DNS route option action");
        return {};
    });
    const Type* Predefined = structure("option.DNSRouteActionPredefined",
                                       {{"rcode", Raw}, {"answer", LS}, {"ns", LS}, {"extra", LS}});
    // Fewer actions than for routes: "sniff", "resolve", "direct" and "hijack-dns" are unknown in
    // a DNS rule. "reject" is shared by both.
    std::map<QString, const Type*> dnsActions = {{"", DNSRouteAction},
                                                 {"route", DNSRouteAction},
                                                 {"route-options", DNSRouteOptions},
                                                 {"reject", RejectAction},
                                                 {"predefined", Predefined}};
    const Type* DNSAction = custom("option.DNSRuleAction", [ActionHead, dnsActions](const Node& n, Session& s) -> Result {
        if (Result r = lenient(s, *ActionHead, n))
            return r;
        auto it = dnsActions.find(str(n, "action"));
        if (it == dnsActions.end())
            return fail("unknown DNS rule action: " + str(n, "action"));
        return strict(s, *it->second, excluded(n, {"action"}));
    });

    // Route and DNS rules (option/rule.go, option/rule_dns.go): "type", then the
    // rule's items leniently, then what is left as the action.
    const Type* LU16 = listable(U16);
    // Items that no longer work, such as geosite and geoip, are listed so that the decoder lets
    // them through and Build::ruleItems() can name the removal. ip_version takes any integer here
    // and is narrowed there.
    const std::vector<Field> commonItems = {{"inbound", LS},
                                            {"ip_version", I},
                                            {"network", LS},
                                            {"auth_user", LS},
                                            {"protocol", LS},
                                            {"domain", LS},
                                            {"domain_suffix", LS},
                                            {"domain_keyword", LS},
                                            {"domain_regex", LS},
                                            {"geosite", LS},
                                            {"source_geoip", LS},
                                            {"geoip", LS},
                                            {"source_ip_cidr", LS},
                                            {"source_ip_is_private", B},
                                            {"ip_cidr", LS},
                                            {"ip_is_private", B},
                                            {"source_port", LU16},
                                            {"source_port_range", LS},
                                            {"port", LU16},
                                            {"port_range", LS},
                                            {"process_name", LS},
                                            {"process_path", LS},
                                            {"process_path_regex", LS},
                                            {"package_name", LS},
                                            {"user", LS},
                                            {"user_id", listable(I32)},
                                            {"clash_mode", S},
                                            {"network_type", listable(Interface)},
                                            {"network_is_expensive", B},
                                            {"network_is_constrained", B},
                                            {"wifi_ssid", LS},
                                            {"wifi_bssid", LS},
                                            {"interface_address", InterfaceAddress},
                                            {"network_interface_address", InterfaceAddress},
                                            {"default_interface_address", listable(Prefixable)},
                                            {"rule_set", LS},
                                            {"rule_set_ip_cidr_match_source", B},
                                            {"invert", B},
                                            {"rule_set_ipcidr_match_source", B}};
    const Type* RawRule = structure("option.RawDefaultRule", cat({commonItems, {{"client", LS}, {"preferred_by", LS}}}));
    // Adds the items that exist for DNS rules alone. `outbound` is a matching item here, whereas
    // in a route rule the same key belongs to the action.
    const Type* RawDNSRule = structure("option.RawDefaultDNSRule", cat({commonItems,
                                                                        {{"query_type", listable(QueryType)},
                                                                         {"ip_accept_any", B},
                                                                         {"outbound", LS},
                                                                         {"rule_set_ip_cidr_accept_empty", B}}}));
    // Gives the keys that belong to a rule's items, to be taken out before the rest is read as its
    // action.
    auto keysOf = [](const Type* t) {
        std::vector<std::string> keys;
        for (const Field& f : t->fields)
            keys.push_back(f.name);
        return keys;
    };
    const Type* RuleHead = structure("option._Rule", {{"type", S}});
    // A logical rule contains rules, so the types refer to each other. These two are created empty
    // to have addresses, and their functions are filled in further down; they must be filled
    // before anything is decoded.
    Type* Rule = make(Type::Custom, "option.Rule");
    Type* DNSRule = make(Type::Custom, "option.DNSRule");
    const Type* RawLogical = structure("option.RawLogicalRule", {{"mode", S}, {"rules", slice(Rule)}, {"invert", B}});
    const Type* RawLogicalDNS = structure("option.RawLogicalDNSRule", {{"mode", S}, {"rules", slice(DNSRule)}, {"invert", B}});
    auto ruleOf = [RuleHead, keysOf](const Type* raw, const Type* logical, const Type* action) {
        // The copies captured here are pointers to types and the key helper, all of which last as
        // long as the schema.
        return [=](const Node& n, Session& s) -> Result {
            if (Result r = lenient(s, *RuleHead, n))
                return r;
            const QString type = str(n, "type");
            if (type != "" && type != "default" && type != "logical")
                return fail("unknown rule type: " + type);
            // Items and action share one object, so it is re-encoded before either is read; a port
            // of 443.0 is accepted for that reason.
            const Node body = excluded(n, {"type"});
            const Type* items = type == "logical" ? logical : raw;
            // Lenient, because the action's keys are still in the object and would count as
            // unknown.
            if (Result r = lenient(s, *items, body))
                return r;
            // What the items did not claim must belong to the action, so a misspelled item turns
            // up there: {"domian": "x", "outbound": "a"} fails with `domian: json: unknown field
            // "domian"`.
            return action->custom(excludedKeys(body, keysOf(items)), s);
        };
    };
    Rule->custom = ruleOf(RawRule, RawLogical, Action);
    DNSRule->custom = ruleOf(RawDNSRule, RawLogicalDNS, DNSAction);

    // Rule sets (option/rule_set.go).
    Type* HeadlessRule = make(Type::Custom, "option.HeadlessRule");
    // A rule without an action, used inside rule sets. Items about inbounds, users or clash modes
    // are not in the list and are refused.
    const Type* DefaultHeadless = structure("option.DefaultHeadlessRule", {{"query_type", listable(QueryType)},
                                                                           {"network", LS},
                                                                           {"domain", LS},
                                                                           {"domain_suffix", LS},
                                                                           {"domain_keyword", LS},
                                                                           {"domain_regex", LS},
                                                                           {"source_ip_cidr", LS},
                                                                           {"ip_cidr", LS},
                                                                           {"source_port", LU16},
                                                                           {"source_port_range", LS},
                                                                           {"port", LU16},
                                                                           {"port_range", LS},
                                                                           {"process_name", LS},
                                                                           {"process_path", LS},
                                                                           {"process_path_regex", LS},
                                                                           {"package_name", LS},
                                                                           {"network_type", listable(Interface)},
                                                                           {"network_is_expensive", B},
                                                                           {"network_is_constrained", B},
                                                                           {"wifi_ssid", LS},
                                                                           {"wifi_bssid", LS},
                                                                           {"network_interface_address", InterfaceAddress},
                                                                           {"default_interface_address", listable(Prefixable)},
                                                                           {"invert", B}});
    const Type* LogicalHeadless = structure("option.LogicalHeadlessRule",
                                            {{"mode", S}, {"rules", slice(HeadlessRule)}, {"invert", B}});
    // Strict at once, unlike route rules: there is no action that could claim leftover keys.
    HeadlessRule->custom = [RuleHead, DefaultHeadless, LogicalHeadless](const Node& n, Session& s) -> Result {
        if (Result r = lenient(s, *RuleHead, n))
            return r;
        const QString type = str(n, "type");
        if (type != "" && type != "default" && type != "logical")
            return fail("unknown rule type: " + type);
        return strict(s, type == "logical" ? *LogicalHeadless : *DefaultHeadless, excluded(n, {"type"}));
    };
    const Type* RuleSetHead = structure("option._RuleSet", {{"type", S}, {"tag", S}, {"format", S}});
    std::map<QString, const Type*> ruleSets = {
        {"", structure("option.PlainRuleSet", {{"rules", slice(HeadlessRule)}})},
        {"local", structure("option.LocalRuleSet", {{"path", S}})},
        {"remote", structure("option.RemoteRuleSet", {{"url", S}, {"download_detour", S}, {"update_interval", Duration}})}};
    // An inline set may leave its type out, so both names lead to the same type.
    ruleSets["inline"] = ruleSets[""];
    const Type* RuleSet = custom("option.RuleSet", [RuleSetHead, ruleSets](const Node& n, Session& s) -> Result {
        if (Result r = lenient(s, *RuleSetHead, n))
            return r;
        // Asked before the type, so a set that lacks a tag and has an unknown type is reported for
        // the tag.
        if (str(n, "tag").isEmpty())
            return fail("missing tag");
        const QString type = str(n, "type");
        auto it = ruleSets.find(type);
        if (it == ruleSets.end())
            return fail("unknown rule-set type: " + type);
        // format is taken out with type and tag, so it is no unknown field for an inline set
        // either; it is just not looked at there.
        if (Result r = strict(s, *it->second, excluded(n, {"type", "tag", "format"})))
            return r;
        // Sets that come from a file or a URL need a format; for an inline set the rules stand in
        // the document.
        if (type == "local" || type == "remote") {
            QString format = str(n, "format");
            if (format.isEmpty()) {
                // Anything from a question mark on is cut off before the ending is examined:
                // "rules.srs?v=2" becomes "rules.srs" and counts as binary. A format that is
                // written out is never compared with the ending.
                const QString where = str(n, type == "local" ? "path" : "url").section(u'?', 0, 0);
                format = where.endsWith(".json") ? "source" : where.endsWith(".srs") ? "binary" : QString();
            }
            if (format.isEmpty())
                return fail("missing format");
            if (format != "source" && format != "binary")
                return fail("unknown rule-set format: " + format);
        }
        return {};
    });

    // DNS section (option/dns.go): "fakeip" leniently (a deprecated note), the rest strictly.
    const Type* LegacyFakeip =
        structure("option.LegacyDNSFakeIPOptions", {{"enabled", B}, {"inet4_range", Prefix}, {"inet6_range", Prefix}});
    // Knows fakeip alone, so that this part can be read before and apart from the rest.
    const Type* DNSLegacyPart = structure("option.LegacyDNSOptions", {{"fakeip", LegacyFakeip}});
    const Type* RawDNS = structure("option.RawDNSOptions", {{"servers", slice(DNSServer)},
                                                            {"rules", slice(DNSRule)},
                                                            {"final", S},
                                                            {"reverse_mapping", B},
                                                            {"strategy", Strategy},
                                                            {"disable_cache", B},
                                                            {"disable_expire", B},
                                                            {"independent_cache", B},
                                                            {"cache_capacity", U32},
                                                            {"client_subnet", Prefixable}});
    const Type* DNS = custom("option.DNSOptions", [DNSLegacyPart, RawDNS](const Node& n, Session& s) -> Result {
        if (n.kind == Node::Null)
            return {};
        // Done before the servers, so the fakeip note is reported ahead of any note about a legacy
        // server, and without its switch ends the pass first.
        if (Result r = lenient(s, *DNSLegacyPart, n))
            return r;
        // A fakeip section that is empty or has `"enabled": false` is harmless and gives no note.
        if (const Node* fakeip = member(n, "fakeip"); fakeip && flag(*fakeip, "enabled"))
            s.report(legacyDnsFakeip);
        // fakeip is removed because the strict type does not know it. The section is re-encoded
        // here and its servers again on their own.
        return strict(s, *RawDNS, excluded(n, {"fakeip"}));
    });

    // Not a two-step type, so its direct fields are read as written: a default_mark of 1.0 is
    // refused, while a port of 443.0 in one of its rules passes, since rules are re-encoded.
    const Type* Route = structure("option.RouteOptions",
                                  {{"geoip", structure("option.GeoIPOptions",
                                                       {{"path", S}, {"download_url", S}, {"download_detour", S}})},
                                   {"geosite", structure("option.GeositeOptions",
                                                         {{"path", S}, {"download_url", S}, {"download_detour", S}})},
                                   {"rules", slice(Rule)},
                                   {"rule_set", slice(RuleSet)},
                                   {"final", S},
                                   {"find_process", B},
                                   {"auto_detect_interface", B},
                                   {"override_android_vpn", B},
                                   {"default_interface", S},
                                   {"default_mark", Mark},
                                   {"default_domain_resolver", Resolver},
                                   {"default_network_strategy", NetStrategy},
                                   {"default_network_type", listable(Interface)},
                                   {"default_fallback_network_type", listable(Interface)},
                                   {"default_fallback_delay", Duration}});
    // The clash_api fields about caching are known here so that Build::run() can refuse them with
    // their own message; cache_file is the section that replaces them.
    const Type* Experimental = structure(
        "option.ExperimentalOptions",
        {{"cache_file", structure("option.CacheFileOptions", {{"enabled", B},
                                                             {"path", S},
                                                             {"cache_id", S},
                                                             {"store_fakeip", B},
                                                             {"store_rdrc", B},
                                                             {"rdrc_timeout", Duration}})},
         {"clash_api", structure("option.ClashAPIOptions", {{"external_controller", S},
                                                           {"external_ui", S},
                                                           {"external_ui_download_url", S},
                                                           {"external_ui_download_detour", S},
                                                           {"secret", S},
                                                           {"default_mode", S},
                                                           {"access_control_allow_origin", LS},
                                                           {"access_control_allow_private_network", B},
                                                           {"cache_file", S},
                                                           {"cache_id", S},
                                                           {"store_mode", B},
                                                           {"store_selected", B},
                                                           {"store_fakeip", B}})},
         {"v2ray_api", structure("option.V2RayAPIOptions",
                                 {{"listen", S},
                                  {"stats", structure("option.V2RayStatsServiceOptions", {{"enabled", B},
                                                                                          {"inbounds", slice(S)},
                                                                                          {"outbounds", slice(S)},
                                                                                          {"users", slice(S)}})}})},
         {"debug", Raw}});
    const Type* Log = structure("option.LogOptions",
                                {{"disabled", B}, {"level", S}, {"output", S}, {"timestamp", B}});
    const Type* Ntp = structure("option.NTPOptions", cat({dialer, server, {{"enabled", B}, {"interval", Duration},
                                                                           {"write_to_system", B}}}));
    // Reads the tag, which duplicateTags() and start() need, and checks the type's name. The
    // members of the endpoint itself are not examined.
    const Type* Endpoint = custom("option.Endpoint", [TypeTag](const Node& n, Session& s) -> Result {
        if (Result r = lenient(s, *TypeTag, n))
            return r;
        const QString type = str(n, "type");
        if (type != "wireguard" && type != "tailscale")
            return fail("unknown endpoint type: " + type);
        return {};
    });
    Q_UNUSED(F64);
    // Made last, as it refers to the section types above. It is decoded strictly, so a misspelled
    // section name is an unknown field; "$schema" is known so that editors can use it.
    options = structure("option._Options", {{"$schema", S},
                                            {"log", Log},
                                            {"dns", DNS},
                                            {"ntp", Ntp},
                                            {"certificate", Raw},
                                            {"endpoints", slice(Endpoint)},
                                            {"inbounds", slice(Inbound)},
                                            {"outbounds", slice(Outbound)},
                                            {"route", Route},
                                            {"services", Raw},
                                            {"experimental", Experimental}});
}

// ---------------------------------------------------------------- building the service (box.New)

struct Build {
    // The same session as in decoding, so a feature reported there is not reported a second time
    // here.
    Session& session;
    // A reference: the tree must outlive the Build. It has passed decoding, so the helpers' empty
    // results mean an option was left out rather than given a wrong type.
    const Node& doc;
    // Grows while run() creates the servers, and that order matters: a legacy server's
    // address_resolver must name a server placed before it. start() reads the complete list.
    QStringList dnsTags; // transports created so far, in order
    // Set before the servers are created; dialer() uses it to tell whether the choice of a
    // resolver is ambiguous.
    int dnsTransportCount = 0;
    QString defaultResolver;

    // One shared null node, so section() can return a reference for a section that is not there
    // and callers need no null test.
    static const Node& empty()
    {
        static const Node none;
        return none;
    }
    const Node& section(const char* name) const
    {
        const Node* v = member(doc, name);
        return v ? *v : empty();
    }
    // Pointers to the elements in document order, so a position in the result is the index that
    // messages show. Static because duplicateTags() uses it without a Build.
    static std::vector<const Node*> items(const Node& obj, const char* name)
    {
        std::vector<const Node*> out;
        if (const Node* v = member(obj, name); v && v->kind == Node::Array)
            for (const Node& item : v->items)
                out.push_back(&item);
        return out;
    }

    // route/rule/rule_default.go, rule_dns.go: the items that fail when the rule is built.
    static std::optional<QString> ruleItems(const Node& rule)
    {
        // The text is compared, so a value such as "5" is refused here with the number quoted;
        // zero counts as not set.
        if (const Node* v = member(rule, "ip_version"); v && v->kind == Node::Number && v->text != "0" &&
                                                       v->text != "4" && v->text != "6")
            return "invalid ip version: " + q(v->text);
        // These items passed the decoder on purpose. An empty list does not count as using them.
        if (!strings(rule, "geosite").isEmpty())
            return QStringLiteral("geosite database is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0");
        if (!strings(rule, "source_geoip").isEmpty() || !strings(rule, "geoip").isEmpty())
            return QStringLiteral("geoip database is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0");
        return std::nullopt;
    }

    std::optional<QString> routeRule(const Node& rule)
    {
        // A logical rule is judged by its sub-rules; each comes back here, so nesting may go to
        // any depth.
        if (str(rule, "type") == "logical")
            return logical(rule, [this](const Node& sub) { return routeRule(sub); });
        if (auto bad = ruleItems(rule))
            return bad;
        // The old spelling of the option matters just in a rule that uses rule sets; without one
        // it is passed over.
        if (!strings(rule, "rule_set").isEmpty() && flag(rule, "rule_set_ipcidr_match_source"))
            return QStringLiteral("rule_set_ipcidr_match_source is deprecated in sing-box 1.10.0 and removed in sing-box 1.11.0");
        return std::nullopt;
    }

    // `top` is true for rules in the section's own list and false inside a logical rule, where a
    // sub-rule matches but takes no action and so needs no server.
    std::optional<QString> dnsRule(const Node& rule, bool top)
    {
        const bool logicalRule = str(rule, "type") == "logical";
        // Asked here although logical() asks again, because a logical rule without conditions must
        // be reported for that before its missing server.
        if (logicalRule && items(rule, "rules").empty())
            return QStringLiteral("missing conditions");
        const QString action = str(rule, "action");
        // A rule without an action routes, so it needs a server as much as one that says "route".
        if (top && (action.isEmpty() || action == "route") && str(rule, "server").isEmpty())
            return QStringLiteral("missing server field");
        if (logicalRule)
            return logical(rule, [this](const Node& sub) { return dnsRule(sub, false); });
        if (auto bad = ruleItems(rule))
            return bad;
        // May throw when the switch is not set. The rule_set test after it then never runs.
        if (!strings(rule, "outbound").isEmpty())
            session.report(outboundDnsRuleItem);
        if (!strings(rule, "rule_set").isEmpty() && flag(rule, "rule_set_ipcidr_match_source"))
            return QStringLiteral("rule_set_ipcidr_match_source is deprecated in sing-box 1.10.0 and removed in sing-box 1.11.0");
        return std::nullopt;
    }

    template <typename Sub>
    std::optional<QString> logical(const Node& rule, Sub sub)
    {
        // The order is fixed: no conditions, then the mode, then the sub-rules one by one. An
        // unknown mode hides mistakes in the sub-rules.
        const auto rules = items(rule, "rules");
        if (rules.empty())
            return QStringLiteral("missing conditions");
        const QString mode = str(rule, "mode");
        if (mode != "and" && mode != "or")
            return "unknown logical mode: " + mode;
        // Nested positions add up from the outside in, as in "sub rule[0]: sub rule[2]: invalid ip
        // version: 5".
        for (std::size_t k = 0; k < rules.size(); ++k)
            if (auto bad = sub(*rules[k]))
                return QStringLiteral("sub rule[%1]: ").arg(k) + *bad;
        return std::nullopt;
    }

    // Anything that is not an IP address counts as a domain. An empty string does not, since it
    // names nothing to resolve.
    static bool isDomain(const QString& server) { return !server.isEmpty() && QHostAddress(server).isNull(); }

    // common/dialer/dialer.go NewWithOptions: the resolver a dialer to `remoteIsDomain` needs.
    std::optional<QString> dialer(const Node& options, bool remoteIsDomain, bool directResolver)
    {
        // directResolver is true for DNS servers. They cannot fall back on the default resolver,
        // and a resolver they name is not looked up at this point; outbounds get both treatments.
        const QString detour = str(options, "detour");
        const Node* resolverNode = member(options, "domain_resolver");
        QString resolver;
        QString resolverStrategy;
        if (resolverNode && resolverNode->kind == Node::String)
            resolver = q(resolverNode->text);
        else if (resolverNode && resolverNode->kind == Node::Object) {
            resolver = str(*resolverNode, "server");
            resolverStrategy = str(*resolverNode, "strategy");
        }
        const QString strategy = str(options, "domain_strategy");
        // "as_is" asks for no particular treatment and so counts like an option that was left out.
        const bool legacyStrategy = !strategy.isEmpty() && strategy != "as_is";
        // Nothing needs resolving when the remote is an address, or when a detour is set without a
        // resolver, as the name then travels to the detour. A detour together with a resolver goes
        // on to the checks below.
        if (!remoteIsDomain || !(detour.isEmpty() || !resolver.isEmpty()))
            return std::nullopt;
        if (!resolver.isEmpty()) {
            if (!directResolver && !dnsTags.contains(resolver))
                return "domain resolver not found: " + resolver;
            // The old strategy takes effect just where the resolver brings none of its own, and is
            // reported in that case alone.
            if ((resolverStrategy.isEmpty() || resolverStrategy == "as_is") && legacyStrategy)
                session.report(legacyDomainStrategy);
            return std::nullopt;
        }
        // Stands before the default resolver on purpose: a DNS server with a domain address has to
        // name its own.
        if (directResolver)
            return QStringLiteral("missing domain resolver for domain server address");
        // A default settles the question, but must exist. Without one, up to one DNS server leaves
        // no doubt which to use; from two on the choice is unclear, and the note is reported.
        if (!defaultResolver.isEmpty()) {
            if (!dnsTags.contains(defaultResolver))
                return "default domain resolver not found: " + defaultResolver;
        } else if (dnsTransportCount >= 2) {
            session.report(missingDomainResolver);
        }
        // Reached when the default or the sole server does the resolving, where the old strategy
        // would apply as well.
        if (legacyStrategy)
            session.report(legacyDomainStrategy);
        return std::nullopt;
    }

    // option/dns.go Upgrade, dns/transport_dialer.go: a DNS server's dialer.
    std::optional<QString> dnsServer(const Node& server)
    {
        // Returns the error text or nothing. Legacy servers are judged by their address string,
        // typed ones by their fields through dialer().
        const QString type = str(server, "type");
        if (type.isEmpty() || type == "legacy") {
            const QString address = str(server, "address");
            static const QRegularExpression scheme("^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]*)");
            const QRegularExpressionMatch m = scheme.match(address);
            // Without a scheme the words "local" and "fakeip" stand for themselves, and anything
            // else is an address for plain UDP.
            const QString kind = m.hasMatch() ? m.captured(1).toLower() : address == "local" || address == "fakeip" ? address : "udp";
            // These kinds connect to no named host, so there is nothing to resolve.
            if (kind == "local" || kind == "fakeip" || kind == "dhcp" || kind == "rcode")
                return std::nullopt;
            QString host = m.hasMatch() ? m.captured(2) : address;
            // Leaves the bare host: "[::1]:53" becomes "::1", and a name with one colon loses its
            // port. An IPv6 address without brackets has more than one colon and stays whole.
            if (host.startsWith(u'[') && host.contains(u']'))
                host = host.mid(1, host.indexOf(u']') - 1);
            else if (host.count(u':') == 1)
                host = host.section(u':', 0, 0);
            if (host.isEmpty())
                return QStringLiteral("invalid server address");
            // With a detour the outbound deals with the name, so neither a resolver nor its
            // absence matters.
            if (str(server, "detour").isEmpty()) {
                const QString resolver = str(server, "address_resolver");
                if (!resolver.isEmpty()) {
                    // Checked even when the host is an address. dnsTags holds the servers created
                    // so far, so a resolver listed later in the document is not found.
                    if (!dnsTags.contains(resolver))
                        return "address resolver not found: " + resolver;
                } else if (isDomain(host)) {
                    return "missing address resolver for server: " + host;
                }
            }
            return std::nullopt;
        }
        // Passes false for the domain, so dialer() returns at once; these servers name no remote
        // host.
        if (type == "local" || type == "dhcp")
            return dialer(server, false, true);
        if (QStringList{"udp", "tcp", "tls", "quic", "https", "h3"}.contains(type)) {
            // Asked before the dialer, since an empty server would not count as a domain and would
            // slip through there.
            if (str(server, "server").isEmpty())
                return QStringLiteral("missing server address");
            return dialer(server, isDomain(str(server, "server")), true);
        }
        return std::nullopt;
    }

    // common/tls/client.go, utls_client.go, reality_client.go: the client TLS
    // configuration of an outbound whose TLS is enabled.
    static std::optional<QString> tlsClient(const Node& tls, const QString& serverAddress)
    {
        // The order of the tests decides which message a configuration with several mistakes gets.
        // The function needs no Build state, just the TLS object and the address used as a
        // fallback name.
        const Node* reality = member(tls, "reality");
        const bool withReality = reality && flag(*reality, "enabled");
        const Node* utls = member(tls, "utls");
        const bool withUtls = utls && flag(*utls, "enabled");
        // Past this line Reality implies uTLS, which the tests further down build on.
        if (withReality && !withUtls)
            return QStringLiteral("uTLS is required by reality client");
        // The outbound's own server address takes the place of a missing server_name, so the next
        // test fails just when both are empty and insecure is off.
        const QString serverName = str(tls, "server_name").isEmpty() ? serverAddress : str(tls, "server_name");
        if (serverName.isEmpty() && !flag(tls, "insecure"))
            return QStringLiteral("missing server_name or insecure=true");
        if (withUtls) {
            if (!flag(tls, "insecure") && flag(tls, "disable_sni") && withReality)
                return QStringLiteral("disable_sni is unsupported in reality");
            // The empty string is a member, so a uTLS object may leave the fingerprint out.
            static const QStringList fingerprints = {"chrome_psk", "chrome_psk_shuffle", "chrome_padding_psk_shuffle",
                                                     "chrome_pq", "chrome_pq_psk", "chrome", "", "firefox", "edge",
                                                     "safari", "360", "qq", "ios", "android", "random", "randomized"};
            if (const QString fingerprint = str(*utls, "fingerprint"); !fingerprints.contains(fingerprint))
                return "unknown uTLS fingerprint: " + fingerprint;
        }
        // common/tls/ech.go, utls_client.go
        if (const Node* ech = member(tls, "ech"); ech && flag(*ech, "enabled")) {
            // The conflict is reported ahead of the removed ECH options, so with Reality those are
            // never mentioned.
            if (withReality)
                return QStringLiteral("Reality is conflict with ECH");
            if (flag(*ech, "pq_signature_schemes_enabled") || flag(*ech, "dynamic_record_sizing_disabled"))
                return QStringLiteral("legacy ECH options are deprecated in sing-box 1.12.0 and removed in sing-box 1.13.0");
        }
        if (!withReality)
            return std::nullopt;
        // The key is 32 bytes, which takes 43 characters without padding. Index 1 of the result
        // means a character outside the alphabet or a cut-off text, and holds its position.
        const auto key = decodeRawUrlBase64(str(*reality, "public_key").toUtf8());
        if (key.index() == 1)
            return QStringLiteral("decode public_key: illegal base64 data at input byte %1").arg(std::get<1>(key));
        if (std::get<0>(key) != 32)
            return QStringLiteral("invalid public_key");
        // encoding/hex.Decode into an 8-byte array, pair by pair: a bad byte is
        // reported as it comes, a ninth pair writes past the array (Go panics
        // there, before the length check that follows it could run).
        const QString shortId = str(*reality, "short_id");
        // Gives the code in at least four hex digits with the character after it: for g this is
        // "invalid byte: U+0067 'g'".
        auto badByte = [](QChar c) {
            return QStringLiteral("decode short_id: encoding/hex: invalid byte: U+%1 '%2'")
                .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'))
                .arg(c);
        };
        auto isHex = [](QChar c) { return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f'); };
        // Points at the second character of a pair, with j - 1 at the first. After the loop j - 1
        // is the one character left over when the length is odd.
        qsizetype j = 1;
        // `written` counts the bytes stored so far. Sixteen digits fill eight bytes and end the
        // loop normally; an empty id skips it.
        for (int written = 0; j < shortId.size(); j += 2, ++written) {
            if (!isHex(shortId[j - 1]))
                return badByte(shortId[j - 1]);
            if (!isHex(shortId[j]))
                return badByte(shortId[j]);
            // Tested after both characters, so a bad ninth pair is an ordinary error and a good
            // one, from 18 digits on, is the panic.
            if (written == 8)
                throw GoPanic{QStringLiteral("runtime error: index out of range [8] with length 8")};
        }
        // "abc" decodes one pair and has c left over. That character is tested first, so "abz" is
        // reported for the z and not for its length. With 17 digits the loop ends after eight
        // pairs, and this branch gives the odd length.
        if (shortId.size() % 2 == 1) {
            if (!isHex(shortId[j - 1]))
                return badByte(shortId[j - 1]);
            return QStringLiteral("decode short_id: encoding/hex: odd length hex string");
        }
        return std::nullopt;
    }

    // Removed types come first, then "direct", then the protocols that connect to a server. The
    // result is the error text without the outbound's index, which run() adds.
    std::optional<QString> outbound(const Node& out)
    {
        const QString type = str(out, "type");
        if (type == "wireguard")
            return QStringLiteral("WireGuard outbound is deprecated in sing-box 1.11.0 and removed in sing-box 1.13.0, use "
                                  "WireGuard endpoint instead");
        if (type == "shadowsocksr")
            return QStringLiteral("ShadowsocksR is deprecated and removed in sing-box 1.6.0");
        if (type == "direct") {
            if (!str(out, "detour").isEmpty())
                return QStringLiteral("`detour` is not supported in direct context");
            // Passes true for the domain, because a direct outbound connects to whatever a rule
            // sends it, names included. It therefore needs a resolver although it has no server of
            // its own.
            if (auto bad = dialer(out, true, false))
                return bad;
            if (present(out, "proxy_protocol"))
                return QStringLiteral("Proxy Protocol is deprecated and removed in sing-box 1.6.0");
            return std::nullopt;
        }
        // Groups, block and the types accepted unread have nothing to check at creation; groups
        // are looked at in start().
        if (!QStringList{"vless", "vmess", "trojan", "shadowsocks", "hysteria2", "socks", "http"}.contains(type))
            return std::nullopt;
        if (auto bad = dialer(out, isDomain(str(out, "server")), false))
            return bad;
        // TLS that is present but not enabled is not examined, so mistakes in its keys stay
        // unnoticed until it is switched on.
        if (const Node* tls = member(out, "tls"); tls && flag(*tls, "enabled"))
            if (auto bad = tlsClient(*tls, str(out, "server")))
                return bad;
        if (type == "vless") {
            // Compared as a node, so that an absent member is passed over; an empty string is
            // allowed too.
            const Node* encoding = member(out, "packet_encoding");
            if (encoding && encoding->kind == Node::String && !QStringList{"", "packetaddr", "xudp"}.contains(q(encoding->text)))
                return "unknown packet encoding: " + q(encoding->text);
        }
        return std::nullopt;
    }

    // box.go New, in its order. Returns the error text box.New would return.
    std::optional<QString> run()
    {
        const Node& route = section("route");
        // Read before anything is built, as dialer() needs it for the outbounds. It may be a tag
        // or an object naming the server.
        if (const Node* r = member(route, "default_domain_resolver"))
            defaultResolver = r->kind == Node::String ? q(r->text) : str(*r, "server");
        const auto rules = items(route, "rules");
        for (std::size_t k = 0; k < rules.size(); ++k)
            if (auto bad = routeRule(*rules[k]))
                return QStringLiteral("initialize router: parse rule[%1]: ").arg(k) + *bad;
        // An ordinary set comparison of tags. The decoder has already refused sets without one, so
        // the empty string cannot cause a false match.
        QSet<QString> ruleSetTags;
        for (const Node* set : items(route, "rule_set")) {
            const QString tag = str(*set, "tag");
            if (ruleSetTags.contains(tag))
                return "initialize router: duplicate rule-set tag: " + tag;
            ruleSetTags.insert(tag);
        }

        const Node& dns = section("dns");
        const auto servers = items(dns, "servers");
        // Counted ahead of creation so that the number does not depend on the position reached.
        // rcode servers are not transports and do not count.
        for (const Node* server : servers)
            if (!str(*server, "address").startsWith("rcode://"))
                ++dnsTransportCount;
        // The index counts skipped entries too, so it is the position in the document.
        for (std::size_t k = 0; k < servers.size(); ++k) {
            if (str(*servers[k], "address").startsWith("rcode://"))
                continue; // turned into rule actions while decoding
            if (str(*servers[k], "tag").isEmpty()) // dns/transport_manager.go Create: os.ErrInvalid
                return QStringLiteral("initialize DNS server[%1]: invalid argument").arg(k);
            if (auto bad = dnsServer(*servers[k]))
                return QStringLiteral("initialize DNS server[%1]: ").arg(k) + *bad;
            // Added after the server has passed, so a server cannot use itself as its address
            // resolver.
            dnsTags << str(*servers[k], "tag");
        }
        // Built after the servers but before inbounds and outbounds, so a mistake in a DNS rule
        // hides one in an outbound.
        const auto dnsRules = items(dns, "rules");
        for (std::size_t k = 0; k < dnsRules.size(); ++k)
            if (auto bad = dnsRule(*dnsRules[k], true))
                return QStringLiteral("initialize dns router: parse dns rule[%1]: ").arg(k) + *bad;

        const auto inbounds = items(doc, "inbounds");
        for (std::size_t k = 0; k < inbounds.size(); ++k) {
            const Node& in = *inbounds[k];
            if (str(in, "type") != "tun")
                continue;
            // The lists are read with strings(), which sees a single address as well as several.
            // An empty list is no use of the field and passes.
            for (const char* legacy : {"inet4_address", "inet6_address", "inet4_route_address", "inet6_route_address",
                                       "inet4_route_exclude_address", "inet6_route_exclude_address"})
                if (!strings(in, legacy).isEmpty())
                    return QStringLiteral("initialize inbound[%1]: legacy tun address fields are deprecated in sing-box "
                                          "1.10.0 and removed in sing-box 1.12.0")
                        .arg(k);
            if (flag(in, "gso"))
                return QStringLiteral("initialize inbound[%1]: GSO option in tun is deprecated in sing-box 1.11.0 and "
                                      "removed in sing-box 1.12.0")
                    .arg(k);
        }

        // Here dnsTags is complete, so an outbound may name any DNS server of the document as its
        // resolver, whatever its position.
        const auto outbounds = items(doc, "outbounds");
        for (std::size_t k = 0; k < outbounds.size(); ++k)
            if (auto bad = outbound(*outbounds[k]))
                return QStringLiteral("initialize outbound[%1]: ").arg(k) + *bad;

        const Node& experimental = section("experimental");
        if (const Node* clash = member(experimental, "clash_api"); clash && clash->kind == Node::Object) {
            // Switches that are false and names that are empty pass; any real use of the old cache
            // fields ends creation.
            if (flag(*clash, "store_mode") || flag(*clash, "store_selected") || flag(*clash, "store_fakeip") ||
                !str(*clash, "cache_file").isEmpty() || !str(*clash, "cache_id").isEmpty())
                return QStringLiteral("create clash-server: cache_file and related fields in Clash API is deprecated in "
                                      "sing-box 1.8.0, use experimental.cache_file instead.");
        }
        // The section alone does no harm; it takes a listen address to ask for the API.
        if (const Node* v2ray = member(experimental, "v2ray_api"); v2ray && !str(*v2ray, "listen").isEmpty())
            return QStringLiteral("create v2ray-server: v2ray api is not included in this build, rebuild with -tags "
                                  "with_v2ray_api");
        return std::nullopt;
    }

    // Service start (run only): what the managers refuse once everything exists.
    std::optional<QString> start()
    {
        // Must follow run(), which fills dnsTags. Outbounds and endpoints share one set of names,
        // so a group or a detour may point to either.
        QSet<QString> tags;
        for (const Node* out : items(doc, "outbounds"))
            tags.insert(str(*out, "tag"));
        for (const Node* end : items(doc, "endpoints"))
            tags.insert(str(*end, "tag"));
        // adapter/outbound/manager.go, protocol/group/selector.go, urltest.go
        const QString final = str(section("route"), "final");
        if (!final.isEmpty() && !tags.contains(final))
            return "default outbound not found: " + final;
        const auto outbounds = items(doc, "outbounds");
        for (std::size_t k = 0; k < outbounds.size(); ++k) {
            const Node& out = *outbounds[k];
            const QString type = str(out, "type");
            if (type != "selector" && type != "urltest")
                continue;
            const QStringList members = strings(out, "outbounds");
            // Members are looked up across the document, the default below just within the group:
            // it must be one of the selector's own members, even if an outbound of that name
            // exists elsewhere.
            for (const QString& m : members)
                if (!tags.contains(m))
                    return QStringLiteral("dependency[%1] not found for outbound[%2]").arg(m, str(out, "tag"));
            const QString def = str(out, "default");
            if (!def.isEmpty() && !members.contains(def))
                return QStringLiteral("start outbound/%1[%2]: default outbound not found: %3").arg(type, str(out, "tag"), def);
        }
        // common/dialer/detour.go InitializeDetour, called by the typed remote DNS
        // transports at their start (legacy servers are exempt).
        QSet<QString> emptyDirect;
        for (const Node* out : outbounds) {
            if (str(*out, "type") != "direct")
                continue;
            // Type and tag do not count, and neither do nulls or empty containers. {"type":
            // "direct", "tag": "d"} is empty; a bind_interface makes it useful as a detour.
            bool empty = true;
            for (const auto& m : out->members)
                empty = empty && (m.first == "type" || m.first == "tag" || isEmptyValue(m.second) || m.second.kind == Node::Null);
            if (empty)
                emptyDirect.insert(str(*out, "tag"));
        }
        for (const Node* server : items(section("dns"), "servers")) {
            QString type = str(*server, "type");
            const bool legacy = type.isEmpty() || type == "legacy";
            // Needed for the messages, which name the type, and for the test whether the server
            // connects to anything at all.
            if (legacy) { // the type its address upgrades to (option/dns.go Upgrade)
                const QString address = str(*server, "address");
                type = address.contains("://") ? address.section("://", 0, 0).toLower()
                       : address == "local" || address == "fakeip" ? address : QStringLiteral("udp");
            }
            const QString detour = str(*server, "detour");
            // Servers of other kinds and those without a detour have nothing to look up.
            if (!QStringList{"udp", "tcp", "tls", "quic", "https", "h3"}.contains(type) || detour.isEmpty())
                continue;
            if (!tags.contains(detour))
                return QStringLiteral("start dns/%1[%2]: outbound detour not found: %3").arg(type, str(*server, "tag"), detour);
            // A missing detour is an error for both forms; pointing at an empty direct outbound is
            // one for typed servers alone.
            if (!legacy && emptyDirect.contains(detour))
                return QStringLiteral("start dns/%1[%2]: detour to an empty direct outbound makes no sense")
                    .arg(type, str(*server, "tag"));
        }
        // dns/transport_manager.go
        const QString dnsFinal = str(section("dns"), "final");
        if (!dnsFinal.isEmpty() && !dnsTags.contains(dnsFinal))
            return "default DNS server not found: " + dnsFinal;
        // route/rule/rule_item_rule_set.go
        QSet<QString> sets;
        // Collected here anew, since the set used for the duplicate test in run() is local to it.
        for (const Node* set : items(section("route"), "rule_set"))
            sets.insert(str(*set, "tag"));
        const auto rules = items(section("route"), "rules");
        for (std::size_t k = 0; k < rules.size(); ++k)
            for (const QString& tag : strings(*rules[k], "rule_set"))
                if (!sets.contains(tag))
                    return QStringLiteral("initialize rule[%1]: rule-set not found: %2").arg(k).arg(tag);
        const auto dnsRules = items(section("dns"), "rules");
        for (std::size_t k = 0; k < dnsRules.size(); ++k)
            for (const QString& tag : strings(*dnsRules[k], "rule_set"))
                if (!sets.contains(tag))
                    return QStringLiteral("initialize DNS rule[%1]: rule-set not found: %2").arg(k).arg(tag);
        return std::nullopt;
    }
};

// option/options.go checkOptions
std::optional<QString> duplicateTags(const Node& doc)
{
    // A tag left out is replaced by the position, and that can collide with a written one: in
    // [{"tag": "1"}, {}] the second entry also becomes "1" and is a duplicate.
    QSet<QString> seen;
    int index = 0;
    for (const Node* in : Build::items(doc, "inbounds")) {
        QString tag = str(*in, "tag");
        if (tag.isEmpty())
            tag = QString::number(index);
        if (seen.contains(tag))
            return "duplicate inbound tag: " + tag;
        seen.insert(tag);
        ++index;
    }
    // Cleared, as inbounds have names of their own. It is not cleared between outbounds and
    // endpoints, which share one set, so the same tag in both lists is refused.
    seen.clear();
    for (const char* section : {"outbounds", "endpoints"}) {
        index = 0;
        for (const Node* out : Build::items(doc, section)) {
            QString tag = str(*out, "tag");
            if (tag.isEmpty())
                tag = QString::number(index);
            if (seen.contains(tag))
                return "duplicate outbound/endpoint tag: " + tag;
            seen.insert(tag);
            ++index;
        }
    }
    return std::nullopt;
}

// sing: common/json/comment.go: "#" and "//" comments to the end of the line
// (the newline stays), "/* */" comments, strings in either quote left alone.
QByteArray withoutComments(const QByteArray& in)
{
    // The result is never longer than the input, so one reservation is enough.
    QByteArray out;
    out.reserve(in.size());
    // The state carries what was seen before the current character. A slash, and a backslash too,
    // is held back until the next character shows what it means.
    enum { Content, Escape, Double, DoubleEscape, Single, SingleEscape, Line, Slash, Block, BlockStar } state = Content;
    for (char x : in) {
        switch (state) {
        case Content:
            if (x == '"')
                state = Double, out += x;
            else if (x == '\'')
                state = Single, out += x;
            else if (x == '\\')
                state = Escape;
            else if (x == '#')
                state = Line;
            else if (x == '/')
                state = Slash;
            else
                out += x;
            break;
        // Writes the held backslash and the character after it unexamined, so a quote or a hash
        // behind a backslash starts nothing, even outside a string.
        case Escape: out += '\\', out += x, state = Content; break;
        // The closing quote changes the state and is then written by the last branch. Comment
        // signs are not looked for here, so a "//" inside a string, as in a URL, survives.
        case Double:
            if (x == '"')
                state = Content;
            if (x == '\\')
                state = DoubleEscape;
            else
                out += x;
            break;
        // Keeps an escaped quote from ending the string: in "a\"#b" the hash is still content.
        case DoubleEscape: out += '\\', out += x, state = Double; break;
        // JSON has no such strings, so GoScanner refuses the quote afterwards; the text inside is
        // kept so that the error is the one for the document as written.
        case Single:
            if (x == '\'')
                state = Content;
            if (x == '\\')
                state = SingleEscape;
            else
                out += x;
            break;
        case SingleEscape: out += '\\', out += x, state = Single; break;
        // The newline is kept, so tokens stay separated and later lines keep their row number.
        case Line:
            if (x == '\n')
                out += x, state = Content;
            break;
        // A slash that starts no comment is written together with the character after it, which
        // leaves the error to the scanner.
        case Slash:
            if (x == '/')
                state = Line;
            else if (x == '*')
                state = Block;
            else
                out += '/', out += x, state = Content;
            break;
        // Nothing of a block comment is written, not even its line breaks.
        case Block:
            if (x == '*')
                state = BlockStar;
            break;
        case BlockStar:
            state = x == '/' ? Content : x == '*' ? BlockStar : Block;
            break;
        }
    }
    // A slash at the very end has no next character to release it and is added here.
    if (state == Slash)
        out += '/';
    return out;
}

// Go's encoding/json scanner as the Decoder meets it: the first syntax error
// ("invalid character 'x' after object key"), or "unexpected EOF" inside a
// value, or "EOF" before one. Text after the first value is never read.
class GoScanner {
public:
    // Holds a reference, so the text must outlive the scanner. An object is meant for one scan,
    // since the position is not reset.
    explicit GoScanner(const QByteArray& data) : m_data(data) {}

    // "" when the first value is well formed; else the error and, for a
    // syntax error, the byte offset Go reports (one past the bad byte).
    QString scan(qsizetype* offset)
    {
        try {
            space();
            // Nothing but white space. The offset is left as the caller set it, because this error
            // has no position.
            if (m_pos >= m_data.size())
                return QStringLiteral("EOF");
            // Just the first value is read; whatever follows it does not matter to the result.
            value("looking for beginning of value");
            return {};
        } catch (const Bad& bad) {
            *offset = bad.offset;
            return bad.text;
        }
    }

private:
    // Thrown from any depth of the recursive descent and caught in scan(). An offset of -1 stands
    // for the end of the input, which is reported without a position.
    struct Bad {
        QString text;
        qsizetype offset;
    };
    const QByteArray& m_data;
    qsizetype m_pos = 0;

    // Writes a byte as Go's error messages do: a line feed as '\n', a byte without a short form as
    // '\x1f', a printable one as itself.
    static QString quoteChar(char c)
    {
        if (c == '\'')
            return QStringLiteral("'\\''");
        if (c == '"')
            return QStringLiteral("'\"'");
        // Covers the codes 0 to 13; the bound in the next test must match the length of this
        // table.
        static const char* names[] = {"\\x00", "\\x01", "\\x02", "\\x03", "\\x04", "\\x05", "\\x06", "\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
        const auto u = static_cast<unsigned char>(c);
        if (u < 14)
            return QStringLiteral("'%1'").arg(QLatin1String(names[u]));
        if (u < 0x20 || u == 0x7f)
            return QStringLiteral("'\\x%1'").arg(u, 2, 16, QChar(u'0'));
        if (u == '\\')
            return QStringLiteral("'\\\\'");
        return "'" + QString(QChar(u)) + "'";
    }
    // The one place that turns the end of the text into an error. Callers use it wherever
    // something more has to follow.
    char peek()
    {
        if (m_pos >= m_data.size())
            throw Bad{QStringLiteral("unexpected EOF"), -1};
        return m_data[m_pos];
    }
    // Reads the byte at m_pos, so callers must have made sure with peek() that there is one.
    [[noreturn]] void bad(const char* context)
    {
        throw Bad{"invalid character " + quoteChar(m_data[m_pos]) + " " + context, m_pos + 1};
    }
    void space()
    {
        while (m_pos < m_data.size() && (m_data[m_pos] == ' ' || m_data[m_pos] == '\t' || m_data[m_pos] == '\r' || m_data[m_pos] == '\n'))
            ++m_pos;
    }
    // The first character decides the kind, since no two kinds of JSON value start alike. The
    // context is used when none fits.
    void value(const char* context)
    {
        const char c = peek();
        if (c == '{')
            return object();
        if (c == '[')
            return array();
        if (c == '"')
            return string();
        if (c == '-' || (c >= '0' && c <= '9'))
            return number();
        if (c == 't')
            return literal("true");
        if (c == 'f')
            return literal("false");
        if (c == 'n')
            return literal("null");
        bad(context);
    }
    void object()
    {
        ++m_pos;
        space();
        // An empty object is settled here, so the loop may insist on a key in each round.
        if (peek() == '}') {
            ++m_pos;
            return;
        }
        for (;;) {
            // Also reached after a comma, so a trailing one, as in {"a": 1,}, gives "invalid
            // character '}' looking for beginning of object key string".
            if (peek() != '"')
                bad("looking for beginning of object key string");
            string();
            space();
            if (peek() != ':')
                bad("after object key");
            ++m_pos;
            space();
            value("looking for beginning of value");
            space();
            if (peek() == ',') {
                ++m_pos;
                space();
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return;
            }
            bad("after object key:value pair");
        }
    }
    void array()
    {
        ++m_pos;
        space();
        if (peek() == ']') {
            ++m_pos;
            return;
        }
        for (;;) {
            // After a comma a value is required, so [1,] fails at the bracket with "looking for
            // beginning of value".
            value("looking for beginning of value");
            space();
            if (peek() == ',') {
                ++m_pos;
                space();
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return;
            }
            bad("after array element");
        }
    }
    void string()
    {
        ++m_pos;
        for (;;) {
            const char c = peek();
            if (c == '"') {
                ++m_pos;
                return;
            }
            // A raw line break or tab inside a string is refused; as an escape it is fine. The
            // cast keeps bytes of UTF-8 text, which may be negative as char, from being taken for
            // control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                bad("in string literal");
            if (c == '\\') {
                ++m_pos;
                const char e = peek();
                if (e == 'u') {
                    // Steps before each test, so afterwards the position is on the fourth digit
                    // and the common step at the end of the loop moves past it.
                    for (int k = 0; k < 4; ++k) {
                        ++m_pos;
                        if (!std::isxdigit(static_cast<unsigned char>(peek())))
                            bad("in \\u hexadecimal character escape");
                    }
                } else if (!QByteArray("\"\\/bfnrt").contains(e)) {
                    bad("in string escape code");
                }
            }
            ++m_pos;
        }
    }
    // Does not throw at the end of the text, as a number may be the last thing in the document.
    bool digitAt() { return m_pos < m_data.size() && m_data[m_pos] >= '0' && m_data[m_pos] <= '9'; }
    void number()
    {
        if (m_data[m_pos] == '-') {
            ++m_pos;
            if (!digitAt()) {
                // Throws "unexpected EOF" when nothing follows the minus sign; otherwise it
                // returns, and bad() names the character. The same pair follows the decimal point
                // and the exponent.
                peek();
                bad("in numeric literal");
            }
        }
        // A zero ends the integer part. In [012] the number is 0, and the 1 is then refused by
        // array() as "after array element".
        if (m_data[m_pos] == '0')
            ++m_pos;
        else
            while (digitAt())
                ++m_pos;
        if (m_pos < m_data.size() && m_data[m_pos] == '.') {
            ++m_pos;
            if (!digitAt()) {
                peek();
                bad("after decimal point in numeric literal");
            }
            while (digitAt())
                ++m_pos;
        }
        if (m_pos < m_data.size() && (m_data[m_pos] == 'e' || m_data[m_pos] == 'E')) {
            ++m_pos;
            if (m_pos < m_data.size() && (m_data[m_pos] == '+' || m_data[m_pos] == '-'))
                ++m_pos;
            if (!digitAt()) {
                peek();
                bad("in exponent of numeric literal");
            }
            while (digitAt())
                ++m_pos;
        }
    }
    void literal(const char* word)
    {
        // "trux" gives "invalid character 'x' in literal true (expecting 'e')"; a word cut short
        // by the end of the text gives "unexpected EOF".
        for (qsizetype k = 0; word[k]; ++k, ++m_pos)
            if (peek() != word[k]) {
                const QString context = QStringLiteral("in literal %1 (expecting '%2')").arg(QLatin1String(word)).arg(QChar(word[k]));
                throw Bad{"invalid character " + quoteChar(m_data[m_pos]) + " " + context, m_pos + 1};
            }
    }
};

// sing: common/json/unmarshal.go: a syntax error gains "row R, column C",
// counted in the document as written at the offset of the filtered text.
QString syntaxError(const QByteArray& original, const QString& text, qsizetype offset)
{
    // Errors at the end of the text have no position to count and keep their wording.
    if (offset < 0)
        return text;
    // The offset is one past the bad byte, so the prefix includes it and columns start at 1. For a
    // brace, a line break and then "]" the offset is 3, which gives row 2, column 1.
    const QByteArray prefix = original.left(offset);
    const int row = int(prefix.count('\n')) + 1;
    const int column = int(prefix.size() - prefix.lastIndexOf('\n') - 1);
    return QStringLiteral("%1: row %2, column %3").arg(text).arg(row).arg(column);
}

// The common path of both public functions; `running` adds the start phase and the prefixes of the
// `run` command.
CheckOutcome evaluate(const QByteArray& content, const QString& path, const CheckEnvironment& env, bool running)
{
    CheckOutcome out;
    // Made outside the try block, so that its lines are still there when an exception has ended
    // the work.
    Session session(env);
    // Every way out goes through this, so the collected lines are never left behind.
    auto finish = [&](CheckStage stage, const QString& fatal) {
        out.stage = stage;
        out.fatal = fatal;
        out.lines = session.lines;
        return out;
    };
    try {
        const QByteArray filtered = withoutComments(content);
        qsizetype offset = -1;
        // Has to run before the parser, whose own syntax errors are discarded. The position refers
        // to the filtered text, while rows and columns are counted in the original.
        if (const QString bad = GoScanner(filtered).scan(&offset); !bad.isEmpty())
            return finish(CheckStage::Decode, "decode config at " + path + ": " + syntaxError(content, bad, offset));
        // Go takes text that is not UTF-8 and reads U+FFFD in its place.
        NodeBuilder builder;
        // fromUtf8() replaces invalid sequences, which the parser would refuse. Not being strict
        // makes it stop after the first value, as the scanner does.
        const bool parsed = nlohmann::json::sax_parse(QString::fromUtf8(filtered).toStdString(), &builder,
                                                       nlohmann::json::input_format_t::json, /*strict=*/false);
        // A fallback for text that passed the scanner but that the parser still turns down.
        if (!parsed)
            return finish(CheckStage::Decode, "decode config at " + path + ": unexpected EOF");
        const Node& doc = builder.root;
        // A lone null is accepted as a configuration with nothing set, since null fits a struct.
        if (doc.kind != Node::Object && doc.kind != Node::Null)
            return finish(CheckStage::Decode, "decode config at " + path + ": json: cannot unmarshal " +
                                                  (doc.kind == Node::Array ? "array" : doc.kind == Node::String ? "string" : doc.kind == Node::Bool ? "bool" : "number") +
                                                  " into Go value of type option._Options");
        // Decodes the tree as a whole; the result carries the path of the first error. Notes about
        // legacy DNS servers and fakeip can throw from here.
        if (Result r = strict(session, *Types::get().options, doc))
            return finish(CheckStage::Decode, "decode config at " + path + ": " + r->text);
        // Asked after decoding, so a wrong value anywhere is reported before a repeated tag, and
        // before anything is created.
        if (auto dup = duplicateTags(doc))
            return finish(CheckStage::Decode, "decode config at " + path + ": " + *dup);
        // Refers to the session and the tree, both of which live until the end of this block.
        Build build{session, doc, {}, 0, {}};
        if (auto bad = build.run())
            return finish(CheckStage::Create, running ? "create service: " + *bad : *bad);
        // start() uses what run() collected, so it may follow a successful run() and nothing else.
        if (running)
            if (auto bad = build.start())
                return finish(CheckStage::Start, "start service: " + *bad);
    } catch (const FatalExit& fatal) {
        // Keeps the lines gathered so far, the last of them being the error line of the note that
        // was not permitted.
        return finish(CheckStage::Fatal, fatal.text);
    } catch (const GoPanic& panic) {
        return finish(CheckStage::Panic, panic.text);
    }
    return finish(CheckStage::Passed, QString());
}

} // namespace

// Stops after creation. Names that are resolved at start, such as route.final or the members of a
// selector, are therefore not examined here.
CheckOutcome checkConfiguration(const QByteArray& content, const QString& path, const CheckEnvironment& env)
{
    return evaluate(content, path, env, false);
}

// Goes on to the start phase: a route.final that names no outbound passes a check and fails here
// with "start service: default outbound not found: ..." and its name.
CheckOutcome runConfiguration(const QByteArray& content, const QString& path, const CheckEnvironment& env)
{
    return evaluate(content, path, env, true);
}

} // namespace lumora::simcore
