// A command's lock taken before its work: had or not had without waiting,
// taken over by the command's first transaction, let go with what was done
// in it kept, and, outside a window, waited for up to the bound as any
// statement waits; in a window, a wait whose window closes ends untold.

#include "platform/db/CommandLock.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DbErrors.h"
#include "platform/db/LockedSteps.h"
#include "platform/db/Transaction.h"
#include "platform/ui/DesktopWait.h"
#include "platform/ui/WorkerProgress.h"
#include "tests/support/DbFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Ticker.h"
#include "tests/support/User.h"
#include "tests/support/WriterSeams.h"

#include <QCloseEvent>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace mirl;

namespace {

// A window as the program's are: closed while work runs under it, it ends
// that work first and closes once it is over.
class WorkWindow : public QWidget {
protected:
    void closeEvent(QCloseEvent* e) override {
        if (ui::WorkerProgress::closeAfterWork(this)) e->ignore();
    }
};

class CommandLockTest : public test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        conn().exec(QStringLiteral("CREATE TABLE t (x INTEGER NOT NULL)"));
        other.open(connectionString());
    }
    int count() { return conn().scalar(QStringLiteral("SELECT count(*) FROM t")).toInt(); }
    // The other station holds the table against readers and writers alike.
    void otherHoldsAll() {
        if (isPostgres()) {
            other.begin();
            other.exec(QStringLiteral("LOCK TABLE t IN ACCESS EXCLUSIVE MODE"));
        } else {
            other.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        }
    }
    void otherLetsGo() {
        if (isPostgres())
            other.rollback();
        else
            other.exec(QStringLiteral("ROLLBACK"));
    }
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

// A lock tried without waiting is told at once for every kind, never after
// a turn of the wait, while another holds what it needs.
TEST_P(CommandLockTest, ALockTriedWithoutWaitingIsToldAtOnce) {
    qint64 now = 0;
    const test::LockWaitSeam seam([&now] { return now; },
                                  [&now] {
                                      ADD_FAILURE() << "a try without waiting waited";
                                      now += db::lockWaitMs();
                                  });
    otherHoldsAll();
    for (const db::LockKind kind : {db::LockKind::Reads, db::LockKind::Writes, db::LockKind::SoleWriter}) {
        SCOPED_TRACE(int(kind));
        EXPECT_FALSE(conn().hold({QStringLiteral("t")}, kind, false));
        EXPECT_FALSE(conn().holding());
        EXPECT_FALSE(conn().inTransaction());
    }
    otherLetsGo();
    EXPECT_TRUE(conn().hold({QStringLiteral("t")}, db::LockKind::SoleWriter, false));
    conn().letGo();
}

// The window a command waits under is closed: the wait ends there, with
// neither the work, what follows it, nor a refusal told (Cancel is told);
// the window closes once it has.
TEST_P(CommandLockTest, AWindowClosedWhileItsCommandWaitsEndsTheWaitUntold) {
    // The bound is ten turns of the wait away: the close comes within two.
    const test::LockWait bound(1000);
    qint64 now = 0;
    const test::LockWaitSeam seam([&now] { return now; }, [&now] { now += 100; });
    ASSERT_TRUE(other.hold({QStringLiteral("t")}, db::LockKind::SoleWriter, false));
    WorkWindow window;
    window.show();
    bool worked = false, then = false;
    std::optional<MirlError> refused;
    ASSERT_TRUE(db::runLocked(
        conn(), {{QStringLiteral("t")}, db::LockKind::Writes, &window},
        [&] {
            worked = true;
            conn().exec(QStringLiteral("INSERT INTO t VALUES (1)"));
        },
        [&] { then = true; }, [&](const MirlError& e) { refused = e; }));
    EXPECT_EQ(db::lockWaitsRunning(), 1);
    ASSERT_TRUE(test::user::closeBox(&window));
    test::user::settle();
    EXPECT_EQ(db::lockWaitsRunning(), 0);
    EXPECT_FALSE(worked);
    EXPECT_FALSE(then);
    EXPECT_FALSE(refused) << refused->description().toStdString();
    EXPECT_FALSE(window.isVisible());
    other.letGo();
    EXPECT_EQ(count(), 0);
}

// A command of three steps, each its own transaction, meets another
// station's change after its first: the second waits for its lock in sight,
// and goes on with the third once the other lets go; left with Cancel, the
// first step's row stays and no other step runs.
TEST_P(CommandLockTest, EachStepOfACommandTakesItsLockInTurn) {
    // The bound never passes.
    const test::LockWaitSeam seam([] { return qint64(0); }, {});
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "let go");
        conn().exec(QStringLiteral("DELETE FROM t"));
        WorkWindow window;
        window.show();
        QList<int> ran;
        int done = -1;
        std::optional<std::pair<long, int>> refused;
        db::runLockedSteps(
            conn(), {{QStringLiteral("t")}, db::LockKind::Writes, &window}, 3,
            [&](int step) {
                ran << step;
                db::Transaction tr(conn());
                conn().exec(QStringLiteral("INSERT INTO t VALUES (?)"), {step});
                tr.commit();
                if (step == 0) {
                    EXPECT_TRUE(other.hold({QStringLiteral("t")}, db::LockKind::SoleWriter, false));
                }
                return true;
            },
            [&](int n) { done = n; },
            [&](const MirlError& e, int n) {
                refused = {e.number(), n};
            });
        EXPECT_EQ(ran, QList<int>{0});
        EXPECT_EQ(db::lockWaitsRunning(), 1);
        if (cancelled) {
            ASSERT_TRUE(QTest::qWaitFor([] { return test::shownProgress(ui::kDesktopWaitName); }, 60000));
            ASSERT_TRUE(
                test::user::click(test::shownProgress(ui::kDesktopWaitName)->findChild<QPushButton*>()));
        } else {
            other.letGo();
        }
        ASSERT_TRUE(QTest::qWaitFor([] { return db::lockWaitsRunning() == 0; }, 60000));
        test::user::settle();
        if (cancelled) {
            EXPECT_EQ(ran, QList<int>{0});
            EXPECT_EQ(done, -1);
            EXPECT_EQ(refused, (std::pair<long, int>(err::DialogCancelled, 1)));
            other.letGo();
        } else {
            EXPECT_EQ(ran, (QList<int>{0, 1, 2}));
            EXPECT_EQ(done, 3);
            EXPECT_FALSE(refused);
        }
        EXPECT_EQ(count(), cancelled ? 1 : 3);
    }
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

    // A file that is no database; one whose pages are damaged, which is one
    // and says what it is; and a statement that fails in a sound one.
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
    const QString damaged = dir + QStringLiteral("/damaged.db");
    {
        db::Connection d;
        d.openEmbedded(damaged, true);
        d.exec(QStringLiteral("CREATE TABLE t (x INTEGER)"));
        d.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    }
    QFile pages(damaged);
    ASSERT_TRUE(pages.open(QIODevice::ReadWrite));
    const qint64 pageSize = pages.size() / 2; // the schema's page, then the table's
    ASSERT_TRUE(pages.seek(pageSize));
    pages.write(QByteArray(16, '\xff'));
    pages.close();
    const QString noDatabase = QStringLiteral("is not a database file");
    db::Connection d;
    d.open(db::ConnectionString::forSQLiteFile(damaged));
    try {
        d.scalar(QStringLiteral("SELECT count(*) FROM t"));
        ADD_FAILURE() << "read a damaged page";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), db::err::ProviderFailure);
        EXPECT_FALSE(e.description().contains(noDatabase)) << e.description().toStdString();
    }
    try {
        c.exec(QStringLiteral("INSERT INTO nowhere VALUES (1)"));
        ADD_FAILURE() << "wrote to no table";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), db::err::TableNotFound);
        EXPECT_FALSE(e.description().contains(noDatabase)) << e.description().toStdString();
    }
}
