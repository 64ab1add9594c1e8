#pragma once
// The split-routing domain lists: Russian services reached directly and
// foreign services always sent through the candidate's node.
#include <array>
#include <string_view>

namespace lumora {

extern const std::array<std::string_view, 64> russianDirectDomains;
// The Russian country-code zones, then russianDirectDomains.
extern const std::array<std::string_view, 67> russianDirectSuffixes;
extern const std::array<std::string_view, 61> proxiedDomains;

} // namespace lumora
