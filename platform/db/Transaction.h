#pragma once
// Scope guard for a transaction: begins on construction and rolls back on
// destruction unless commit() was called, so every failure path (an
// exception, an early return) leaves nothing open on the connection.
// Guards nest: an inner one works on a savepoint of the outer transaction.
// On the server kind a failed statement ends the whole transaction, so a
// caller that goes on after a failure runs that statement under a guard of
// its own; committing a level in which a statement failed throws (the
// outermost level is rolled back) rather than report a commit the server
// did not make.
//
// Waits for another station's or program's lock: every statement of both
// kinds, reads included, waits at most lockWaitMs() (the file kind's busy
// wait, the server kind's lock_timeout) and then fails with the busy
// sentence of the table it names (busyText), never the engine's words.

#include <QString>

#include <functional>

namespace mirl {
class MirlError;
}

namespace mirl::db {

class Connection;

class Transaction {
public:
    explicit Transaction(Connection& conn);
    // Begins a transaction in which every other writer of `table` waits
    // (lockTable). Another station's lock had not within lockWaitMs() throws
    // MirlError with the table's busy sentence on both kinds: the file kind
    // waits for the whole file as the transaction begins, the server kind
    // for the table.
    Transaction(Connection& conn, const QString& table);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();
    bool active() const { return active_; }

private:
    Connection& conn_;
    bool active_ = false;
};

// How long a statement waits for another station's lock: kLockWaitSeconds,
// unless the process set another bound (tests set a short one; a bound set
// applies from the next statement outside a transaction).
inline constexpr int kLockWaitSeconds = 10;
int lockWaitMs();
// 0 or less gives the default back.
void setLockWaitMs(int ms);

// Test seam of the file kind's wait for a lock: the clock it is measured by
// (milliseconds, never going back; a monotonic one unless a test installed
// its own) and a call at each turn of the wait. Production code sets neither.
void setLockWaitSeam(std::function<qint64()> clock, std::function<void()> turn);
qint64 lockWaitClockMs();
void lockWaitTurn();
// How long the wait's `turn`th step (from 0) lasts, in ms: short steps
// first, as most locks are let go within a few milliseconds.
int lockWaitStepMs(int turn);

// Inside a transaction: every other writer of `table` waits until it ends,
// so that a check made in it holds until its write is committed; readers
// go on. The server kind locks the table; the file kind's write transaction
// holds the whole file from its start already.
void lockTable(Connection& conn, const QString& table);

// What the user is told when a statement on the user accounts waited its
// bound, and when one on a table without a sentence of its own did.
inline const QString kAccountsBusy = QStringLiteral(
    "The user accounts are being changed at another station (a directory import may be running). Please try "
    "again in a moment.");
inline const QString kDatabaseBusy =
    QStringLiteral("The database is being changed at another station. Please try again in a moment.");
// The busy sentence of `table` (case ignored).
QString tableBusyText(const QString& table);
// The busy sentence of the first table the statement names that has one of
// its own; kDatabaseBusy when none has.
QString busyText(const QString& sql);

// Whether the failure is a wait for another station's lock that ran out.
bool lockWaitRanOut(const MirlError& e);

} // namespace mirl::db
