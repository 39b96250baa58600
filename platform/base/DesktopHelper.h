#pragma once
// The desktop's helper programs (xdg-open, xdg-email) hand a file or a
// message to the user's own programs; lp and xdg-mime answer a question.
// All start through the one launcher (HelperProcess.h), with what they need
// of the environment by name (passedVariables), and are waited on without
// an event loop, so that nothing of the calling window runs meanwhile. A
// hand-off may run as long as the program it starts, which is the user's:
// it is not ended with this program; when it ends with a failure after the
// caller went on, the caller hears of it on the event loop and tells the
// user.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace mirl::desktop {

// How a helper ended when it could not do what it was asked.
struct HelperFailure {
    QString program;
    int exitCode = -1; // -1: it crashed or could not run
    QString detail;    // the end of what it wrote to its error output
};
using OnFailure = std::function<void(const HelperFailure&)>;

// Starts the helper with an argument list (never a shell). False when it
// cannot be started at all. `failed` runs later when it ends with a failure
// code; the helper is never stopped by this program.
bool startHelper(const QString& program, const QStringList& args, OnFailure failed = {});
// The same, then waits up to `waitMs` for the helper to end (the windows do
// not paint meanwhile): for a helper that takes seconds to find that no
// program is set up, so the caller's hourglass stays until it has said so
// (`failed` runs before this returns) or has handed over.
bool startHelper(const QString& program, const QStringList& args, OnFailure failed, int waitMs);

// What a program that answers and ends said.
struct Answer {
    bool started = false;
    bool finished = false; // false: it did not end within the limit and was stopped
    int exitCode = -1;     // -1: it crashed
    QByteArray output;     // its standard output
    QString detail;        // the end of its error output
};
// Runs `program` with an argument list (never a shell) and waits until it
// ends, or `limitMs` has passed (it is stopped then, with whatever it
// started): for a short question or hand-over whose answer the caller's
// command tells before it ends.
Answer runToEnd(const QString& program, const QStringList& args, int limitMs);

// The names of the program's environment a desktop program is given.
const QList<QByteArray>& passedVariables();

// The reason of an xdg helper's exit code, for a message ("no program is
// set up for it on this computer").
QString helperReason(const HelperFailure& failure);

// Tests replace the start (an empty one restores the real one).
using HelperStarter = std::function<bool(const QString& program, const QStringList& args, OnFailure failed)>;
void setHelperStarter(HelperStarter starter);

} // namespace mirl::desktop
