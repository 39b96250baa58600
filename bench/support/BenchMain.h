#pragma once
// Google Benchmark's start for every benchmark here: unless the command line
// says otherwise, each benchmark runs in 5 rounds (repetitions) whose order
// is shuffled with the other benchmarks' rounds, so the two sides of a
// comparison alternate and share the machine's moods; one run per side is
// not a figure. A program whose benchmarks build on each other's data keeps
// their order (`interleave` false).

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstring>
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

// This thread's CPU time in seconds: a figure that others' work on the
// machine disturbs far less than the clock.
inline double threadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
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
