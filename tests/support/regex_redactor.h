#pragma once
// The redaction done with std::regex, ECMAScript and case-insensitive: the
// reference that the hand-written sanitizer must match.
#include <regex>
#include <string>

namespace lumora::test {

class RegexRedactor {
public:
    std::string redact(std::string text) const
    {
        text = std::regex_replace(text, m_links, "$1[redacted]");
        text = std::regex_replace(text, m_bearer, "Bearer [redacted]");
        text = std::regex_replace(text, m_tokens, "$1=[redacted]");
        text = std::regex_replace(text, m_codes, "APP-[redacted]");
        text = std::regex_replace(text, m_uuids, "[uuid-redacted]");
        return std::regex_replace(text, m_secrets, "$1[redacted]");
    }

private:
    static constexpr auto kFlags = std::regex::ECMAScript | std::regex::icase | std::regex::optimize;
    std::regex m_links{R"((https?://[^\s?#]+/(?:api/)?(?:sub|reserve|connect)/)[^\s?#]+)", kFlags};
    std::regex m_bearer{R"((?:authorization\s*[:=]\s*bearer\s+|bearer\s+)[A-Za-z0-9._~-]+)", kFlags};
    std::regex m_secrets{R"(("secret"\s*:\s*")[^"\s]+)", kFlags};
    std::regex m_tokens{R"((token|auth_token|access_token)=([^&\s]+))", kFlags};
    std::regex m_codes{R"(APP-[A-Z0-9]{4}-[A-Z0-9]{4})", kFlags};
    std::regex m_uuids{R"(\b[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\b)", kFlags};
};

// Realistic log lines of a busy tunnel, with secrets of every kind.
inline const char* const kRealisticLogLines[] = {
    "+0300 2026-12-15 04:06:03 INFO [3512861027 0ms] inbound/tun[tun-in]: inbound packet connection from 172.19.0.1:52114",
    "+0300 2026-12-15 04:06:03 INFO [3512861027 12ms] outbound/vless[DE-Reality]: outbound connection to 142.250.74.78:443",
    "stage проверка конфигурации: 1.2 с",
    "subscription download https://lumora.example/api/sub/3b1f0c2e9d8a7f6e5d4c?format=singbox#frag failed: timeout",
    "GET https://lumora.example/connect/AbCdEf0123456789 -> 200",
    "request headers: Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-_~ accept: application/json",
    "callback https://pay.example/return?auth_token=abc123&order=77 token=zzz access_token=q.w.e",
    "telegram code APP-7K2D-Q9XZ accepted for device windows_4f1a2b3c4d5e6f708192a3b4c5d6e7f8",
    "config id 3f2504e0-4f89-41d3-9a0c-0305e82c3301 node 6ba7b810-9dad-11d1-80b4-00c04fd430c8 ok",
    "sing-box check: FATAL[0000] decode config at C:\\Users\\Иван\\AppData\\Roaming\\Lumora VPN\\runtime\\lumora-sing-box.json",
    "Get-NetRoute -InterfaceAlias 'LumoraTun' | Measure-Object -> 14 routes",
    "api status доступен; profile active=true until 2027-01-15T00:00:00Z",
};

} // namespace lumora::test
