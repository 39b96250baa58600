#pragma once
// What the program (HelperProcess.h), the guard between it and each helper
// (ChildSide.h) and the helpers themselves (HelperSide.h) agree on: how a
// helper learns its bounds, the codes it ends with by itself, and how the
// guard is started and says how the start went. Plain constants and
// nothing of Qt: the guard is a program of libc alone.

#include <sys/types.h>

namespace mirl {

// The environment through which a helper learns its bounds: the address
// space it may take above its start, in bytes, and its own time, in
// milliseconds.
inline constexpr char kHelperMemoryVariable[] = "MIRL_HELPER_MEMORY";
inline constexpr char kHelperTimeVariable[] = "MIRL_HELPER_TIME_MS";

// The exit codes a helper ends with by itself; its guard ends as it did.
namespace helperexit {
constexpr int OutOfMemory = 3; // an allocation failed under its bound
constexpr int CannotBound = 4; // its bounds could not be set: it did not run
constexpr int NoParent = 5;    // the program was gone before it ran (its guard's too)
constexpr int OutOfTime = 6;   // its own time passed
} // namespace helperexit

namespace childside {

// The guard program's name, beside the program's libraries.
inline constexpr char kGuardProgram[] = "MirlHelperGuard";

// The guard's arguments by place, after its own name: the program's
// process, the helper's time in milliseconds, its working folder, the
// helper's program, and the helper's arguments from its name on.
enum GuardArgument : int { kGuardParent = 1, kGuardTimeMs, kGuardFolder, kGuardPath, kGuardArgv };

// Where each child on the way to the helper (the launcher's, the guard,
// the helper before it runs its program) writes its report.
constexpr int kReportFd = 3;

// What a report says: that the child runs (the launcher's child, first
// thing), that the helper runs (its guard), or what the child failed at.
enum ReportStage : int {
    kSpawned = -1,
    kHelperRuns = 0,
    kFilesFailed = 1,
    kLimitsFailed = 2,
    kProgramFailed = 3, // running the helper's program
    kGuardFailed = 4,   // running the guard
    kNoRunInTime = 5,   // the helper's program did not run within its time
};

// One report: `pid` the child's for kSpawned, the helper's for
// kHelperRuns; `error` the errno of a failure.
struct ChildReport {
    int stage = kHelperRuns;
    int error = 0;
    pid_t pid = 0;
};

} // namespace childside

} // namespace mirl
