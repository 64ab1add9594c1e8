// Candidate preparation for subscriptions of 10, 100 and 1000 VLESS nodes:
// the ordered list with its first text, every text, and peak heap use, each
// against the floor measured in the same run (parsing and writing the same
// document once per node with the plain JSON library).
#include "config/config_json.h"
#include "config/server_catalogue.h"
#include "config/vpn_candidates.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <malloc.h>

// Heap accounting for the peak-memory figures: the C library's allocator is
// wrapped, so Qt's buffers count as well as the C++ heap.
extern "C" {
// These are glibc's own entry points under their internal names. The definitions of malloc and the
// rest below replace the public names for the whole program, so calling malloc from inside them
// would recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

// Both counters are constant-initialised, so they are ready even when an allocation happens before
// the dynamic initialisers run.
std::atomic<long long> g_liveBytes{0};
std::atomic<long long> g_peakBytes{0};

// Adds a new block to the live total and raises the peak if needed. It counts the usable size, not
// the requested one, because uncount can read the same figure back from the pointer alone. Null
// passes through uncounted.
void* counted(void* p)
{
    if (p) {
        const long long live = g_liveBytes += static_cast<long long>(malloc_usable_size(p));
        long long peak = g_peakBytes.load(std::memory_order_relaxed);
        // A failed exchange reloads peak, so the loop ends once this total is stored or another
        // thread has stored a higher one. With live 500 and peak 400, if another thread stores 600
        // first, the retry sees 600 and stops.
        while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
        }
    }
    return p;
}

// Must run before the block is released, because the size is read from the block itself.
void uncount(void* p)
{
    if (p)
        g_liveBytes -= static_cast<long long>(malloc_usable_size(p));
}

} // namespace

extern "C" {
void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
void* realloc(void* p, std::size_t size)
{
    // The old size has to be taken off first: after the call the old block may no longer exist.
    uncount(p);
    void* q = __libc_realloc(p, size);
    // A failed resize leaves the old block allocated, so its size goes back on the total. With
    // size 0 a null result means the block was freed, and it stays uncounted.
    if (!q && p && size)
        counted(p); // the old block is still live
    return counted(q);
}
void free(void* p)
{
    uncount(p);
    __libc_free(p);
}
// The other aligned allocators below go through this one, so each block is counted exactly once.
void* memalign(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    void* p = memalign(alignment, size);
    // Failure is reported through the return value, and the caller's pointer is left untouched.
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) { return memalign(4096, size); }
// Rounds the size up to whole 4096-byte pages: 5000 + 4095 = 9095, which masks down to 8192, while
// 4096 stays 4096.
void* pvalloc(std::size_t size) { return memalign(4096, (size + 4095) & ~std::size_t(4095)); }
}

namespace {

using lumora::Json;
using Clock = std::chrono::steady_clock;

// A subscription shaped like the service's: Reality nodes, a selector and a
// urltest group over all of them, DNS with a local server, sniff and DNS rules.
std::string subscription(int nodes)
{
    // The tags are made first because both groups list all of them ahead of the nodes. At least
    // one node is needed, as the selector's default is node-0.
    Json outbounds = Json::array();
    Json names = Json::array();
    for (int i = 0; i < nodes; ++i)
        names.push_back("node-" + std::to_string(i));
    outbounds.push_back({{"type", "selector"}, {"tag", "proxy"}, {"outbounds", names}, {"default", "node-0"}});
    outbounds.push_back({{"type", "urltest"}, {"tag", "auto"}, {"outbounds", names}, {"interval", "3m"}});
    for (int i = 0; i < nodes; ++i) {
        outbounds.push_back({{"type", "vless"},
                             {"tag", names[static_cast<std::size_t>(i)]},
                             {"server", "203.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
                             {"server_port", 443},
                             {"uuid", "6513270e-269e-4d37-b2a7-4de452e6b438"},
                             {"flow", "xtls-rprx-vision"},
                             {"tls",
                              {{"enabled", true},
                               {"server_name", "www.microsoft.com"},
                               {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}},
                               {"reality",
                                {{"enabled", true},
                                 {"public_key", "pgwS0okYXZUO6IE2CRZvaxE9F41sD9OQH_I5oaCV8g8"},
                                 {"short_id", "c17149d4"}}}}}});
    }
    outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});
    Json config = {
        {"log", {{"level", "warn"}}},
        {"dns", {{"servers", {{{"tag", "remote"}, {"address", "https://1.1.1.1/dns-query"}}, {{"tag", "local"}, {"address", "local"}}}}}},
        {"inbounds", {{{"type", "tun"}, {"tag", "tun-in"}, {"mtu", 9000}, {"sniff", true}}}},
        {"outbounds", outbounds},
        {"route", {{"rules", {{{"action", "sniff"}}, {{"protocol", "dns"}, {"action", "hijack-dns"}}}}, {"final", "proxy"}}}};
    return config.dump(2);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The floor: the same document parsed and written once per node.
double floorSeconds(const std::string& text, int nodes)
{
    const auto start = Clock::now();
    for (int i = 0; i < nodes; ++i) {
        // Both objects live inside the loop, so freeing them is part of the floor's time as well.
        Json parsed = Json::parse(text);
        std::string written = parsed.dump(2);
        benchmark::DoNotOptimize(written.data());
    }
    return seconds(Clock::now() - start);
}

void BM_FirstCandidate(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    const QString text = QString::fromStdString(subscription(nodes));
    const std::string utf8 = text.toStdString();
    double first = 0;
    double onePass = 0;
    for (auto _ : state) {
        // Only the span from here to elapsed is reported, through manual timing. The floor pass
        // further down runs in the same iteration without adding to it.
        const auto start = Clock::now();
        const auto candidates = lumora::orderVpnCandidatesForConnection(lumora::buildWindowsVpnCandidates(text),
                                                                        QString(), QStringLiteral("AUTO"));
        // Only the first candidate's text is asked for. The list must not be empty here.
        const QString firstText = candidates.front().configJson();
        benchmark::DoNotOptimize(firstText.constData());
        // Read while the list and the text are still alive, so their destruction is not timed.
        const double elapsed = seconds(Clock::now() - start);
        state.SetIterationTime(elapsed);
        first += elapsed;
        onePass += floorSeconds(utf8, 1);
    }
    state.counters["first_ms"] = benchmark::Counter(first * 1000 / static_cast<double>(state.iterations()));
    // Both sums cover the same iterations, so the count cancels out: 6 ms against 2 ms gives 3.
    state.counters["vs_one_parse_write"] = benchmark::Counter(first / onePass);
}

void BM_AllTexts(benchmark::State& state)
{
    const int nodes = static_cast<int>(state.range(0));
    const QString text = QString::fromStdString(subscription(nodes));
    const std::string utf8 = text.toStdString();
    double all = 0;
    double floor = 0;
    long long peak = 0;
    for (auto _ : state) {
        const long long baseline = g_liveBytes.load();
        // Restarts the peak from what is live now, so set-up and the previous iteration's floor
        // passes do not show in this figure.
        g_peakBytes = baseline;
        const auto start = Clock::now();
        const auto candidates = lumora::orderVpnCandidatesForConnection(lumora::buildWindowsVpnCandidates(text),
                                                                        QString(), QStringLiteral("AUTO"));
        std::size_t total = 0;
        // Each returned text is dropped once its size is read; this loop keeps none of them.
        for (const auto& candidate : candidates)
            total += static_cast<std::size_t>(candidate.configJson().size());
        benchmark::DoNotOptimize(total);
        const double elapsed = seconds(Clock::now() - start);
        // Has to be read before the floor runs, since its parsing allocates through the same
        // counters. The largest iteration wins.
        peak = std::max(peak, g_peakBytes - baseline);
        state.SetIterationTime(elapsed);
        all += elapsed;
        floor += floorSeconds(utf8, nodes);
    }
    state.counters["all_ms"] = benchmark::Counter(all * 1000 / static_cast<double>(state.iterations()));
    state.counters["floor_ms"] = benchmark::Counter(floor * 1000 / static_cast<double>(state.iterations()));
    state.counters["vs_floor"] = benchmark::Counter(all / floor);
    state.counters["peak_KiB"] = benchmark::Counter(static_cast<double>(peak) / 1024);
    state.counters["peak_per_node_KiB"] = benchmark::Counter(static_cast<double>(peak) / 1024 / nodes);
    // The divisor is the UTF-8 size. A QString stores two bytes per character of this ASCII
    // document, so one full copy of it already counts as about 2.
    state.counters["peak_vs_document"] = benchmark::Counter(static_cast<double>(peak) / static_cast<double>(utf8.size()));
}

} // namespace

BENCHMARK(BM_FirstCandidate)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllTexts)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);
// The floor handles a document of 1000 nodes 1000 times, so its cost grows with the square of the
// node count. Manual time does not include it, so an automatic iteration count would not allow for
// it.
BENCHMARK(BM_AllTexts)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
