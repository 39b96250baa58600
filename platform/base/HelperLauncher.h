#pragma once
// The start of a helper's first process (its guard, or a hand-off to the
// desktop) for HelperProcess.h. It is started from a launcher thread that
// lives as long as the program, so that its parent-death signal comes when
// the program ends, not when the thread that asked for it does; a guard
// gets that signal (SIGKILL) before it runs its program, so one stopped
// before it is ready goes with the program all the same. Nothing waits
// here for the child's program to run: the child says who it is on its
// report first, and what came of it after. The launchers are few
// (kLaunchers); a launcher holds a start until the child has run its
// program, so a start that finds every one held (each child's program on a
// share that does not answer) fails at once, never waiting behind them.

#include <QByteArray>

#include <memory>
#include <vector>

#include <sys/types.h>

namespace mirl::helperlaunch {

// How many starts may be under way at once.
inline constexpr int kLaunchers = 4;

struct Launch {
    Launch() = default;
    // Closes what it still holds of the child's files.
    ~Launch();
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    // What the child runs: the guard and its arguments (tied), or the helper.
    QByteArray path;
    std::vector<QByteArray> args;
    std::vector<QByteArray> env;
    // A hand-off's folder (it is not tied: it runs in a session of its own).
    QByteArray workFolder;
    bool tied = true;
    // The child's standard input, output and error, and its report (at
    // kReportFd in the child); owned.
    int fds[4] = {-1, -1, -1, -1};
    // The program, which the child checks is still its parent: a tied child
    // of a program already gone runs nothing (helperexit::NoParent).
    pid_t parent = 0;
};

// Starts `l` on a free launcher and returns at once. On the report comes
// first {kSpawned, pid} from the child, then what the child or its guard
// says; where no child could be made, only why. False, with nothing
// started and its files closed, when every launcher holds a start.
[[nodiscard]] bool launch(std::unique_ptr<Launch> l);

} // namespace mirl::helperlaunch
