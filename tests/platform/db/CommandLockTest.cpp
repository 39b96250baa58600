// A command's lock taken before its work: had or not had without waiting,
// taken over by the command's first transaction, let go with what was done
// in it kept, and, outside a window, waited for up to the bound as any
// statement waits.

#include "platform/db/CommandLock.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Transaction.h"
#include "tests/support/DbFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"
#include "tests/support/WriterSeams.h"

#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace mirl;

namespace {

class CommandLockTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        conn().exec(QStringLiteral("CREATE TABLE t (x INTEGER NOT NULL)"));
        other.open(connectionString());
    }
    int count() { return conn().scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(); }
    bool otherHolds() {
        const bool had = other.hold({QStringLiteral("t")}, db::LockKind::SoleWriter, false);
        if (had) other.letGo();
        return had;
    }

    db::Connection other;
};

} // namespace

// While one command holds its lock another cannot have it, and is told so
// at once; the first transaction the command begins takes the lock over,
// so its rollback undoes what was done before it too and lets the lock go;
// a lock let go keeps what was done in it.
TEST_P(CommandLockTest, TheCommandsFirstTransactionTakesItsLockOver) {
    ASSERT_TRUE(conn().hold({QStringLiteral("t")}, db::LockKind::SoleWriter, false));
    EXPECT_TRUE(conn().holding());
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_FALSE(otherHolds());
    conn().exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    {
        db::Transaction t(conn());
        EXPECT_FALSE(conn().holding());
        EXPECT_EQ(conn().transactionDepth(), 1);
        conn().exec(QStringLiteral("INSERT INTO t VALUES (2)"));
        EXPECT_FALSE(otherHolds());
    }
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(otherHolds());

    ASSERT_TRUE(conn().hold({QStringLiteral("t")}, db::LockKind::Writes, false));
    conn().exec(QStringLiteral("INSERT INTO t VALUES (3)"));
    conn().letGo();
    EXPECT_FALSE(conn().holding());
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 1);
    // Taken twice, or inside a transaction, is a mistake of the caller's.
    ASSERT_TRUE(conn().hold({QStringLiteral("t")}, db::LockKind::Reads, false));
    EXPECT_EQ(test::errorOf([&] { conn().hold({QStringLiteral("t")}, db::LockKind::Reads, false); }),
              db::err::ProviderFailure);
    conn().letGo();
}

// Under the lock a statement that fails undoes itself alone, as it would
// without the lock: what came before and after it is kept (on the server a
// failure would otherwise end the whole transaction).
TEST_P(CommandLockTest, AFailedStatementUnderTheLockUndoesItselfAlone) {
    ASSERT_TRUE(conn().hold({QStringLiteral("t")}, db::LockKind::Writes, false));
    conn().exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    EXPECT_EQ(test::errorOf([&] { conn().exec(QStringLiteral("INSERT INTO t VALUES (NULL)")); }),
              db::err::IntegrityViolation);
    conn().exec(QStringLiteral("INSERT INTO t VALUES (2)"));
    {
        db::Transaction t(conn());
        conn().exec(QStringLiteral("INSERT INTO t VALUES (3)"));
        t.commit();
    }
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 3);
}

// Without a window a command waits for its lock as a statement waits: to
// the bound, on the wait's clock, and then it is refused in the words of
// what it waited for, its work never run; a lock let go meanwhile is had.
TEST_P(CommandLockTest, WithoutAWindowTheLockIsWaitedForToItsBound) {
    const test::LockWait bound(300);
    for (const bool letGo : {false, true}) {
        SCOPED_TRACE(letGo ? "let go meanwhile" : "held to the bound");
        ASSERT_TRUE(other.hold({QStringLiteral("t")}, db::LockKind::SoleWriter, false));
        qint64 now = 0;
        // The server's wait runs on its own lock_timeout, which the test
        // cannot step: only the file's is let go of mid-wait.
        if (letGo && isPostgres()) other.letGo();
        const test::LockWaitSeam seam([&now] { return now; },
                                      [&] {
                                          if (letGo && other.holding()) other.letGo();
                                          now += 100;
                                      });
        bool worked = false, then = false;
        std::optional<MirlError> refused;
        const bool waits = db::runLocked(
            conn(),
            {{QStringLiteral("tblUser"), QStringLiteral("t")},
             db::LockKind::SoleWriter,
             nullptr,
             QStringLiteral("tblUser")},
            [&] {
                worked = true;
                EXPECT_TRUE(conn().holding());
                conn().exec(QStringLiteral("INSERT INTO t VALUES (1)"));
            },
            [&] {
                then = true;
                EXPECT_FALSE(conn().holding());
            },
            [&](const MirlError& e) { refused = e; });
        EXPECT_FALSE(waits);
        EXPECT_EQ(worked, letGo);
        EXPECT_EQ(then, letGo);
        EXPECT_EQ(refused.has_value(), !letGo);
        if (refused) {
            EXPECT_EQ(refused->description(), db::kAccountsBusy);
        }
        other.letGo();
    }
    EXPECT_EQ(count(), 1);
}

// A window that goes while its command waits for the lock takes what the
// command keeps (a guard of the window's, say) with it at once: nothing of
// it is left to a later turn of the event loop, where it would meet the
// window gone. The command is told nothing.
TEST_P(CommandLockTest, WhatAWaitingCommandKeepsGoesWithItsWindow) {
    ASSERT_TRUE(other.hold({QStringLiteral("t")}, db::LockKind::SoleWriter, false));
    auto window = std::make_unique<QWidget>();
    window->show();
    const auto kept = std::make_shared<int>(0);
    bool told = false;
    const bool waits = db::runLocked(
        conn(), {{QStringLiteral("t")}, db::LockKind::Writes, window.get()}, [kept] {},
        [kept, &told] { told = true; }, [kept, &told](const MirlError&) { told = true; });
    ASSERT_TRUE(waits);
    EXPECT_EQ(db::lockWaitsRunning(), 1);
    window.reset();
    EXPECT_EQ(kept.use_count(), 1) << "kept past its window";
    EXPECT_EQ(db::lockWaitsRunning(), 0);
    other.letGo();
    test::user::settle();
    EXPECT_FALSE(told);
    EXPECT_EQ(count(), 0);
}

MIRL_DB_TEST_SUITE(CommandLockTest);

// A database file another program holds opens, and its first statement
// says it is busy; only a file that is no database is called one.
TEST(EmbeddedConnection, OnlyAFileThatIsNoDatabaseIsCalledOne) {
    const QString dir = test::freshDir();
    const QString file = dir + QStringLiteral("/held.db");
    db::Connection holder;
    holder.openEmbedded(file, true);
    holder.exec(QStringLiteral("CREATE TABLE t (x INTEGER)"));
    holder.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    const test::LockWait bound(300);
    qint64 now = 0;
    const test::LockWaitSeam seam([&now] { return now; }, [&now] { now += 100; });
    db::Connection c;
    c.open(db::ConnectionString::forSQLiteFile(file));
    try {
        c.scalar(QStringLiteral("SELECT count(*) FROM t"));
        ADD_FAILURE() << "read past another's hold";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), db::err::ProviderFailure);
        EXPECT_EQ(e.description(), db::kDatabaseBusy);
    }
    holder.exec(QStringLiteral("COMMIT"));
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(), 0);

    QFile junk(dir + QStringLiteral("/junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    db::Connection j;
    try {
        j.open(db::ConnectionString::forSQLiteFile(junk.fileName()));
        ADD_FAILURE() << "a file of no database opened";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), db::err::ProviderFailure);
        EXPECT_TRUE(
            e.description().startsWith(QStringLiteral("'%1' is not a database file: ").arg(junk.fileName())))
            << e.description().toStdString();
    }
}
