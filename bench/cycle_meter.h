#pragma once
// Times start-to-stop cycles for a benchmark: wall time, this process's own CPU
// time, and the child processes the simulated tools logged (one line each).
#include <QFile>
#include <QString>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <sys/resource.h>

namespace lumora::bench {

// This process's CPU time so far: user (our own code) and system (the kernel's
// work for us: starting children and threads, file syncs, sockets).
struct CpuTime {
    double user = 0, system = 0;
    static CpuTime now()
    {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return {double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6,
                double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6};
    }
};

class CycleMeter {
public:
    explicit CycleMeter(QString invocationLog) : m_log(std::move(invocationLog)) {}

    // Runs `cycle` once per benchmark iteration, each timed by hand.
    template <class Cycle> void run(benchmark::State& state, Cycle cycle)
    {
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            const CpuTime c0 = CpuTime::now();
            cycle();
            const CpuTime c1 = CpuTime::now();
            m_user += c1.user - c0.user;
            m_system += c1.system - c0.system;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            m_wall += seconds;
            state.SetIterationTime(seconds);
            ++m_cycles;
        }
    }

    // children_per_cycle, cycle_ms, pauses_ms (the documented pause of each
    // cycle); <own>_ms and <own>_pct for this process's CPU time, split into
    // user_ms and system_ms.
    void report(benchmark::State& state, std::chrono::milliseconds pause, const std::string& own) const
    {
        QFile log(m_log);
        const double children = log.open(QIODevice::ReadOnly) ? double(log.readAll().count('\n')) : 0;
        const int cycles = std::max(m_cycles, 1);
        state.counters["children_per_cycle"] = children / cycles;
        state.counters["cycle_ms"] = 1000 * m_wall / cycles;
        state.counters["pauses_ms"] = double(pause.count());
        state.counters[own + "_ms"] = 1000 * (m_user + m_system) / cycles;
        state.counters[own + "_pct"] = 100 * (m_user + m_system) / std::max(m_wall, 1e-9);
        state.counters["user_ms"] = 1000 * m_user / cycles;
        state.counters["system_ms"] = 1000 * m_system / cycles;
    }

private:
    QString m_log;
    double m_wall = 0, m_user = 0, m_system = 0;
    int m_cycles = 0;
};

} // namespace lumora::bench
