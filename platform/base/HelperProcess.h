#pragma once
// Every helper process of the suite (the mail reader, the scanner's device
// helper, the scanner listing, and the desktop's programs lp, xdg-mime,
// xdg-open and xdg-email) is started and waited on here, one way:
//  - it goes with the program, and so does everything it started, whatever
//    group or session that moved to: a guard process started by a launcher
//    thread that lives as long as the program (HelperLauncher.h) starts a
//    watch, which starts the helper; each is the reaper of all below it
//    (PR_SET_CHILD_SUBREAPER). When the program ends (the guard's
//    PR_SET_PDEATHSIG, which follows the thread that started it; the
//    watch's process descriptor of the program) or the helper does, each
//    kills the processes below it, and each that comes up to it in turn,
//    until none is left. Either one killed outright, the other still does
//    (the watch's parent-death signal; the guard reaps what comes up to
//    it); either one stopped (as a debugger or job control does) when the
//    program ends, the other does, and the watch then kills the guard.
//    Until the guard is ready its parent-death signal is SIGKILL. The
//    helper itself gets SIGKILL should its watch go; each ends at once
//    should its parent already be gone (a hand-off to the desktop
//    excepted, below);
//  - its start waits on nothing: it runs once its guard says so, heard as
//    its answer is, under the same deadline, Cancel and watch, and its own
//    time (kStartBoundMs at least); a guard that does not say so within it
//    is ended with all below it, and the start told as failed. No start
//    waits behind another: one that finds every launcher held fails at
//    once;
//  - it is bounded by itself (HelperSide.h: its address space and its own
//    time, which it keeps whatever the program does) and by the program,
//    which ends it when its bound passes: every wait ends by a deadline,
//    the helper's own bound when the caller gives none;
//  - the program's end of it never waits on a process it has not killed:
//    it kills what is below the guard itself (the guard may be stopped, as
//    a debugger or job control does) and then the guard, should it not end
//    by itself at once, and waits for them a bounded time; what is not gone
//    by then is reaped later;
//  - the end of its answer is its end: a helper that closes its output and
//    goes on is ended within a second and told as such;
//  - Cancel (the calling thread's PeerAction, and the caller's own watch)
//    is asked at least ten times a second while it waits;
//  - it is a sandbox the program does not trust: it starts with a clean
//    environment (the locale, its bounds, and what it needs by name, never
//    a password), in a working folder of its own, in a process group of
//    its own;
//  - its standard error goes to the log, line by line, bounded;
//  - what the program, the guard and the helper agree on (the variables
//    that carry its bounds, the codes it ends with, the guard's arguments
//    and report) is HelperContract.h, which all three include;
//  - it speaks the one framed wire (HelperWire.h), and each way it can end
//    (could not start, out of memory, out of time, cancelled, stopped, an
//    answer that cannot be read) is told apart and worded.
//
//   HelperProcess p({.program = "MirlMailRead", .arguments = {...}, .wire = &kWire, ...});
//   while (std::optional<helperwire::Frame> f = p.next(deadline)) { ... }
//   if (p.end() != HelperProcess::End::Finished) ... p.reason() ...

#include "platform/base/HelperWire.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <sys/types.h>

class QTemporaryDir;

namespace mirl {

class HelperProcess {
public:
    enum class End {
        Running,
        Finished,    // it ended by itself with status 0
        CannotStart, // it could not be started, or could not bound itself
        OutOfMemory,
        OutOfTime, // its bound, or the caller's deadline, passed
        Cancelled,
        Stopped,    // it crashed, was killed, or ended with a status of failure
        Unreadable, // what it wrote cannot be read
    };

    struct Setup {
        QString program; // found beside the suite's libraries
        QStringList arguments;
        // None for a program of the system, whose output is kept as it is.
        const helperwire::Wire* wire = nullptr;
        // A program of the system found on the program's PATH (lp,
        // xdg-mime), not one of the suite's: it keeps no bound of its own,
        // and its exit code is its own (exitCode()).
        bool system = false;
        // A hand-off to the user's desktop (xdg-open, xdg-email), which may
        // start the user's own program: it runs in a session of its own in
        // the user's home folder, with no input or output, and is neither
        // bounded in time nor ended with the program.
        bool detached = false;
        // What it keeps of its output without a wire; the rest is dropped.
        qsizetype maxOutput = 4096;
        // Address space it may take above its start; 0 leaves it unbounded.
        qint64 memoryBytes = 0;
        // Its own bound: how long it may go without writing a frame.
        qint64 timeMs = 30000;
        // Written to its standard input, which is then closed.
        QByteArray input;
        // Its environment: these values, its bounds, the locale's variables
        // and those of the program's own named here (a name ending in '*'
        // names every variable it begins); nothing else.
        QList<std::pair<QByteArray, QByteArray>> environment;
        QList<QByteArray> passed;
        // Each line of its standard error; the log when none.
        std::function<void(const QByteArray&)> errorLine;
        // Where its large frames are read into first (see FrameStash).
        std::shared_ptr<helperwire::FrameStash> stash;
    };

    // Starts it without waiting for it to run: end() is CannotStart when
    // that failed at once, and later when its guard says so.
    explicit HelperProcess(Setup setup);
    // Kills it if it still runs, and waits for its end.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Whether the caller wants it to stop: asked while it waits.
    using Watch = std::function<End()>;
    // Its next frame, waited for until `deadline` and its own bound since it
    // started or last wrote a frame, whichever comes first; none when it
    // ended or was ended (end(), reason()). Cancel and `watch` (Running to
    // go on, or the End to end it with) are asked at least every 100 ms.
    std::optional<helperwire::Frame> next(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever),
                                          const Watch& watch = {});
    // The same without waiting, for an event loop: a frame if one is whole.
    std::optional<helperwire::Frame> poll();
    // Waits as next() does until it runs; false when it did not (end(),
    // reason()). What it wrote meanwhile is left for next().
    bool awaitStart(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever),
                    const Watch& watch = {});
    // Waits for its end as next() does, whatever frames come (a program
    // without a wire). A detached one is left running at the deadline.
    End wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever), const Watch& watch = {});

    // Its own bound from now on (the scanner's helper: longer once open).
    void setTimeBound(qint64 ms);
    // Ends it (a kill) for the caller's reason; `detail` for Unreadable.
    void stop(End why, const QString& detail = {});

    End end() const { return end_; }
    // Why it ended, in words to follow "it" or the helper's name:
    // "could not be started: No such file or directory", "ran out of
    // memory", "did not answer within its time" (the program's bound),
    // "ended itself when its own time ran out", "was cancelled", "stopped
    // unexpectedly (signal 11)", "wrote an answer that cannot be read: it
    // is cut short".
    QString reason() const;
    QString program() const { return setup_.program; }
    // The helper's own process (its guard's watch's child); -1 until it runs.
    pid_t pid() const { return helper_; }
    // Its exit code once it ended by itself; -1 when a signal ended it.
    int exitCode() const { return exitCode_; }
    // What it wrote without a wire, up to Setup::maxOutput.
    const QByteArray& output() const { return output_; }
    // Its standard output and error, for an event loop's notifiers (-1 once
    // closed), and while it starts (until then nothing of it is taken) what
    // says that it runs.
    int outputFd() const { return out_; }
    int errorFd() const { return err_; }
    int startFd() const { return starting_ ? report_ : -1; }

    // Where `name` is run from: beside the library holding this code; the
    // test's stand-in when one is set.
    static QString programPath(const QString& name);
    // Tests: runs `path` in place of the helper `name` ("" ends it).
    static void setStandIn(const QString& name, const QString& path);
    // Tests: told of each start, once it runs, on the thread that heard it.
    using StartHook = std::function<void(const QString& name, pid_t pid)>;
    static StartHook setStartHook(StartHook hook);
    // Tests: the clock, in milliseconds, that the program's bounds on a
    // helper count on (its time, the moment after its answer ends, the wait
    // for its end once killed); a steady clock when none.
    using Clock = std::function<qint64()>;
    static Clock setClock(Clock clock);
    // How long a helper that closed its output is given to end by itself.
    static constexpr qint64 kAfterAnswerMs = 1000;
    // The least time its start is given, whatever its own: on a loaded
    // machine a program may take seconds to start.
    static constexpr qint64 kStartBoundMs = 10000;

private:
    void start();
    // Takes what its child reported while it starts.
    void readReport();
    // Ends what was started but never ran, with all below it.
    void endUnstarted(qint64 until);
    std::optional<helperwire::Frame> take(bool wait, QDeadlineTimer deadline, const Watch& watch,
                                          bool toStart = false);
    // Reads what is there; waits up to `ms` for something first.
    void pump(int ms);
    void readErrors(bool all);
    // Hands on, or logs, the line of its error output read so far.
    void takeErrorLine();
    void writeInput();
    void settle(int status);
    void closeFds();
    void kill(End why, const QString& detail);
    void readOutput();
    // Whether what it waits on has ended: reaped now, or before.
    bool reap();

    Setup setup_;
    // The guard it runs through, as it was found at its start.
    QString guard_;
    // What it waits on: the guard, or the helper itself when detached; and
    // a pidfd of it, readable at its end (-1 where the kernel has none).
    pid_t pid_ = -1;
    int endFd_ = -1;
    pid_t helper_ = -1;
    int exitCode_ = -1;
    QByteArray output_;
    std::unique_ptr<QTemporaryDir> workFolder_;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    // Until it runs: its child's report.
    bool starting_ = false;
    int report_ = -1;
    qsizetype inputAt_ = 0;
    bool exited_ = false;
    int status_ = 0;
    End end_ = End::Running;
    QString detail_;
    helperwire::FrameReader frames_;
    QByteArray errorLine_;
    bool errorLineCut_ = false;
    int errorLinesLogged_ = 0;
    // On the clock: its start or last frame, and the end of its output.
    qint64 frameAt_ = 0;
    qint64 outputEndedAt_ = -1;
    qint64 timeMs_;
};

} // namespace mirl
