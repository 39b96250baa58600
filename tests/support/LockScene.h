#pragma once
// A user's command met by another station's hold of the database: the other
// station on a connection of its own holds the whole file (BEGIN EXCLUSIVE)
// on the embedded kind, or `table` in `serverMode` on the server, until it
// lets go. The wait's clock stands still (db::setLockWaitSeam) until the
// test moves it past the bound, so no verdict hangs on the machine's speed.
//
//   LockScene scene(connectionString(), QStringLiteral("tblMain"));
//   user::click(update);                     // the command now waits
//   scene.sitOut(LockScene::End::Cancel);    // its window shows; Cancel
//   ... what the command told, and that nothing was written ...
//
// sitOut waits until the window says what is waited for, ends the wait as
// told, waits until the command has ended, and judges by the ticker that
// the window thread kept pace from the scene's start until the wait was
// ended. What the command does once it has its lock is its own work, no
// wait on the other station: on a loaded machine it takes long, so it is
// not measured. With
// MIRL_SCREENSHOT_DIR set, the windows on show with the wait window over
// them are kept there as "<name>.png".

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

    Ticker ticker;

private:
    db::Connection other_;
    std::atomic<qint64> now_{0}; // the wait's clock
    std::atomic<bool> stalled_{false};
    QString about_;
};

// Waits on the event loop until no command waits for a lock; whether it came to that.
bool lockWaitsOver();

} // namespace mirl::test
