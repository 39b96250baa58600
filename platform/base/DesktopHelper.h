#pragma once
// The desktop's helper programs (xdg-open, xdg-email) hand a file or a
// message to the user's own programs; lp and xdg-mime answer a question.
// All start through the one launcher (HelperProcess.h), with what they need
// of the environment by name (passedVariables). None is ever waited for on
// the window thread: each one's end is heard on the event loop and told
// there, never before the call that started it has returned, so the windows
// paint and answer meanwhile and nothing of the caller's command runs before
// the helper's end. While a command waits on one, the windows say what it
// waits for, with Cancel, and take no other command (WaitWindows). A
// hand-off may run as long as the program it starts, which is the user's:
// it is not ended with this program.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace mirl::desktop {

// How a helper ended when it could not do what it was asked.
struct HelperFailure {
    QString program;
    int exitCode = -1; // -1: it crashed or could not run
    QString detail;    // the end of what it wrote to its error output
};
using OnFailure = std::function<void(const HelperFailure&)>;

// What a command that waits shows, and under which window: closing that
// window ends the wait first (the command then hears nothing more), and the
// window's going drops the wait untold.
struct Waiting {
    QString what; // "Waiting for the print service to take Letter..."
    QObject* owner = nullptr;
};

// Starts the hand-off with an argument list (never a shell). False when it
// cannot be started at all. `failed` runs on the event loop when it ends
// with a failure code, whenever that is; it is never stopped by this
// program.
bool startHelper(const QString& program, const QStringList& args, OnFailure failed = {});

// How long a hand-off may take to say that it cannot do what it was asked,
// before the program it started is taken to have it.
inline constexpr int kHandOverMs = 15000;

// How a hand-off the caller waited for went: it handed over (it ended
// well, or has run for its hand-over time without failing, so the program
// it started has what it was given), or it failed first (`failure`), or the
// user stopped waiting for it (`cancelled`: it goes on).
struct HandOver {
    bool cancelled = false;
    std::optional<HelperFailure> failure;
};
using OnHanded = std::function<void(const HandOver&)>;
// The same, and the caller waits for it to hand over: `handed` is told
// how it went on the event loop, and `failed` only of a failure after that.
// With `waiting.what`, the windows say meanwhile what is waited for.
// `handed` never runs once `waiting.owner` has gone or was closed
// meanwhile.
bool startHelper(const QString& program, const QStringList& args, OnFailure failed, OnHanded handed,
                 int handOverMs = kHandOverMs, const Waiting& waiting = {});

// What a program that answers and ends said.
struct Answer {
    bool started = false;
    bool finished = false;  // false: it did not end within the limit and was stopped, or was cancelled
    bool cancelled = false; // the user cancelled the wait; it was stopped
    int exitCode = -1;      // -1: it crashed
    QByteArray output;      // its standard output
    // The last lines of its error output (a line that came many times in a
    // row once, with how many times: "(33 times)"), or why it did not start.
    QString detail;
};
using OnAnswer = std::function<void(const Answer&)>;
// Runs `program` with an argument list (never a shell) for a short question
// or hand-over, and tells `answered` on the event loop what it said once it
// has ended, or once `limitMs` has passed (it is stopped then, with whatever
// it started), or once the user cancelled the wait. The windows say
// meanwhile what is waited for. `answered` never runs once
// `waiting.owner` has gone or was closed meanwhile.
void ask(const QString& program, const QStringList& args, int limitMs, const Waiting& waiting,
         OnAnswer answered);

// The names of the program's environment a desktop program is given.
const QList<QByteArray>& passedVariables();

// The reason of an xdg helper's exit code, for a message ("no program is
// set up for it on this computer").
QString helperReason(const HelperFailure& failure);

// What the windows show while a command waits on a program of the desktop:
// a window that names what is waited for, with Cancel, above the others,
// which take no command meanwhile but their closes; a window closed
// meanwhile ends the wait first. The windows' half supplies it; where none
// is loaded nothing shows.
class WaitShown {
public:
    virtual ~WaitShown() = default;
};
class WaitWindows {
public:
    // Shown until the result goes. `cancel` runs when the user cancels
    // (byClose false) or the window under `owner` is closed (byClose true).
    virtual std::unique_ptr<WaitShown> show(QObject* owner, const QString& what,
                                            std::function<void(bool byClose)> cancel) = 0;

protected:
    ~WaitWindows() = default;
};
// Supplies the windows' half (not owned; nullptr: none). Returns the one before.
WaitWindows* supplyWaitWindows(WaitWindows* windows);
// The same window for a command that waits on something else outside the
// program (another station's lock); null where no windows' half is loaded
// or `waiting.what` is empty.
std::unique_ptr<WaitShown> showWaiting(const Waiting& waiting, std::function<void(bool byClose)> cancel);

// The commands waiting now on a program of the desktop (tests wait for
// their ends).
int waitsRunning();

// Tests replace the start of hand-offs (an empty one restores the real one);
// a start it takes has handed over at once.
using HelperStarter = std::function<bool(const QString& program, const QStringList& args, OnFailure failed)>;
void setHelperStarter(HelperStarter starter);

} // namespace mirl::desktop
