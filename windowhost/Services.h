#pragma once
// What the main program asks of the desktop, behind hooks that tests replace:
// the pointer position, window timers, starting another program, opening a
// file or address in the user's programs, and ending the process at once.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace mirl::windowhost {

// A window timer. Interval 0 means it does not tick.
class Ticker {
public:
    virtual ~Ticker() = default;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    std::function<void()> onTick;
};

struct Services {
    // The pointer's position on the screen.
    std::function<QPoint()> pointerPosition;
    // A new timer, not ticking.
    std::function<std::unique_ptr<Ticker>()> makeTicker;
    // Starts a program with an argument list and does not wait for it.
    std::function<bool(const QString& program, const QStringList& args)> startDetached;
    // Opens a file or address in the user's program for it.
    std::function<bool(const QUrl& url)> openUrl;
    // Ends the process at once, before the program has anything to clean
    // up (a second start, no temporary folder, a failed start).
    std::function<void(int code)> endProgram;
    // Ends the program from its windows (Exit, closing the main window): no
    // window's closing code runs and nothing more is asked; every window is
    // hidden and the event loops end, so the program returns from main and
    // the process's own clean-up runs (working copies removed, pending
    // settings written, connections and libraries closed).
    std::function<void(int code)> quitProgram;
};

// The hooks in force.
Services& services();
// Back to the desktop's own.
void resetServices();

} // namespace mirl::windowhost
