// Throughput of log redaction on realistic mixed lines, against the same five
// replacements done with std::regex in the same run.
#include "logging/safe_log_sanitizer.h"
#include "support/regex_redactor.h"

#include <QString>
#include <cstring>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

struct Corpus {
    std::vector<std::string> utf8;
    std::vector<QString> lines;
    int64_t bytes = 0;
};

const Corpus& corpus()
{
    static const Corpus c = [] {
        Corpus c;
        // Mostly plain core output, as in a busy tunnel, with secrets sprinkled in.
        for (int round = 0; round < 50; ++round) {
            for (const char* line : lumora::test::kRealisticLogLines) {
                c.utf8.emplace_back(line);
                c.lines.push_back(QString::fromUtf8(line));
                c.bytes += int64_t(std::strlen(line));
            }
        }
        return c;
    }();
    return c;
}

void BM_SafeLogSanitizer(benchmark::State& state)
{
    const Corpus& c = corpus();
    for (auto _ : state) {
        for (const QString& line : c.lines)
            benchmark::DoNotOptimize(lumora::SafeLogSanitizer::redact(line));
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}

void BM_StdRegexReference(benchmark::State& state)
{
    const Corpus& c = corpus();
    const lumora::test::RegexRedactor reference;
    for (auto _ : state) {
        for (const std::string& line : c.utf8)
            benchmark::DoNotOptimize(reference.redact(line));
    }
    state.SetBytesProcessed(state.iterations() * c.bytes);
}

} // namespace

BENCHMARK(BM_SafeLogSanitizer);
BENCHMARK(BM_StdRegexReference);
BENCHMARK_MAIN();
