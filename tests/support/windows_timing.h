#pragma once
// How long the Windows tools take to start on a real machine, as a timing
// profile of the simulated Windows: per tool, drawn uniformly between bounds.
#include <nlohmann/json.hpp>

namespace lumora::test {

inline nlohmann::ordered_json windowsTimingProfile()
{
    const auto range = [](int lo, int hi) { return nlohmann::ordered_json{{"minMs", lo}, {"maxMs", hi}}; };
    return {{"powershell.exe", range(300, 3000)}, {"ipconfig.exe", range(100, 500)},
            {"net", range(80, 120)},             {"cmd.exe", range(20, 60)},
            {"netsh.exe", range(50, 200)},       {"taskkill", range(50, 150)},
            {"reg", range(30, 100)},             {"sing-box.exe check", range(200, 1000)}};
}

} // namespace lumora::test
