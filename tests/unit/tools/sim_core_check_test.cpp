// The stand-in core's `check` says what sing-box 1.13.2 says: a table of small
// documents (the legacy forms of 1.8-1.12, each refusal of 1.13, and the
// lenient corners of its decoder), each run through the stand-in binary as the
// client runs it: `sing-box.exe check -c FILE`.
#include "core_config.h"
#include "sim_tools_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace lumora;
using namespace lumora::test;

namespace {

// The four switches the client sets at launch (engine_config.cpp).
const QStringList clientSwitches = {"ENABLE_DEPRECATED_LEGACY_DNS_FAKEIP_OPTIONS", "ENABLE_DEPRECATED_LEGACY_DNS_SERVERS",
                                    "ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER", "ENABLE_DEPRECATED_OUTBOUND_DNS_RULE_ITEM"};

// runCore passes this on as simcore::DeprecatedSwitches. The four variables are set in the child's
// environment in both modes, so a Strict case also shows that a set variable changes nothing.
// serviceStyle is run both ways: it is fatal in Strict and passes in HonourClient.
enum class Mode {
    Strict,        // the stand-in's default: the variables count as absent, even when set
    HonourClient,  // honour the variables; the four the client sets are "true"
};

// One row of the table, filled by position, so the order of the fields matters and the two with
// defaults must stay last. The text members point to string literals, which live as long as the
// program, so gtest may copy rows freely.
struct Case {
    // Also the name of the gtest case, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    const char* source; // the sing-box file (at v1.13.2) the expectation comes from
    // Written to the file byte for byte. It need not be valid JSON: some rows test comments, a
    // trailing comma or text that breaks off.
    const char* document;
    // The FATAL line's text after "FATAL[0000] " ("" when the check passes);
    // "@" stands for "decode config at <file>".
    const char* fatal;
    // Left empty, it means that the ERROR lines are not looked at, not that there must be none.
    const char* errorLine = ""; // the ERROR line a deprecated feature prints before it
    Mode mode = Mode::Strict;
};

// A document that must pass in Strict mode, so it keeps clear of what later rows refuse: its DNS
// servers have a type instead of an address URL, the tun inbound has address instead of
// inet4_address, DNS is caught by the hijack-dns action instead of a dns outbound, and route names
// a default_domain_resolver. The row missing_domain_resolver shows what two DNS servers without
// such a resolver lead to. A deprecated field added here would make modern_candidate fail.
const char* const modern = R"({
  "log": {"level": "info", "timestamp": true},
  "dns": {
    "servers": [
      {"type": "https", "tag": "remote", "server": "1.1.1.1", "detour": "proxy"},
      {"type": "local", "tag": "local"}
    ],
    "rules": [{"domain_suffix": ["ru"], "server": "local"}],
    "final": "remote", "strategy": "ipv4_only"
  },
  "inbounds": [{"type": "tun", "tag": "tun-in", "interface_name": "lumora0", "address": ["172.19.0.1/30"],
                "mtu": 9000, "auto_route": true, "strict_route": true, "stack": "mixed"}],
  "outbounds": [
    {"type": "selector", "tag": "proxy", "outbounds": ["node"], "default": "node"},
    {"type": "vless", "tag": "node", "server": "203.0.113.10", "server_port": 443,
     "uuid": "6513270e-269e-4d37-b2a7-4de452e6b438", "flow": "xtls-rprx-vision",
     "tls": {"enabled": true, "server_name": "www.microsoft.com", "utls": {"enabled": true, "fingerprint": "firefox"},
             "reality": {"enabled": true, "public_key": "pgwS0okYXZUO6IE2CRZvaxE9F41sD9OQH_I5oaCV8g8", "short_id": "c17149d4"}}},
    {"type": "direct", "tag": "direct"},
    {"type": "block", "tag": "block"}
  ],
  "route": {
    "rules": [{"action": "sniff"}, {"protocol": "dns", "action": "hijack-dns"},
              {"domain_suffix": "ru", "outbound": "direct"}, {"ip_is_private": true, "outbound": "direct"}],
    "final": "proxy", "auto_detect_interface": true, "default_domain_resolver": "local"
  },
  "experimental": {
    "cache_file": {"enabled": true, "store_rdrc": true},
    "clash_api": {"external_controller": "127.0.0.1:9090", "secret": "s3cr3t",
                  "access_control_allow_origin": ["http://127.0.0.1"], "access_control_allow_private_network": false}
  }
})";

// The service's own style (our sandbox's default subscription): legacy DNS
// servers and the `outbound` DNS rule item, which 1.13 accepts only with switches.
const char* const serviceStyle = R"({
  "dns": {"servers": [{"tag": "remote", "address": "https://1.1.1.1/dns-query", "detour": "proxy"},
                      {"tag": "local", "address": "local", "detour": "direct"}],
          "rules": [{"outbound": "any", "server": "local"}], "final": "remote"},
  "inbounds": [{"type": "tun", "tag": "tun-in", "interface_name": "lumora0", "address": ["172.19.0.1/30"], "auto_route": true}],
  "outbounds": [{"type": "selector", "tag": "proxy", "outbounds": ["node"]},
                {"type": "vless", "tag": "node", "server": "node.example.com", "server_port": 443, "uuid": "6513270e-269e-4d37-b2a7-4de452e6b438"},
                {"type": "direct", "tag": "direct"}],
  "route": {"rules": [{"protocol": "dns", "action": "hijack-dns"}], "final": "proxy"}
})";

// Shared by the row with a single legacy server and by service_style_strict. That document uses
// more than one deprecated feature, but the legacy servers are met first and end the check, so
// this is the one ERROR line expected.
const char* const legacyDnsError =
    "legacy DNS servers is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0, checkout "
    "documentation for migration: https://sing-box.sagernet.org/migration/#migrate-to-new-dns-server-formats";

// The rows are grouped roughly by the stage that decides. For trailing_comma the brace after the
// comma is the 27th character of the second line, hence row 2, column 27. Port 443.0 passes in an
// outbound, where the number is re-encoded as 443 before the strict step, while 123.0 in ntp is
// decoded as written and refused. Re-encoding does not help 50.5, which is no integer. A decoding
// error starts with the file's place, "@", but an error from building the service is printed
// without it.
const Case cases[] = {
    // What passes, including the lenient corners of the two-step decoding.
    {"modern_candidate", "option/*.go", modern, ""},
    {"empty_document", "option/options.go", "{}", ""},
    {"comments_allowed", "sing: common/json/comment.go", "// a comment\n{/* inline */ \"log\": {\"level\": \"warn\"}}", ""},
    {"hash_comments_and_text_after_the_document", "sing: common/json/comment.go, encoding/json Decoder",
     "# a comment\n{\"log\": {}} and text the decoder never reads", ""},
    {"trailing_comma", "encoding/json scanner, sing: common/json/unmarshal.go",
     "{\n  \"log\": {\"level\": \"info\",}\n}",
     "@: invalid character '}' looking for beginning of object key string: row 2, column 27"},
    {"cut_short", "encoding/json Decoder", "{\"log\": ", "@: unexpected EOF"},
    {"float_port_in_outbound_passes_through_float64", "sing: common/json/badjson/object.go",
     R"({"outbounds": [{"type": "vless", "tag": "n", "server": "1.2.3.4", "server_port": 443.0, "uuid": "u"},
                       {"type": "urltest", "tag": "auto", "outbounds": ["n"], "tolerance": 50.0}]})",
     ""},
    {"empty_values_are_dropped_before_the_strict_step", "sing: common/json/badjson/object.go",
     R"({"outbounds": [{"type": "direct", "tag": "d", "multiplex": {}, "anything": [], "nested": {"a": []}}]})", ""},
    {"key_letter_case_folds", "sing: common/json/internal/contextjson/decode.go",
     R"({"outbounds": [{"type": "vless", "tag": "n", "Server": "1.2.3.4", "SERVER_PORT": 443, "uuid": "u"}]})", ""},
    {"listable_takes_one_value_or_a_list", "sing: common/json/badoption/listable.go",
     R"({"route": {"rules": [{"domain": "a.example", "outbound": "d"}, {"domain": ["b.example"], "port": 443, "outbound": "d"}]},
        "outbounds": [{"type": "direct", "tag": "d"}]})",
     ""},
    {"rule_to_a_missing_outbound_passes_check", "route/route.go (found per connection)",
     R"({"route": {"rules": [{"domain": "a.example", "outbound": "nowhere"}]}})", ""},
    {"dns_rule_to_a_missing_server_passes_check", "dns/router.go (found per query)",
     R"({"dns": {"servers": [{"type": "local", "tag": "l"}], "rules": [{"domain": "a.example", "server": "nowhere"}]}})", ""},
    {"legacy_inbound_sniff_fields_are_ignored", "option/outbound.go (checked for outbounds only)",
     R"({"inbounds": [{"type": "tun", "tag": "t", "address": "172.19.0.1/30", "sniff": true, "endpoint_independent_nat": true}]})",
     ""},
    {"domain_resolver_object_is_lenient", "option/outbound.go (DomainResolveOptions)",
     R"({"dns": {"servers": [{"type": "local", "tag": "local"}]},
        "outbounds": [{"type": "direct", "tag": "d", "domain_resolver": {"server": "local", "anything": 1}}]})",
     ""},
    {"service_style_with_the_client_switches", "experimental/deprecated/stderr.go", serviceStyle, "", "", Mode::HonourClient},

    // Decoding refusals.
    {"unknown_top_level_field", "option/options.go", R"({"foo": 1})", R"(@: foo: json: unknown field "foo")"},
    {"unknown_outbound_field", "option/direct.go",
     R"({"outbounds": [{"type": "direct", "tag": "d", "foo": 1}]})", R"(@: outbounds[0].foo: json: unknown field "foo")"},
    {"fingerprint_outside_utls", "option/tls.go",
     R"({"outbounds": [{"type": "vless", "tag": "n", "server": "1.2.3.4", "server_port": 443, "uuid": "u",
                        "tls": {"enabled": true, "fingerprint": "chrome"}}]})",
     R"(@: outbounds[0].tls.fingerprint: json: unknown field "fingerprint")"},
    {"port_as_string", "option/outbound.go (ServerOptions)",
     R"({"outbounds": [{"type": "vless", "tag": "n", "server": "1.2.3.4", "server_port": "8443", "uuid": "u"}]})",
     "@: outbounds[0].server_port: json: cannot unmarshal string into Go value of type uint16"},
    {"fractional_integer", "sing: common/json/internal/contextjson/decode.go (literalStore)",
     R"({"outbounds": [{"type": "urltest", "tag": "auto", "outbounds": [], "tolerance": 50.5}]})",
     "@: outbounds[0].tolerance: json: cannot unmarshal number 50.5 into Go value of type uint16"},
    {"float_integer_decoded_as_written", "option/ntp.go (decoded without the re-encoding step)",
     R"({"ntp": {"enabled": true, "server": "time.apple.com", "server_port": 123.0}})",
     "@: ntp.server_port: json: cannot unmarshal number 123.0 into Go value of type uint16"},
    {"bool_as_string", "option/tun.go",
     R"({"inbounds": [{"type": "tun", "tag": "t", "auto_route": "true"}]})",
     "@: inbounds[0].auto_route: json: cannot unmarshal string into Go value of type bool"},
    {"tun_address_without_prefix_reports_both_attempts", "sing: common/json/badoption/listable.go",
     R"({"inbounds": [{"type": "tun", "tag": "t", "address": "172.19.0.1"}]})",
     R"(@: inbounds[0].address: (netip.ParsePrefix("172.19.0.1"): no '/' | json: cannot unmarshal string into Go value of type []netip.Prefix))"},
    {"tun_address_in_a_short_form_go_does_not_read", "net/netip (ParsePrefix), sing: badoption/listable.go",
     R"({"inbounds": [{"type": "tun", "tag": "t", "address": ["172.19.1/30"]}]})",
     R"(@: inbounds[0].address: (json: cannot unmarshal array into Go value of type netip.Prefix | netip.ParsePrefix("172.19.1/30"): ParseAddr("172.19.1"): IPv4 address too short))"},
    {"dns_outbound_removed", "option/outbound.go",
     R"({"outbounds": [{"type": "direct", "tag": "direct"}, {"type": "dns", "tag": "dns-out"}],
        "route": {"rules": [{"protocol": "dns", "outbound": "dns-out"}]}})",
     "@: outbounds[1]: dns outbound is deprecated in sing-box 1.11.0 and removed in sing-box 1.13.0, use rule actions instead"},
    {"unknown_outbound_type", "option/outbound.go", R"({"outbounds": [{"type": "hysteria3", "tag": "h"}]})",
     "@: outbounds[0]: unknown outbound type: hysteria3"},
    {"wireguard_outbound_fields", "include/registry.go (a stub without fields)",
     R"({"outbounds": [{"type": "wireguard", "tag": "wg", "private_key": "k"}]})",
     R"(@: outbounds[0].private_key: json: unknown field "private_key")"},
    {"direct_destination_override", "option/direct.go",
     R"({"outbounds": [{"type": "direct", "tag": "d", "override_address": "1.1.1.1"}]})",
     "@: outbounds[0]: destination override fields in direct outbound are deprecated in sing-box 1.11.0 and removed in "
     "sing-box 1.13.0, use route options instead"},
    {"duplicate_outbound_tag", "option/options.go",
     R"({"outbounds": [{"type": "direct", "tag": "x"}, {"type": "block", "tag": "x"}]})",
     "@: duplicate outbound/endpoint tag: x"},
    {"duplicate_inbound_tag", "option/options.go",
     R"({"inbounds": [{"type": "mixed", "tag": "in"}, {"type": "socks", "tag": "in"}]})", "@: duplicate inbound tag: in"},
    {"unknown_route_rule_field", "option/rule.go, option/rule_action.go",
     R"({"route": {"rules": [{"domain": "a.example", "outbound": "d", "foo": 1}]}})",
     R"(@: route.rules[0].foo: json: unknown field "foo")"},
    {"hijack_dns_takes_no_outbound", "option/rule_action.go",
     R"({"route": {"rules": [{"protocol": "dns", "action": "hijack-dns", "outbound": "dns-out"}]}})",
     R"(@: route.rules[0].outbound: json: unknown field "outbound")"},
    {"unknown_rule_action", "option/rule_action.go", R"({"route": {"rules": [{"action": "hijack"}]}})",
     "@: route.rules[0]: unknown rule action: hijack"},
    {"unknown_dns_rule_field", "option/rule_dns.go",
     R"({"dns": {"servers": [{"type": "local", "tag": "l"}], "rules": [{"domain": "a.example", "server": "l", "foo": 1}]}})",
     R"(@: dns.rules[0].foo: json: unknown field "foo")"},
    {"clash_api_unknown_field", "option/experimental.go",
     R"({"experimental": {"clash_api": {"external_controller": "127.0.0.1:9090", "external_ui_url": "x"}}})",
     R"(@: experimental.clash_api.external_ui_url: json: unknown field "external_ui_url")"},
    {"unknown_dns_server_type", "option/dns.go", R"({"dns": {"servers": [{"type": "doh", "tag": "x"}]}})",
     "@: dns.servers[0]: unknown transport type: doh"},
    {"legacy_dns_scheme_unsupported", "option/dns.go (Upgrade)",
     R"({"dns": {"servers": [{"tag": "x", "address": "sdns://AAAA"}]}})", "@: dns.servers[0]: unsupported DNS server scheme: sdns",
     "", Mode::HonourClient},
    {"rule_set_without_tag", "option/rule_set.go",
     R"({"route": {"rule_set": [{"type": "remote", "url": "https://example.com/x.srs"}]}})", "@: route.rule_set[0]: missing tag"},

    // Deprecated features: fatal in 1.13 without their switch.
    {"legacy_dns_server", "option/dns.go, experimental/deprecated/constants.go",
     R"({"dns": {"servers": [{"tag": "local", "address": "local"}]}})",
     "to continuing using this feature, set environment variable ENABLE_DEPRECATED_LEGACY_DNS_SERVERS=true", legacyDnsError},
    {"service_style_strict", "experimental/deprecated/stderr.go", serviceStyle,
     "to continuing using this feature, set environment variable ENABLE_DEPRECATED_LEGACY_DNS_SERVERS=true", legacyDnsError},
    {"legacy_fakeip_options", "option/dns.go",
     R"({"dns": {"fakeip": {"enabled": true, "inet4_range": "198.18.0.0/15"}, "servers": [{"type": "fakeip", "tag": "f"}]}})",
     "to continuing using this feature, set environment variable ENABLE_DEPRECATED_LEGACY_DNS_FAKEIP_OPTIONS=true",
     "legacy DNS fakeip options is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0, checkout "
     "documentation for migration: https://sing-box.sagernet.org/migration/#migrate-to-new-dns-server-formats"},
    {"outbound_dns_rule_item", "route/rule/rule_item_outbound.go",
     R"({"dns": {"servers": [{"type": "local", "tag": "l"}], "rules": [{"outbound": "any", "server": "l"}]}})",
     "to continuing using this feature, set environment variable ENABLE_DEPRECATED_OUTBOUND_DNS_RULE_ITEM=true",
     "outbound DNS rule item is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0, checkout "
     "documentation for migration: https://sing-box.sagernet.org/migration/#migrate-outbound-dns-rule-items-to-domain-resolver"},
    {"missing_domain_resolver", "common/dialer/dialer.go",
     R"({"dns": {"servers": [{"type": "local", "tag": "a"}, {"type": "udp", "tag": "b", "server": "1.1.1.1"}]},
        "outbounds": [{"type": "direct", "tag": "direct"}]})",
     "to continuing using this feature, set environment variable ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER=true",
     "missing `route.default_domain_resolver` or `domain_resolver` in dial fields is deprecated in sing-box 1.12.0 and will "
     "be removed in sing-box 1.14.0, checkout documentation for migration: "
     "https://sing-box.sagernet.org/migration/#migrate-outbound-dns-rule-items-to-domain-resolver"},
    {"legacy_dial_domain_strategy_even_with_the_client_switches", "common/dialer/dialer.go",
     R"({"outbounds": [{"type": "direct", "tag": "direct", "domain_strategy": "ipv4_only"}]})",
     "to continuing using this feature, set environment variable ENABLE_DEPRECATED_LEGACY_DOMAIN_STRATEGY_OPTIONS=true",
     "legacy domain strategy options is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0, checkout "
     "documentation for migration: https://sing-box.sagernet.org/migration/#migrate-domain-strategy-options",
     Mode::HonourClient},

    // What building the service refuses (`check` prints box.New's error as is).
    {"geosite_route_rule", "route/rule/rule_default.go",
     R"({"route": {"rules": [{"geosite": ["category-ads-all"], "outbound": "block"}]}})",
     "initialize router: parse rule[0]: geosite database is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0"},
    {"geoip_dns_rule", "route/rule/rule_dns.go",
     R"({"dns": {"servers": [{"type": "local", "tag": "l"}], "rules": [{"geoip": "ru", "server": "l"}]}})",
     "initialize dns router: parse dns rule[0]: geoip database is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0"},
    {"dns_rule_without_server", "route/rule/rule_dns.go",
     R"({"dns": {"servers": [{"type": "local", "tag": "l"}], "rules": [{"domain": "a.example"}]}})",
     "initialize dns router: parse dns rule[0]: missing server field"},
    {"tun_inet4_address", "protocol/tun/inbound.go",
     R"({"inbounds": [{"type": "tun", "tag": "t", "inet4_address": "172.19.0.1/30"}]})",
     "initialize inbound[0]: legacy tun address fields are deprecated in sing-box 1.10.0 and removed in sing-box 1.12.0"},
    {"tun_inet4_route_address_which_1_13_0_panicked_on", "protocol/tun/inbound.go (v1.13.0: invalid deprecated note)",
     R"({"inbounds": [{"type": "tun", "tag": "t", "address": ["172.19.0.1/30"], "inet4_route_address": ["0.0.0.0/1"]}]})",
     "initialize inbound[0]: legacy tun address fields are deprecated in sing-box 1.10.0 and removed in sing-box 1.12.0"},
    {"tun_gso", "protocol/tun/inbound.go",
     R"({"inbounds": [{"type": "tun", "tag": "t", "address": ["172.19.0.1/30"], "gso": true}]})",
     "initialize inbound[0]: GSO option in tun is deprecated in sing-box 1.11.0 and removed in sing-box 1.12.0"},
    {"clash_api_store_selected", "experimental/clashapi/server.go",
     R"({"experimental": {"clash_api": {"external_controller": "127.0.0.1:9090", "store_selected": true}}})",
     "create clash-server: cache_file and related fields in Clash API is deprecated in sing-box 1.8.0, use "
     "experimental.cache_file instead."},
    {"domain_resolver_names_no_server", "common/dialer/dialer.go",
     R"({"outbounds": [{"type": "direct", "tag": "d", "domain_resolver": "nope"}]})",
     "initialize outbound[0]: domain resolver not found: nope"},
    {"typed_dns_server_by_name_without_resolver", "common/dialer/dialer.go",
     R"({"dns": {"servers": [{"type": "https", "tag": "g", "server": "dns.google"}]}})",
     "initialize DNS server[0]: missing domain resolver for domain server address"},
    {"legacy_dns_server_by_name_without_resolver", "dns/transport_dialer.go",
     R"({"dns": {"servers": [{"tag": "g", "address": "https://dns.google/dns-query"}]}})",
     "initialize DNS server[0]: missing address resolver for server: dns.google", "", Mode::HonourClient},
    {"reality_key_not_base64url", "common/tls/reality_client.go",
     R"({"outbounds": [{"type": "vless", "tag": "n", "server": "1.2.3.4", "server_port": 443, "uuid": "u",
                        "tls": {"enabled": true, "utls": {"enabled": true}, "reality": {"enabled": true, "public_key": "ab+/cd"}}}]})",
     "initialize outbound[0]: decode public_key: illegal base64 data at input byte 2"},
    {"reality_key_too_short", "common/tls/reality_client.go",
     R"({"outbounds": [{"type": "vless", "tag": "n", "server": "1.2.3.4", "server_port": 443, "uuid": "u",
                        "tls": {"enabled": true, "utls": {"enabled": true}, "reality": {"enabled": true, "public_key": "abcd"}}}]})",
     "initialize outbound[0]: invalid public_key"},
    {"utls_unknown_fingerprint", "common/tls/utls_client.go",
     R"({"outbounds": [{"type": "vless", "tag": "n", "server": "1.2.3.4", "server_port": 443, "uuid": "u",
                        "tls": {"enabled": true, "utls": {"enabled": true, "fingerprint": "chrome120"}}}]})",
     "initialize outbound[0]: unknown uTLS fingerprint: chrome120"},
    {"reality_short_id_odd_length", "common/tls/reality_client.go",
     R"({"outbounds": [{"type": "vless", "tag": "n", "server": "1.2.3.4", "server_port": 443, "uuid": "u",
                        "tls": {"enabled": true, "utls": {"enabled": true}, "reality": {"enabled": true,
                                "public_key": "pgwS0okYXZUO6IE2CRZvaxE9F41sD9OQH_I5oaCV8g8", "short_id": "abc"}}}]})",
     "initialize outbound[0]: decode short_id: encoding/hex: odd length hex string"},
    {"reality_short_id_over_eight_bytes_panics", "common/tls/reality_client.go (hex.Decode into [8]byte)",
     R"({"outbounds": [{"type": "vless", "tag": "n", "server": "1.2.3.4", "server_port": 443, "uuid": "u",
                        "tls": {"enabled": true, "utls": {"enabled": true}, "reality": {"enabled": true,
                                "public_key": "pgwS0okYXZUO6IE2CRZvaxE9F41sD9OQH_I5oaCV8g8", "short_id": "0123456789abcdef01"}}}]})",
     "panic: runtime error: index out of range [8] with length 8"},
    {"legacy_ech_fields", "common/tls/ech.go",
     R"({"outbounds": [{"type": "trojan", "tag": "t", "server": "1.2.3.4", "server_port": 443, "password": "p",
                        "tls": {"enabled": true, "server_name": "a.example", "ech": {"enabled": true, "pq_signature_schemes_enabled": true}}}]})",
     "initialize outbound[0]: legacy ECH options are deprecated in sing-box 1.12.0 and removed in sing-box 1.13.0"},
    {"rule_set_ipcidr_match_source_renamed", "route/rule/rule_default.go",
     R"({"route": {"rules": [{"rule_set": "private", "rule_set_ipcidr_match_source": true, "outbound": "direct"}],
                   "rule_set": [{"type": "local", "tag": "private", "path": "private.srs"}]}})",
     "initialize router: parse rule[0]: rule_set_ipcidr_match_source is deprecated in sing-box 1.10.0 and removed in "
     "sing-box 1.11.0"},
    {"dns_server_without_tag", "dns/transport_manager.go",
     R"({"dns": {"servers": [{"type": "local"}]}})", "initialize DNS server[0]: invalid argument"},
    {"legacy_rcode_server_becomes_a_rule_action", "option/dns.go (rewriteRcode)",
     R"({"dns": {"servers": [{"type": "local", "tag": "l"}, {"tag": "block", "address": "rcode://refused"}],
                 "rules": [{"domain": "ads.example", "server": "block"}], "final": "l"}})",
     "", "", Mode::HonourClient},
    {"reality_without_utls", "common/tls/reality_client.go",
     R"({"outbounds": [{"type": "vless", "tag": "n", "server": "1.2.3.4", "server_port": 443, "uuid": "u",
                        "tls": {"enabled": true, "reality": {"enabled": true, "public_key": "pgwS0okYXZUO6IE2CRZvaxE9F41sD9OQH_I5oaCV8g8"}}}]})",
     "initialize outbound[0]: uTLS is required by reality client"},
};

// gtest finds this overload by the argument's type, so it must stand in the namespace of Case. A
// failure then shows the row's name instead of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Removes terminal colour sequences (ESC, a bracket, digits, m), so that level words can be
// compared as plain text: a coloured FATAL followed by "[0000] x" becomes "FATAL[0000] x". A
// sequence before or inside that prefix would otherwise keep levelLines from matching. The text is
// taken by value because remove changes it in place.
QString stripColours(QString text) { return text.remove(QRegularExpression("\x1b\\[[0-9;]*m")); }

// The fixture base already makes this a gtest fixture, so the parameter comes from
// WithParamInterface and not from TestWithParam, which would add a second ::testing::Test base.
// The helpers take what they need as arguments and do not call GetParam, so SimCoreRun can use
// them without a parameter.
class SimCoreCheck : public SimToolsFixture, public ::testing::WithParamInterface<Case> {
protected:
    QString core() const { return binDir() + "/data/lumora_assets/third_party/sing-box/sing-box.exe"; }

    // Runs `sing-box.exe VERB -c FILE` with the client's four switches in its environment.
    ProcessOutcome runCore(const QString& verb, const QByteArray& document, Mode mode)
    {
        // The mode reaches the child through the simulated machine's state, not through its
        // arguments or environment, so it has to be written before the child starts. It is set at
        // each call, in Strict too, so a mode from an earlier call in the same test cannot carry
        // over.
        auto sim = state();
        simcore::setDeprecatedSwitches(sim, mode == Mode::HonourClient ? simcore::DeprecatedSwitches::Honour
                                                                       : simcore::DeprecatedSwitches::Strict);
        // Kept in a member because a decoding error quotes the path, and the test needs it to
        // build the expected text.
        m_file = root() + "/case.json";
        // One path serves all calls in a test. SimCoreRun writes it repeatedly, and Truncate keeps
        // a shorter document from ending in the tail of a longer one.
        QFile f(m_file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(document);
        // QFile buffers what is written; closing it hands over the whole document before the child
        // opens the file. Left to the destructor, that would happen after the child has run.
        f.close();
        ProcessSpec spec;
        spec.program = core();
        spec.arguments = {verb, "-c", m_file};
        // A child that hangs ends as a timed-out outcome instead of holding up the whole suite.
        spec.timeout = std::chrono::seconds(20);
        // Set whatever the mode is. ENABLE_DEPRECATED_LEGACY_DOMAIN_STRATEGY_OPTIONS is not among
        // the four, which is why the domain_strategy row is fatal even in HonourClient.
        for (const QString& name : clientSwitches)
            spec.extraEnvironment.insert(name, "true");
        return runTask(runProcess(spec));
    }
    // Gives the texts of the log lines of one level, in the order they were printed, and an empty
    // list when there are none. Callers compare the whole list, so a repeated or extra line of
    // that level fails a test as surely as a missing one.
    static QStringList levelLines(const ProcessOutcome& r, const QString& level)
    {
        // The part after the level, "[0000] ", is 7 characters long, so for FATAL the text starts
        // at 5 + 7 = 12. A line with other digits in the brackets is not picked up.
        QStringList out;
        // The colours go before the split, since startsWith needs the level at the very start of a
        // line. The piece after the last newline and lines without a level, such as a panic, do
        // not match and drop out.
        for (const QString& line : stripColours(QString::fromUtf8(r.standardError)).split('\n'))
            if (line.startsWith(level + "[0000] "))
                out << line.mid(level.size() + 7);
        return out;
    }
    QString m_file;
};

// Runs one row and judges it in one of three ways, chosen by the expected text: empty means that
// the check passes, a text starting with "panic: " means that the process crashed, and the rest
// must appear as a single FATAL line with a non-zero exit code.
TEST_P(SimCoreCheck, SaysWhatSingBoxSays)
{
    const Case& c = GetParam();
    // Must come before the expected text is completed, because this call sets m_file, which is
    // empty until then.
    const ProcessOutcome r = runCore("check", c.document, c.mode);
    QString expected = QString::fromUtf8(c.fatal);
    // replace acts on every "@" in the text, so an expected message that contains a real one
    // cannot be written in the table. For cut_short the result is "decode config at
    // ROOT/case.json: unexpected EOF", with ROOT the fixture's folder.
    expected.replace("@", "decode config at " + m_file);
    // Adds the sing-box file behind the expectation to a failure message; the file itself is not
    // opened.
    SCOPED_TRACE(c.source);
    // A passing check needs both signs, exit code 0 and no FATAL line. Other levels are not looked
    // at, so service_style_with_the_client_switches may print its deprecation warnings.
    if (expected.isEmpty()) {
        EXPECT_EQ(r.exitCode, 0) << r.standardError.toStdString();
        EXPECT_TRUE(levelLines(r, "FATAL").isEmpty()) << r.standardError.toStdString();
        return;
    }
    // A Go panic is not a log line: the runtime prints it without a level and ends the process
    // with code 2, so the raw first line is compared. In the row that leads here, 18 hex digits
    // make 9 bytes, and writing the ninth, index 8, into an array of 8 fails.
    if (expected.startsWith("panic: ")) {
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(QString::fromUtf8(r.standardError).section('\n', 0, 0), expected);
        return;
    }
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(levelLines(r, "FATAL"), QStringList{expected});
    // Rows without an errorLine skip this. The ERROR line names the deprecated feature, while the
    // FATAL text names the variable to set. That one comes before the other is not tested, as the
    // two levels are read apart.
    if (*c.errorLine) {
        EXPECT_EQ(levelLines(r, "ERROR"), QStringList{QString::fromUtf8(c.errorLine)});
    }
}

// Each row becomes a test of its own named after the row, such as
// Table/SimCoreCheck.SaysWhatSingBoxSays/cut_short, so it can be run alone with a filter. A new
// row in cases needs no other change. Without the name function the tests would be numbered, and
// their names would shift when a row is inserted.
INSTANTIATE_TEST_SUITE_P(Table, SimCoreCheck, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Takes over the helpers of SimCoreCheck for tests without a parameter. GetParam must not be
// called in them: gtest aborts when no parameter is set.
class SimCoreRun : public SimCoreCheck {};

// `run` refuses what `check` refuses, with the words sing-box's run uses; the
// checks of the service's start only `run` makes.
TEST_F(SimCoreRun, RefusesWhatCheckRefusesThenWhatStartRefuses)
{
    // Not a document by itself: it opens the outer brace and ends with a comma, and a row must
    // append further members and the closing brace.
    const QByteArray tunOnly = R"({"inbounds": [{"type": "tun", "tag": "t", "interface_name": "lumora9", "address": ["172.19.0.1/30"]}],)";
    // The geosite row fails while the service is built, so check refuses it and run repeats the
    // same words after "create service: ". The other rows pass check and fail later, after "start
    // service: ", because they name an outbound, rule set or DNS server that does not exist, or
    // detour to an empty direct outbound.
    struct Row {
        QByteArray document;
        QString check; // FATAL text of check, "" when it passes
        QString run;   // FATAL text of run
    } rows[] = {
        {R"({"route": {"rules": [{"geosite": "cn", "outbound": "direct"}]}})",
         "initialize router: parse rule[0]: geosite database is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0",
         "create service: initialize router: parse rule[0]: geosite database is deprecated in sing-box 1.8.0 and removed in "
         "sing-box 1.12.0"},
        {tunOnly + R"( "outbounds": [{"type": "selector", "tag": "proxy", "outbounds": ["gone"]}]})", "",
         "start service: dependency[gone] not found for outbound[proxy]"},
        {tunOnly + R"( "outbounds": [{"type": "direct", "tag": "direct"}], "route": {"final": "proxy"}})", "",
         "start service: default outbound not found: proxy"},
        {tunOnly + R"( "outbounds": [{"type": "direct", "tag": "direct"}], "route": {"rules": [{"rule_set": "ads", "outbound": "direct"}]}})",
         "", "start service: initialize rule[0]: rule-set not found: ads"},
        {tunOnly + R"( "outbounds": [{"type": "direct", "tag": "direct"}],
                      "dns": {"servers": [{"type": "udp", "tag": "remote", "server": "1.1.1.1", "detour": "direct"}]}})",
         "", "start service: start dns/udp[remote]: detour to an empty direct outbound makes no sense"},
        {tunOnly + R"( "outbounds": [{"type": "direct", "tag": "direct"}],
                      "dns": {"servers": [{"type": "https", "tag": "remote", "server": "1.1.1.1", "detour": "proxy"}]}})",
         "", "start service: start dns/https[remote]: outbound detour not found: proxy"},
        {tunOnly + R"( "outbounds": [{"type": "direct", "tag": "direct"}], "dns": {"servers": [{"type": "local", "tag": "l"}], "final": "remote"}})",
         "", "start service: default DNS server not found: remote"},
    };
    // check and run get the same document, one after the other, so a difference between the two
    // texts comes from the verb alone.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.document.toStdString());
        const ProcessOutcome checked = runCore("check", row.document, Mode::Strict);
        // An empty check text must become an empty list; a list holding one empty string would not
        // equal the empty list that levelLines returns.
        EXPECT_EQ(levelLines(checked, "FATAL"), row.check.isEmpty() ? QStringList{} : QStringList{row.check});
        EXPECT_EQ(checked.exitCode == 0, row.check.isEmpty());
        const ProcessOutcome ran = runCore("run", row.document, Mode::Strict);
        EXPECT_NE(ran.exitCode, 0);
        EXPECT_EQ(levelLines(ran, "FATAL"), QStringList{row.run});
    }
}

// The switches count only when the stand-in is told to honour them, and then
// only as Go's strconv.ParseBool reads "true".
TEST(SimCoreSwitches, HonouredOnlyInTheirModeAndOnlyWhenTrue)
{
    const QByteArray document = serviceStyle;
    // checkConfiguration is called in this process, without a child or a file on disk; env
    // supplies what the child would take from its surroundings. A fresh one is strict, which the
    // first expectation relies on, as switches is not set before it.
    simcore::CheckEnvironment env;
    // Answers in place of the environment, with an empty string for other names. "1" is one of the
    // spellings ParseBool takes as true, so it shows that the value is parsed and not compared
    // with the word "true".
    env.variable = [](const QString& name) { return clientSwitches.contains(name) ? QStringLiteral("1") : QString(); };
    EXPECT_EQ(simcore::checkConfiguration(document, "c.json", env).stage, simcore::CheckStage::Fatal)
        << "strict mode ignores the variables";
    // From here on the variables count. env keeps this mode for the "yes" check at the end as
    // well, so there the value alone makes the difference.
    env.switches = simcore::DeprecatedSwitches::Honour;
    const simcore::CheckOutcome honoured = simcore::checkConfiguration(document, "c.json", env);
    EXPECT_EQ(honoured.stage, simcore::CheckStage::Passed) << honoured.fatal.toStdString();
    // The document uses three of the four features: legacy DNS servers, the outbound DNS rule item
    // and a missing domain resolver, but no fakeip options. Its two legacy servers share one
    // warning.
    EXPECT_EQ(honoured.lines.size(), 3); // one warning per feature used, once each
    for (const QString& line : honoured.lines)
        EXPECT_TRUE(line.startsWith("WARN[0000] ")) << line.toStdString();
    // ParseBool fails on "yes", and a value it cannot read does not switch the feature on, so the
    // result is Fatal as in strict mode.
    env.variable = [](const QString& name) { return clientSwitches.contains(name) ? QStringLiteral("yes") : QString(); };
    EXPECT_EQ(simcore::checkConfiguration(document, "c.json", env).stage, simcore::CheckStage::Fatal)
        << "\"yes\" is no boolean to Go";
}

} // namespace
