#pragma once
// Google Benchmark's start for every benchmark here: unless the command line
// says otherwise, each benchmark runs in 5 rounds (repetitions) whose order
// is shuffled with the other benchmarks' rounds, so the two sides of a
// comparison alternate and share the machine's moods; one run per side is
// not a figure. A program whose benchmarks build on each other's data keeps
// their order (`interleave` false).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mirl::bench {

inline void initialize(int* argc, char** argv, bool interleave = true) {
    static std::vector<char*> args;
    static char repetitions[] = "--benchmark_repetitions=5";
    static char shuffled[] = "--benchmark_enable_random_interleaving=true";
    static char ordered[] = "--benchmark_enable_random_interleaving=false";
    args.assign(argv, argv + *argc);
    // Defaults first: a flag given later wins.
    args.insert(args.begin() + 1, {repetitions, interleave ? shuffled : ordered});
    args.push_back(nullptr);
    int n = int(args.size()) - 1;
    benchmark::Initialize(&n, args.data());
    // What is left for the program: its name and its own arguments.
    for (int i = 0; i < n; ++i)
        argv[i] = args[size_t(i)];
    *argc = n;
}

// Runs the benchmarks the command line picks, reported as it asks, and
// gives main's exit code: 1 when the filter picks none or a check failed
// (each failure is also said on standard error with its check's message),
// else 0.
inline int run() {
    // Passes every report on to the reporter the command line asks for,
    // noting the runs that failed.
    class Checking final : public benchmark::BenchmarkReporter {
    public:
        std::unique_ptr<benchmark::BenchmarkReporter> shown{benchmark::CreateDefaultDisplayReporter()};
        std::vector<std::string> failed;
        bool ReportContext(const Context& context) override { return shown->ReportContext(context); }
        void ReportRuns(const std::vector<Run>& runs) override {
            for (const Run& r : runs)
                if (r.error_occurred) failed.push_back(r.benchmark_name() + ": " + r.error_message);
            shown->ReportRuns(runs);
        }
        void Finalize() override { shown->Finalize(); }
    } checking;
    const size_t matched = benchmark::RunSpecifiedBenchmarks(&checking);
    benchmark::Shutdown();
    if (matched == 0) {
        std::fprintf(stderr, "bench: no benchmark matches the filter\n");
        return 1;
    }
    for (const std::string& f : checking.failed)
        std::fprintf(stderr, "bench: check failed: %s\n", f.c_str());
    return checking.failed.empty() ? 0 : 1;
}

// This thread's CPU time in seconds: a figure that others' work on the
// machine disturbs far less than the clock.
inline double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs `check` (a std::string, empty when all is well) with the clock
// paused; when it finds a fault, stops the benchmark with its text and
// returns false, and the caller leaves its loop. (The clock runs again
// before the stop: the library aborts when it is started after one.)
template <class Check> bool untimedCheck(benchmark::State& state, Check check) {
    state.PauseTiming();
    const std::string wrong = check();
    state.ResumeTiming();
    if (wrong.empty()) return true;
    state.SkipWithError(wrong.c_str());
    return false;
}

// Times `run` by the clock (the check after it is not timed), counts its CPU
// time as "thread_cpu_ms", and stops the benchmark when `check` returns a
// fault.
template <class Run, class Check> void timed(benchmark::State& state, Run run, Check check) {
    double cpu = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadCpuSeconds();
        run();
        cpu += threadCpuSeconds() - c0;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        const std::string wrong = check();
        if (!wrong.empty()) {
            state.SkipWithError(wrong.c_str());
            break;
        }
    }
    state.counters["thread_cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
}

} // namespace mirl::bench
