// Two stations saving at once names the rule of account names counts as
// one, each a process of its own on one database: the first is held
// between its check and its insert until the second has come as far as it
// can (on the server kind: waiting for the accounts' lock), then both go
// on. Never are both names in, and the one refused is told why.

#include "core/Link.h"
#include "core/Outcome.h"
#include "core/StepSeam.h"
#include "core/accounts/UserAccounts.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/directory/AccountName.h"
#include "tests/support/DbFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <iostream>
#include <string>

namespace mirl::test {
namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// A writer that takes no lock and checks nothing, as a program of its own
// would: it inserts MIRL_RACE_NAME with its keys and prints "inserted" or
// "refused: key".
void rawWrite() {
    core::Link link;
    link.sharedConn().open(qEnvironmentVariable("MIRL_RACE_DB"));
    const QString name = qEnvironmentVariable("MIRL_RACE_NAME");
    const directory::NameKeys k = directory::nameKeys(name);
    say("asking");
    try {
        link.sharedConn().exec(QStringLiteral("insert into tbluser (username, fullname, pwd, grpid, acctstat, namekey, "
                                              "lookkey, foldkey) values (?, 'Racer', '!locked', 0, 1, ?, ?, ?)"),
                               {name, k.same, k.look, k.foldedLook});
        say("inserted");
    } catch (const MirlError&) {
        say("refused: key");
    }
}

} // namespace

// One station: saves a new account named MIRL_RACE_NAME as the account
// windows do and prints "inserted" or the box that refused it. It says
// "asking" just before it asks for the accounts; with MIRL_RACE_HOLD it
// says "judged" once its name is checked and waits for a line on its input
// before it inserts. Disabled: it runs only when started by name.
TEST(AccountRaceChild, DISABLED_Save) {
    if (qEnvironmentVariableIsSet("MIRL_RACE_RAW")) return rawWrite();
    const bool hold = qEnvironmentVariableIsSet("MIRL_RACE_HOLD");
    core::seam::setStepHook([hold](const char* step) {
        const std::string at(step);
        if (at == "account lock asked") say("asking");
        if (!hold || at != "account name judged") return;
        say("judged");
        std::string go;
        std::getline(std::cin, go);
    });
    core::Link link;
    link.sharedConn().open(qEnvironmentVariable("MIRL_RACE_DB"));
    accounts::AccountForm f;
    f.UserName = qEnvironmentVariable("MIRL_RACE_NAME");
    f.FullName = QStringLiteral("Racer");
    f.password = QStringLiteral("pw");
    QString refusal;
    const accounts::SaveResult r = accounts::saveAccount(link, f, &refusal);
    const core::Outcome told = accounts::reportSave(r, f, nullptr, refusal);
    if (told.isDone())
        say("inserted");
    else
        say(("refused: " + QString(told.reports().back().box.text).replace(QLatin1Char('\n'), QLatin1String("\\n")))
                .toUtf8()
                .constData());
    core::seam::setStepHook({});
}

class AccountRace : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        buildSchema();
    }

    void start(QProcess& p, const QString& name, bool hold, bool raw = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (raw) env.insert(QStringLiteral("MIRL_RACE_RAW"), QStringLiteral("1"));
        env.insert(QStringLiteral("MIRL_RACE_DB"), connectionString());
        env.insert(QStringLiteral("MIRL_RACE_NAME"), name);
        if (hold) env.insert(QStringLiteral("MIRL_RACE_HOLD"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=AccountRaceChild.DISABLED_Save")});
    }

    // Reads the station's lines until `line` comes; false when it ends first.
    static bool waitFor(QProcess& p, const QByteArray& line, QByteArray* seen) {
        const QDeadlineTimer bound(120000);
        while (!bound.hasExpired()) {
            while (p.canReadLine()) {
                const QByteArray got = p.readLine().trimmed();
                *seen += got + '\n';
                if (got == line) return true;
            }
            if (p.state() == QProcess::NotRunning) return false;
            p.waitForReadyRead(100);
        }
        return false;
    }

    // The server kind: a session waits for the accounts' lock.
    bool someoneWaitsForTheLock() {
        return conn()
                   .scalar(QStringLiteral("select count(*) from pg_locks where not granted and relation = "
                                          "'tbluser'::regclass"))
                   .toInt() > 0;
    }

    // What a station said last: "inserted" or "refused: <box>".
    static QString outcome(QProcess& p, QByteArray seen) {
        EXPECT_TRUE(p.waitForFinished(120000));
        seen += p.readAllStandardOutput();
        for (const QByteArray& line : seen.split('\n'))
            if (line == "inserted" || line.startsWith("refused: ")) return QString::fromUtf8(line);
        return QStringLiteral("nothing said: ") + QString::fromUtf8(seen);
    }

    // One round: `first` is held between its check and its insert while
    // `second` comes as far as it can; both then finish.
    void round(const QString& first, const QString& second, const QString& refusedWith, bool raw = false) {
        conn().exec(QStringLiteral("delete from tbluser where fullname = 'Racer'"));
        QProcess a, b;
        QByteArray seenA, seenB;
        start(a, first, true);
        ASSERT_TRUE(waitFor(a, "judged", &seenA)) << seenA.toStdString();
        start(b, second, false, raw);
        ASSERT_TRUE(waitFor(b, "asking", &seenB)) << seenB.toStdString();
        if (isPostgres()) {
            // The second either ran through (nothing kept it out) or waits
            // for the first's lock; the first goes on once it does either.
            const QDeadlineTimer bound(120000);
            while (!bound.hasExpired() && b.state() != QProcess::NotRunning && !someoneWaitsForTheLock())
                b.waitForFinished(20);
        }
        a.write("go\n");
        a.closeWriteChannel();
        const QString saidA = outcome(a, seenA), saidB = outcome(b, seenB);
        const QStringList in = rows(QStringLiteral("select username from tbluser where fullname = 'Racer'"));
        EXPECT_EQ(in.size(), 1) << "both in: " << in.join(QLatin1Char(' ')).toStdString();
        ++rounds;
        bothIn += in.size() > 1;
        // The first held the name from its check on: the second is told.
        EXPECT_EQ(saidA, QStringLiteral("inserted"));
        EXPECT_EQ(saidB, QStringLiteral("refused: ") + QString(refusedWith).replace(QLatin1Char('\n'), QLatin1String("\\n")));
    }

    int rounds = 0, bothIn = 0;
};

TEST_P(AccountRace, TwoNamesCountedAsOneNeverBothGetIn) {
    const auto taken = [](const QString& name) {
        return QStringLiteral("An error occurred while trying to create the user ") + name +
               QStringLiteral(".\nThe account already exists.");
    };
    const auto lookalike = [](const QString& name, const QString& other) {
        return accounts::refusedNameText(name, QStringLiteral("looks like the account \"%1\"").arg(
                                                   directory::shownName(other)));
    };
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const QString plain = QStringLiteral("admin%1").arg(i), upper = plain.toUpper();
        const QString dotless = QStringLiteral("adm\u0131n%1").arg(i);
        // Case only, then a lookalike, each held first in turn.
        if (i % 2 == 0) {
            round(plain, upper, taken(upper));
            round(plain, dotless, lookalike(dotless, plain));
        } else {
            round(upper, plain, taken(plain));
            round(dotless, plain, lookalike(plain, dotless));
        }
    }
    std::printf("[ race     ] %d rounds, both names in %d times\n", rounds, bothIn);
}

// A writer that takes no lock and checks nothing, writing a name that
// differs only in letter case while a station holds its checked name: the
// database's unique key alone keeps it out.
TEST_P(AccountRace, AWriterThatTakesNoLockIsKeptOutByTheKey) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QString plain = QStringLiteral("admin%1").arg(i);
        round(plain, plain.toUpper(), QStringLiteral("key"), true);
    }
    std::printf("[ race     ] %d rounds, both names in %d times\n", rounds, bothIn);
}

MIRL_DB_TEST_SUITE(AccountRace);

// The server kind: a save that cannot have the accounts' lock within its
// bound (another station holds it that long) stops and says why.
using AccountLockWait = AccountRace;

TEST_P(AccountLockWait, ASaveThatCannotHaveTheLockInTimeSaysSo) {
    db::Transaction held(conn());
    db::lockTable(conn(), QStringLiteral("tblUser"));
    core::Link link;
    link.sharedConn().open(connectionString());
    QElapsedTimer waited;
    waited.start();
    try {
        accounts::insertAccount(link, {QStringLiteral("waiter"), QStringLiteral("Waiter"), QStringLiteral("pw")});
        ADD_FAILURE() << "saved while the lock was held";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.description(), QStringLiteral("The user accounts are being changed at another station (a "
                                                  "directory import may be running). Please try again in a moment."));
    }
    EXPECT_GE(waited.elapsed(), db::kLockWaitSeconds * 1000 - 100);
    EXPECT_FALSE(link.sharedConn().inTransaction());
}

INSTANTIATE_TEST_SUITE_P(Db, AccountLockWait, ::testing::Values(DbKind::PostgreSQL), dbKindName);

} // namespace mirl::test
