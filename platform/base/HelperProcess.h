#pragma once
// Every helper process of the suite (the mail reader, the scanner's device
// helper, the scanner listing) is started and waited on here, one way:
//  - it goes with the program: started by a launcher thread that lives as
//    long as the program, it gets SIGKILL when that thread ends
//    (PR_SET_PDEATHSIG, which follows the thread that started the child),
//    and ends at once should the program already be gone;
//  - it is bounded by itself (HelperSide.h: its address space and its own
//    time, which it keeps whatever the program does) and by the program,
//    which kills it when its bound passes: every wait ends by a deadline,
//    the helper's own bound when the caller gives none;
//  - Cancel (the calling thread's PeerAction, and the caller's own watch)
//    is asked at least ten times a second while it waits;
//  - its standard error goes to the log, line by line, bounded;
//  - it speaks the one framed wire (HelperWire.h), and each way it can end
//    (could not start, out of memory, out of time, cancelled, stopped, an
//    answer that cannot be read) is told apart and worded.
//
//   HelperProcess p({.program = "MirlMailRead", .arguments = {...}, .wire = &kWire, ...});
//   while (std::optional<helperwire::Frame> f = p.next(deadline)) { ... }
//   if (p.end() != HelperProcess::End::Finished) ... p.reason() ...

#include "platform/base/HelperWire.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

#include <sys/types.h>

namespace mirl {

// The exit codes a helper ends with by itself (HelperSide.h).
namespace helperexit {
constexpr int OutOfMemory = 3; // an allocation failed under its bound
constexpr int CannotBound = 4; // its bounds could not be set: it did not run
constexpr int NoParent = 5;    // the program was gone before it ran
constexpr int OutOfTime = 6;   // its own time passed
} // namespace helperexit

// The environment through which a helper learns its bounds.
inline constexpr char kHelperMemoryVariable[] = "MIRL_HELPER_MEMORY";
inline constexpr char kHelperTimeVariable[] = "MIRL_HELPER_TIME_MS";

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
        const helperwire::Wire* wire = nullptr;
        // Address space it may take above its start; 0 leaves it unbounded.
        qint64 memoryBytes = 0;
        // Its own bound: how long it may go without writing a frame.
        qint64 timeMs = 30000;
        // Written to its standard input, which is then closed.
        QByteArray input;
        QList<std::pair<QByteArray, QByteArray>> environment;
        // Each line of its standard error; the log when none.
        std::function<void(const QByteArray&)> errorLine;
    };

    // Starts it; end() is CannotStart when that failed.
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
    pid_t pid() const { return pid_; }
    // Its standard output and error, for an event loop's notifiers (-1 once closed).
    int outputFd() const { return out_; }
    int errorFd() const { return err_; }

    // Where `name` is run from: beside the library holding this code; the
    // test's stand-in when one is set.
    static QString programPath(const QString& name);
    // Tests: runs `path` in place of the helper `name` ("" ends it).
    static void setStandIn(const QString& name, const QString& path);
    // Tests: told of each start, on the thread that started it.
    using StartHook = std::function<void(const QString& name, pid_t pid)>;
    static StartHook setStartHook(StartHook hook);

private:
    void start();
    std::optional<helperwire::Frame> take(bool wait, QDeadlineTimer deadline, const Watch& watch);
    // Reads what is there; waits up to `ms` for something first.
    void pump(int ms);
    void readErrors(bool all);
    void writeInput();
    void settle(int status);
    void closeFds();
    void kill(End why, const QString& detail);

    Setup setup_;
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    qsizetype inputAt_ = 0;
    bool exited_ = false;
    int status_ = 0;
    End end_ = End::Running;
    QString detail_;
    helperwire::FrameReader frames_;
    QByteArray errorLine_;
    bool errorLineCut_ = false;
    int errorLinesLogged_ = 0;
    QElapsedTimer sinceFrame_;
    qint64 timeMs_;
};

} // namespace mirl
