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

namespace mirl::db {

class Connection;

class Transaction {
public:
    explicit Transaction(Connection& conn);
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

// Inside a transaction: every other writer of `table` waits until it ends,
// so that a check made in it holds until its write is committed; readers
// go on. The server kind locks the table; the file kind's write transaction
// holds the whole file from its start already. With `busyText`, the server
// kind waits for the lock at most kLockWaitSeconds and then throws
// MirlError with that text (the file kind's busy wait has its own bound).
inline constexpr int kLockWaitSeconds = 10;
void lockTable(Connection& conn, const QString& table, const QString& busyText = {});

} // namespace mirl::db
