#pragma once
// A user's command met by another station's hold of the database: the other
// station on a connection of its own holds the whole file (BEGIN EXCLUSIVE)
// on the embedded kind, or `table` in `serverMode` on the server, until it
// lets go. The wait runs on the scene's clocks, so that no verdict hangs on
// the machine's speed: the wait's bound (db::setLockWaitSeam) stands still
// until the test moves it past, and the moment before the wait window
// shows and the steps at which the command tries again come only as the
// scene moves its hand clock on (WaitTimer).
//
//   LockScene scene(connectionString(), QStringLiteral("tblMain"));
//   user::click(update);                     // the command now waits
//   scene.sitOut(LockScene::End::Cancel);    // its window shows; Cancel
//   ... what the command told, and that nothing was written ...
//
// sitOut expects the command to wait once its work aside (ui::workAside)
// has ended and what it posted has run (other work it hands to another
// thread first, the test waits for itself), moves the
// clock to the moment the window says what is waited for, sits in the wait
// a while as the user would (the command trying again at its steps), ends
// the wait as told, and expects the command to have ended within the next
// steps. It judges by the ticker that the window thread kept pace from the
// scene's start until the wait was ended. What the command does once it
// has its lock is its own work, no wait on the other station: on a loaded
// machine it takes long, so it is not measured. A statement that waits for
// the other station on the window thread fails the scene: at once on the
// embedded kind, after a second (the scene's bound of a statement's wait)
// on the server kind. With MIRL_SCREENSHOT_DIR set, the windows on show
// with the wait window over them are kept there as "<name>.png".

#include "platform/base/WaitTimer.h"
#include "platform/db/Connection.h"
#include "tests/support/Ticker.h"

#include <QString>

#include <atomic>

namespace mirl::test {

class LockScene {
public:
    // How the test ends the wait once its window shows: the other station
    // lets go, the user presses Cancel, the bound passes.
    enum class End { LetGo, Cancel, Bound };
    // Every way, named, for a test's table of cases; the other lets go last.
    struct Way {
        const char* name;
        End end;
    };
    static constexpr Way kEveryWay[] = {{"cancelled", End::Cancel}, {"bound", End::Bound}, {"let go", End::LetGo}};

    // `about` as the command's lock names what it waits for.
    LockScene(const QString& connectionString, const QString& table,
              const QString& serverMode = QStringLiteral("SHARE ROW EXCLUSIVE"), const QString& about = {});
    ~LockScene();
    LockScene(const LockScene&) = delete;
    LockScene& operator=(const LockScene&) = delete;

    void letGo();
    // After the command was started: see above. `picture` names the picture kept.
    void sitOut(End how, const QString& picture = QString());
    // Runs what the commands posted and moves the clock on by their next
    // steps until no command waits for a lock, a few steps at most;
    // whether none waits.
    bool waitsOver();

    // Measures the window thread; the scene's own (not for the test's onTick).
    Ticker ticker;

private:
    // Moves the hand clock on by `ms`, firing the timers due meanwhile.
    void step(int ms);
    // step(ms), then the window thread's events for a period of the ticker,
    // as they run between the command's steps on a real clock.
    void pace(int ms);
    void sit();
    // Moves the clock on to the moment the wait window shows; that window,
    // else null.
    QProgressDialog* showWait();
    // Runs what was posted meanwhile.
    void settle();

    HandClock hand_;
    db::Connection other_;
    std::atomic<qint64> now_{0}; // the wait's bound's clock
    std::atomic<bool> stalled_{false};
    bool stepping_ = false;                 // the scene moves the hand clock (window thread)
    std::atomic<bool> waitedInside_{false}; // a statement waited on the window thread
    QString about_;
    LockScene* before_ = nullptr;
    int boundBefore_;
};

// The live scene's waitsOver(); without a scene, waits on the event loop
// until no command waits for a lock, or the suite's time is up; whether
// none waits.
bool lockWaitsOver();

} // namespace mirl::test
