#include "platform/db/CommandLock.h"

#include "platform/base/DesktopHelper.h"
#include "platform/base/MirlError.h"
#include "platform/base/WaitTimer.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <memory>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace mirl::db {
namespace {

int g_waits = 0;

using Refused = std::function<void(const MirlError&)>;

// The work under the lock, then what follows it once the lock is gone.
void runHeld(Connection& conn, const detail::LockedWork& work) {
    std::function<void()> then;
    {
        const auto letGo = qScopeGuard([&conn] { conn.letGo(); });
        then = work();
    }
    if (then) then();
}

QString sourceOf(const Connection& conn) {
    return conn.isOpen() && conn.dialect().isPostgres() ? QStringLiteral("ODBC") : QStringLiteral("SQLite");
}

// What a waiting command runs, and all it keeps.
struct Command {
    detail::LockedWork work;
    Refused refused;
};

// A command waiting for its lock on the event loop: tried again at each
// step until it is had, the bound has passed, or the user leaves.
class LockWaiter final : public QObject {
public:
    LockWaiter(Connection& conn, CommandLock lock, Command command)
        : conn_(conn), lock_(std::move(lock)), command_(std::move(command)), since_(lockWaitClockMs()) {
        ++g_waits;
        // Gone with its window: nothing more is told.
        connect(lock_.owner, &QObject::destroyed, this, [this] { end(); });
        shown_ = desktop::showWaiting({lockWaitText(lock_.about), lock_.owner}, [this](bool byClose) {
            // Taken after the window's own signal, which may come from its close.
            QTimer::singleShot(0, this, [this, byClose] {
                if (byClose) {
                    end();
                    return;
                }
                const std::function<void()> tell = finish([this] {
                    return MirlError(mirl::err::DialogCancelled, sourceOf(conn_),
                                     QStringLiteral("The wait for another station's change was cancelled."));
                });
                tell();
            });
        });
        if (shown_) step_.start(lockWaitStepMs(turn_++));
    }
    ~LockWaiter() override {
        if (counted_) --g_waits;
    }

    // Whether the windows show the wait; without them it is not waited for here.
    bool shown() const { return shown_ != nullptr; }

private:
    void tryAgain() {
        lockWaitTurn();
        std::function<void()> tell;
        try {
            if (conn_.hold(lock_.tables, lock_.kind, false)) {
                tell = [conn = &conn_, c = end()] { runHeld(*conn, c.work); };
            } else if (lockWaitClockMs() - since_ >= lockWaitMs()) {
                tell = finish([this] {
                    return MirlError(err::ProviderFailure, sourceOf(conn_), tableBusyText(lock_.about));
                });
            }
        } catch (const MirlError& e) {
            tell = finish([e] { return e; });
        }
        if (!tell) {
            step_.start(lockWaitStepMs(turn_++));
            return;
        }
        // Nothing above the event loop takes an exception.
        try {
            tell();
        } catch (const std::exception& e) {
            qCCritical(lcDb) << "a command that waited for its lock failed unhandled:" << e.what();
        }
    }

    // Ends the wait and gives the refusal to tell, once the window is gone.
    std::function<void()> finish(const std::function<MirlError()>& why) {
        MirlError e = why();
        return [refused = end().refused, e = std::move(e)] {
            if (refused) refused(e);
        };
    }

    // The window and the gate go, and the command with all it keeps (a
    // guard of its window's among them) is handed back at once, not left
    // to this object, which follows later.
    Command end() {
        step_.stop();
        shown_.reset();
        if (counted_) {
            counted_ = false;
            --g_waits;
        }
        deleteLater();
        return std::exchange(command_, {});
    }

    Connection& conn_;
    CommandLock lock_;
    Command command_;
    qint64 since_;
    int turn_ = 0;
    // A wait timer, so that a test steps the wait on its own clock.
    WaitTimer step_{[this] { tryAgain(); }};
    std::unique_ptr<desktop::WaitShown> shown_;
    bool counted_ = true;
};

bool onWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

QString lockWaitText(const QString& about) {
    if (tableBusyText(about) == kAccountsBusy)
        return QStringLiteral("Waiting for the user accounts, which another station is changing...");
    return QStringLiteral("Waiting for the database, which another station is changing...");
}

namespace detail {

bool runLockedWork(Connection& conn, const CommandLock& lock, LockedWork work,
                   std::function<void(const MirlError&)> refused) {
    const auto refuse = [&refused](const MirlError& e) {
        if (refused) refused(e);
    };
    bool had = false;
    try {
        had = conn.hold(lock.tables, lock.kind, false);
    } catch (const MirlError& e) {
        refuse(e);
        return false;
    }
    if (!had && lock.owner && onWindowThread()) {
        auto* waiter = new LockWaiter(conn, lock, {work, refused});
        if (waiter->shown()) return true;
        delete waiter;
    }
    if (!had) {
        try {
            conn.hold(lock.tables, lock.kind, true);
        } catch (const MirlError& e) {
            refuse(lockWaitRanOut(e) ? MirlError(e.number(), e.source(), tableBusyText(lock.about)) : e);
            return false;
        }
    }
    runHeld(conn, work);
    return false;
}

} // namespace detail

int lockWaitsRunning() {
    return g_waits;
}

} // namespace mirl::db
