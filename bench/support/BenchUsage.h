#pragma once
// What one timed run costs, counted alike for both sides of a comparison:
// wall time, the CPU time of this process (every thread), of the programs
// it ran and waited for, and of the PostgreSQL server process serving its
// connection; and the machine's load while it ran. Each run is one
// iteration (Iterations(1)); rounds are repetitions, interleaved.

#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace mirl::bench {

// CPU seconds of a process of this machine (0 when it cannot be read).
inline double processCpuSeconds(qint64 pid) {
    if (pid <= 0) return 0;
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = f.readAll();
    // Fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

class RunUsage {
public:
    // `serverPid`: the server process of the run's connection, or 0.
    explicit RunUsage(qint64 serverPid = 0) : serverPid_(serverPid) {}

    void start() {
        wall_ = std::chrono::steady_clock::now();
        cpu_ = ownCpu();
        server_ = processCpuSeconds(serverPid_);
        ::getloadavg(&load_, 1);
    }
    // Adds the run to the iteration's counters (ms and load).
    void stop(benchmark::State& state) {
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        const double cpu = ownCpu() - cpu_ + processCpuSeconds(serverPid_) - server_;
        double load = 0;
        ::getloadavg(&load, 1);
        state.counters["wall_ms"] = wall * 1e3;
        state.counters["cpu_ms"] = cpu * 1e3;
        state.counters["load"] = (load + load_) / 2;
        state.SetIterationTime(wall);
    }

private:
    static double ownCpu() {
        double s = 0;
        for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
            rusage u{};
            ::getrusage(who, &u);
            s += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
        }
        return s;
    }

    qint64 serverPid_;
    std::chrono::steady_clock::time_point wall_;
    double cpu_ = 0, server_ = 0, load_ = 0;
};

} // namespace mirl::bench
