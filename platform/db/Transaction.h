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

#include <QString>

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
    // MirlError with `busyText` on both kinds: the file kind waits for the
    // whole file as the transaction begins, the server kind for the table.
    Transaction(Connection& conn, const QString& table, const QString& busyText);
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

// How long a write waits for another station's lock: kLockWaitSeconds,
// unless the process set another bound (tests set a short one; a bound
// set applies from the next transaction begun).
inline constexpr int kLockWaitSeconds = 10;
int lockWaitMs();
// 0 or less gives the default back.
void setLockWaitMs(int ms);

// Inside a transaction: every other writer of `table` waits until it ends,
// so that a check made in it holds until its write is committed; readers
// go on. The server kind locks the table; the file kind's write transaction
// holds the whole file from its start already. With `busyText`, the server
// kind waits for the lock at most lockWaitMs() and then throws MirlError
// with that text (the file kind waits as its transaction begins: see the
// constructor that takes a table).
void lockTable(Connection& conn, const QString& table, const QString& busyText = {});

// Whether the failure is a wait for another station's lock that ran out
// (the file kind's busy wait, the server kind's lock_timeout).
bool lockWaitRanOut(const MirlError& e);

} // namespace mirl::db
