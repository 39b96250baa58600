// One station of the account race tests: a program of its own on one
// connection (the connection string in MIRL_RACE_DB), kept for the whole
// test, which saves new accounts as the account windows do (their password
// hashed once, not at every save) when told to on its input and says each
// step it comes to on its output, one line each:
//
//   save <wait-ms> <hold> <name>   hold: "none", "judged" (held between
//                                  the name's check and its write) or
//                                  "keys" (held with the accounts' lock
//                                  before their columns and keys are added
//                                  to an old database); held, it reads a
//                                  line first
//   raw <wait-ms> <name>           inserts the name with its keys, taking
//                                  no lock and checking nothing
//   hold <guard-ms>                another program's hold of the accounts:
//                                  the whole file (BEGIN EXCLUSIVE), or the
//                                  table with reads shut out too (ACCESS
//                                  EXCLUSIVE), until a line comes, or on the
//                                  server until the guard ends its session
//   quit
//
// Names come as the hex of their UTF-8. It says "ready" once connected,
// "asking" before it asks for the accounts' lock, "judged" or "keys" where
// held, then "inserted", "refused: <the box, \n for its line breaks>" or,
// for a failure no box words, "error: <number> <description>". The raw
// writer says "refused: key" when the unique key refuses it. A hold says
// "held" once it holds and "let go" once it let go.

#include "core/Link.h"
#include "core/Outcome.h"
#include "core/StepSeam.h"
#include "core/accounts/PasswordHash.h"
#include "core/accounts/UserAccounts.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/directory/AccountName.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

using namespace mirl;

void say(const QString& line) {
    std::printf("%s\n", QString(line).replace(QLatin1Char('\n'), QLatin1String("\\n")).toUtf8().constData());
    std::fflush(stdout);
}

void waitForGo() {
    std::string go;
    std::getline(std::cin, go);
}

// The one password of every account saved, hashed once.
QString passwordHash() {
    static const QString hash = core::hashPassword(QStringLiteral("pw"));
    return hash;
}

void save(core::Link& link, const QString& name, const QString& hold) {
    core::seam::setStepHook([&hold](const char* step) {
        const std::string at(step);
        if (at == "account lock asked") say(QStringLiteral("asking"));
        if ((hold == QLatin1String("judged") && at == "account name judged") ||
            (hold == QLatin1String("keys") && at == "account keys to add")) {
            say(hold);
            waitForGo();
        }
    });
    accounts::AccountForm f;
    f.UserName = name;
    f.FullName = QStringLiteral("Racer");
    f.password = QStringLiteral("pw");
    accounts::NewAccount a{f.UserName, f.FullName, f.password};
    a.passwordHash = passwordHash();
    try {
        QString refusal;
        const accounts::SaveResult r = accounts::insertAccount(link, a, nullptr, &refusal);
        const core::Outcome told = accounts::reportSave(r, f, nullptr, refusal);
        say(told.isDone() ? QStringLiteral("inserted")
                          : QStringLiteral("refused: ") + told.reports().back().box.text);
    } catch (const MirlError& e) {
        // The words of a lock not had in time are a box the user reads.
        if (e.description() == accounts::kAccountsBusy)
            say(QStringLiteral("refused: ") + e.description());
        else
            say(QStringLiteral("error: %1 %2").arg(e.number()).arg(e.description()));
    }
    core::seam::setStepHook({});
}

void rawWrite(core::Link& link, const QString& name) {
    db::Connection& conn = link.sharedConn();
    const directory::NameKeys k = directory::nameKeys(name);
    say(QStringLiteral("asking"));
    try {
        db::Transaction t(conn);
        conn.exec(
            QStringLiteral("insert into tbluser (username, fullname, pwd, grpid, acctstat, namekey, lookkey, "
                           "foldkey) values (?, 'Racer', '!locked', 0, 1, ?, ?, ?)"),
            {name, k.same, k.look, k.foldedLook});
        t.commit();
        say(QStringLiteral("inserted"));
    } catch (const MirlError& e) {
        if (e.number() == db::err::IntegrityViolation)
            say(QStringLiteral("refused: key"));
        else
            say(QStringLiteral("error: %1 %2").arg(e.number()).arg(e.description()));
    }
}

void hold(core::Link& link, int guardMs) {
    db::Connection& conn = link.sharedConn();
    try {
        if (conn.dialect().isSQLite()) {
            conn.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            say(QStringLiteral("held"));
            waitForGo();
            conn.exec(QStringLiteral("COMMIT"));
        } else {
            conn.begin();
            // Should a waiter never give up, the server ends this hold.
            conn.exec(QStringLiteral("SET LOCAL idle_in_transaction_session_timeout = %1").arg(guardMs));
            conn.exec(QStringLiteral("LOCK TABLE tbluser IN ACCESS EXCLUSIVE MODE"));
            say(QStringLiteral("held"));
            waitForGo();
            try {
                conn.rollback();
            } catch (const MirlError&) {
                // The guard ended the session first.
            }
        }
        say(QStringLiteral("let go"));
    } catch (const MirlError& e) {
        say(QStringLiteral("error: %1 %2").arg(e.number()).arg(e.description()));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    core::Link link;
    try {
        link.sharedConn().open(qEnvironmentVariable("MIRL_RACE_DB"));
        directory::requireNameRule();
        passwordHash();
    } catch (const MirlError& e) {
        say(QStringLiteral("error: %1 %2").arg(e.number()).arg(e.description()));
        return 1;
    }
    say(QStringLiteral("ready"));
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList words = QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(0) == QLatin1String("quit")) break;
        if (words.value(0) == QLatin1String("hold") && words.size() == 2) {
            hold(link, words.value(1).toInt());
            continue;
        }
        db::setLockWaitMs(words.value(1).toInt());
        const QString name = QString::fromUtf8(QByteArray::fromHex(words.last().toLatin1()));
        if (words.value(0) == QLatin1String("save") && words.size() == 4)
            save(link, name, words.value(2));
        else if (words.value(0) == QLatin1String("raw") && words.size() == 3)
            rawWrite(link, name);
        else
            say(QStringLiteral("error: 0 not understood: ") + QString::fromStdString(line));
    }
    return 0;
}
