// Stations saving accounts at once on one database, each a process of its
// own (account_station) kept for the whole test and driven line by line:
// every wait is on a station's word, never on the clock, and the only bound
// that runs out is one the test sets.
//
// - Two names the rule counts as one: the first station is held between
//   its check and its insert; the second, asking meanwhile, is kept out
//   until its bound runs out and told so; asking again, it is let in once
//   the first is in, and refused in words. Never are both names in.
// - A writer that takes no lock is kept out by the unique key.
// - Two programs saving the first accounts of a database of the old shape
//   at once: the second is kept out while the first adds the accounts'
//   columns and keys, and then finds them made; neither meets an error no
//   box words.
// - A save that cannot have the accounts' lock in time says so, on both
//   kinds, and a save beside a directory import waits for one batch only.

#include "core/Link.h"
#include "core/StepSeam.h"
#include "core/accounts/UserAccounts.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/directory/AccountName.h"
#include "tests/support/AccountStation.h"
#include "tests/support/DbFixture.h"
#include "tests/support/WriterSeams.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <string>

namespace mirl::test {
namespace {

// How long a station waits for a lock that is held until it gives up, where
// the test wants it to give up; and where the test lets it wait: as long
// as the suite may.
constexpr int kKeptOutMs = 100;
int waitsMs() {
    return msLeft();
}

const QString kBusy = QStringLiteral("refused: ") + accounts::kAccountsBusy;

// The bound of a save's wait where the test holds the lock.
constexpr int kBound = 300;

using Station = AccountStation;

QString takenText(const QString& name) {
    return QStringLiteral("refused: An error occurred while trying to create the user ") + name +
           QStringLiteral(".\nThe account already exists.");
}

QString lookalikeText(const QString& name, const QString& other) {
    return QStringLiteral("refused: ") +
           accounts::refusedNameText(
               name, QStringLiteral("looks like the account %1").arg(directory::quotedName(other)));
}

} // namespace

class AccountRace : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        buildSchema();
    }

    QStringList racers() {
        return rows(QStringLiteral("select username from tbluser where fullname = 'Racer'"));
    }

    // `first` is held between its check and its insert; `second`, asking
    // meanwhile, is kept out until its bound runs out; asking again, it
    // waits while the first goes on, and is refused in words.
    void round(Station& a, Station& b, const QString& first, const QString& second,
               const QString& refusedWith) {
        conn().exec(QStringLiteral("delete from tbluser where fullname = 'Racer'"));
        a.save(first, waitsMs(), "judged");
        ASSERT_EQ(a.word(), "asking");
        ASSERT_EQ(a.word(), "judged");
        b.save(second, kKeptOutMs);
        ASSERT_EQ(b.word(), "asking");
        EXPECT_EQ(b.said(), kBusy) << "the second got past the first's lock";
        b.save(second, waitsMs());
        ASSERT_EQ(b.word(), "asking");
        a.go();
        EXPECT_EQ(a.said(), QStringLiteral("inserted"));
        EXPECT_EQ(b.said(), refusedWith);
        const QStringList in = racers();
        EXPECT_EQ(in.size(), 1) << "both in: " << in.join(QLatin1Char(' ')).toStdString();
        ++rounds;
        bothIn += in.size() > 1;
    }

    int rounds = 0, bothIn = 0;
};

TEST_P(AccountRace, TwoNamesCountedAsOneNeverBothGetIn) {
    QElapsedTimer took;
    took.start();
    Station a(connectionString()), b(connectionString());
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const QString plain = QStringLiteral("admin%1").arg(i), upper = plain.toUpper();
        const QString dotless = QStringLiteral("adm\u0131n%1").arg(i);
        // Case only, then a lookalike, each held first in turn.
        if (i % 2 == 0) {
            round(a, b, plain, upper, takenText(upper));
            round(a, b, plain, dotless, lookalikeText(dotless, plain));
        } else {
            round(a, b, upper, plain, takenText(plain));
            round(a, b, dotless, plain, lookalikeText(plain, dotless));
        }
        if (HasFatalFailure()) break;
    }
    std::printf("[ race     ] %d rounds in %lld ms, both names in %d times\n", rounds, took.elapsed(),
                bothIn);
}

// A writer that takes no lock and checks nothing, writing a name that
// differs only in letter case while a station holds its checked name: the
// database's unique key alone keeps it out.
TEST_P(AccountRace, AWriterThatTakesNoLockIsKeptOutByTheKey) {
    Station a(connectionString()), raw(connectionString());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QString plain = QStringLiteral("admin%1").arg(i);
        conn().exec(QStringLiteral("delete from tbluser where fullname = 'Racer'"));
        a.save(plain, waitsMs(), "judged");
        ASSERT_EQ(a.word(), "asking");
        ASSERT_EQ(a.word(), "judged");
        raw.raw(plain.toUpper(), waitsMs());
        ASSERT_EQ(raw.word(), "asking");
        a.go();
        EXPECT_EQ(a.said(), QStringLiteral("inserted"));
        EXPECT_EQ(raw.said(), QStringLiteral("refused: key"));
        EXPECT_EQ(racers(), QStringList{plain});
    }
}

MIRL_DB_TEST_SUITE(AccountRace);

// Two programs saving the first accounts of a database from before the
// accounts' keys (the server kind, where programs share one): the first is
// held while it adds the columns and keys; the second, asking meanwhile, is
// kept out until its bound runs out and told so, then, asking again while
// the first goes on, finds them made. Neither meets an error no box words.
using AccountUpgradeRace = AccountRace;

TEST_P(AccountUpgradeRace, TwoProgramsSavingTheFirstAccountsOfAnOldDatabaseMeetNoRawError) {
    QElapsedTimer took;
    took.start();
    Station a(connectionString()), b(connectionString());
    int raw = 0;
    // What a station said at last, past its "asking"; a raw error counted.
    const auto outcome = [&raw](Station& s) {
        QString said = s.said();
        if (said == QLatin1String("asking")) said = s.said();
        raw += said.startsWith(QLatin1String("error: "));
        return said;
    };
    constexpr int kRounds = 24;
    for (int i = 0; i < kRounds; ++i) {
        SCOPED_TRACE(i);
        conn().exec(QStringLiteral("delete from tbluser where fullname = 'Racer'"));
        for (const char* index : {"ux_tbluser_namekey", "ix_tbluser_lookkey", "ix_tbluser_foldkey2"})
            conn().exec(QStringLiteral("drop index %1").arg(QLatin1String(index)));
        for (const char* column : {"namekey", "lookkey", "foldkey"})
            conn().exec(QStringLiteral("alter table tbluser drop column %1").arg(QLatin1String(column)));
        const QString one = QStringLiteral("first%1").arg(i), two = QStringLiteral("second%1").arg(i);
        a.save(one, waitsMs(), "keys");
        ASSERT_EQ(a.word(), "keys");
        b.save(two, kKeptOutMs);
        EXPECT_EQ(outcome(b), kBusy) << "the second added the columns beside the first";
        b.save(two, waitsMs());
        a.go();
        EXPECT_EQ(outcome(a), QStringLiteral("inserted"));
        EXPECT_EQ(outcome(b), QStringLiteral("inserted"));
        EXPECT_EQ(racers().size(), 2);
        if (HasFatalFailure()) break;
    }
    std::printf("[ upgrade  ] %d rounds in %lld ms, a raw error %d times\n", kRounds, took.elapsed(), raw);
}

INSTANTIATE_TEST_SUITE_P(Db, AccountUpgradeRace, ::testing::Values(DbKind::PostgreSQL), dbKindName);

// A save that cannot have the accounts' lock within its bound (another
// station holds it that long) stops and says why, on both kinds, with a
// bound the test sets; should the bound be lost, the watchdog ends the
// test in seconds instead of the run's timeout.
using AccountLockWait = AccountRace;

TEST_P(AccountLockWait, ASaveThatCannotHaveTheLockInTimeSaysSo) {
    const LockWait bound(kBound);
    db::Transaction held(conn(), QStringLiteral("tblUser"));
    core::Link link;
    link.sharedConn().open(connectionString());
    QElapsedTimer waited;
    waited.start();
    try {
        accounts::insertAccount(link, {QStringLiteral("waiter"), QStringLiteral("Waiter"), QStringLiteral("pw")});
        ADD_FAILURE() << "saved while the lock was held";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.description(), accounts::kAccountsBusy);
    }
    EXPECT_GE(waited.elapsed(), kBound);
    EXPECT_FALSE(link.sharedConn().inTransaction());
}

// A directory import of 20 accounts holds the accounts' lock a batch at a
// time (five accounts, by a clock the test drives): at each pause between
// its batches a Create at another station goes in at once, within a bound
// it could not keep had the import held the lock throughout, and the import
// goes on after it.
TEST_P(AccountLockWait, ACreateBesideAnImportWaitsForOneBatchOnly) {
    const LockWait bound(kBound);
    core::Link station, importer;
    station.sharedConn().open(connectionString());
    importer.sharedConn().open(connectionString());
    qint64 now = 0;
    QList<int> created;
    const Seams seams(
        [&](const char* step) {
            const std::string at(step);
            if (at == "account imported") now += 100;
            if (at != "import batch committed" || created.size() == 3) return;
            try {
                int id = 0;
                EXPECT_EQ(accounts::insertAccount(station,
                                                  {QStringLiteral("create%1").arg(created.size()),
                                                   QStringLiteral("Create"), QStringLiteral("pw")},
                                                  &id),
                          accounts::SaveResult::Inserted);
                created << id;
            } catch (const MirlError& e) {
                ADD_FAILURE() << "a Create between two batches: " << e.description().toStdString();
                created << 0;
            }
        },
        [&now] { return now; });
    QList<accounts::DirectoryAccount> listed;
    for (int i = 0; i < 20; ++i)
        listed.append({QStringLiteral("imported%1").arg(i), QStringLiteral("Imported"), QString()});
    const accounts::ImportResult r =
        accounts::importDirectoryAccounts(importer, QStringLiteral("corp"), listed);
    EXPECT_FALSE(r.stopped) << r.stopped->description().toStdString();
    EXPECT_EQ(r.imported, 20);
    ASSERT_EQ(created.size(), 3);
    // Five, ten, then fifteen accounts were in before each Create.
    for (int k = 0; k < created.size(); ++k)
        EXPECT_EQ(
            conn()
                .scalar(QStringLiteral("select count(*) from tbluser where authsrc = 'corp' and userid < ?"),
                        {created[k]})
                .toInt(),
            5 * (k + 1));
}

MIRL_DB_TEST_SUITE(AccountLockWait);

// Another program holds the whole file (BEGIN EXCLUSIVE): a read waits for
// it, and goes on once it lets go, here at the wait's first turn; a read
// that did not wait would fail at once.
using FileLockWait = AccountRace;

TEST_P(FileLockWait, AReadWaitsForAnotherProgramsHoldAndGoesOnOnceItIsLetGo) {
    core::Link link;
    link.sharedConn().open(connectionString());
    Station other(connectionString());
    other.hold(waitsMs());
    ASSERT_EQ(other.word(), "held");
    int turns = 0;
    const LockWaitSeam seam({}, [&] {
        if (turns++ > 0) return;
        other.go();
        EXPECT_EQ(other.word(), "let go");
    });
    try {
        EXPECT_EQ(link.sharedConn()
                      .scalar(QStringLiteral("select count(*) from tbluser where username = ?"),
                              {QStringLiteral("x")})
                      .toInt(),
                  0);
    } catch (const MirlError& e) {
        ADD_FAILURE() << "the read did not wait: " << e.description().toStdString();
    }
    EXPECT_GE(turns, 1);
}

INSTANTIATE_TEST_SUITE_P(Db, FileLockWait, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace mirl::test
