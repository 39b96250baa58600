#include "core/schema/SchemaUpgrade.h"
#include "core/accounts/UserAccounts.h"
#include "platform/db/Schema.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/DocumentFiles.h"
#include "core/store/SiteTrees.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "platform/directory/AccountName.h"
#include "tests/core/data/DataFixture.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <QDateTime>

#include <algorithm>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::core;

namespace {

const QStringList kUpgradeTables{"tblAuth", "tblRet", "tblRetLookup", "tblVer", "tblVerLatest"};

class SchemaUpgradeTest : public test::DataTest {
protected:
    void drop(const QStringList& tables) {
        for (const QString& t : tables)
            conn().exec(QStringLiteral("drop table ") + t);
    }
    // "docid:verdocid:vernum" of every tblVer row, or "docid:verdocid" of
    // every tblVerLatest row, in DocID order, each with its folder.
    QStringList rows(const QString& table) {
        const bool ver = table == QLatin1String("tblVer");
        const db::Recordset rs =
            conn().query(QStringLiteral("select MainID, DocID, VerDocID%1 from %2 order by DocID")
                             .arg(ver ? QStringLiteral(", VerNum") : QString(), table));
        QStringList out;
        for (int r = 0; r < rs.recordCount(); ++r) {
            QStringList parts;
            for (int c = 0; c < rs.fieldCount(); ++c)
                parts << rs.valueAt(r, c).toString();
            out << parts.join(QLatin1Char(':'));
        }
        return out;
    }
};

TEST_P(SchemaUpgradeTest, CompleteDatabaseIsLeftAlone) {
    const qint32 f = addFolder();
    addDoc(f);
    windowhost::settle(CheckTables(s));
    EXPECT_EQ(count(QStringLiteral("tblAuth")), 0);
    EXPECT_EQ(count(QStringLiteral("tblVer")), 0);
    EXPECT_EQ(count(QStringLiteral("tblVerLatest")), 0);
}

// A database made before the schema gained the indexes of the file rows'
// paths and of the retention rows' folders gets them at the log-in's check;
// the look-ups a folder delete makes for each of its files, whether another
// row still names it (as the program spells paths, or otherwise), then go
// by those indexes instead of reading every file row of the database.
TEST_P(SchemaUpgradeTest, IndexesTheSchemaGainedAreMadeAndTheFileLookUpUsesThem) {
    const QStringList added{QStringLiteral("ix_tbldocpath_imagepath"), QStringLiteral("ix_tblret_mainid"),
                            QStringLiteral("ix_tbldocpath_spelt")};
    const QString named = isPostgres() ? QStringLiteral("select 1 from pg_indexes where indexname = ?")
                                       : QStringLiteral("select 1 from sqlite_master where type = 'index' and name = ?");
    for (const QString& index : added)
        conn().exec(QStringLiteral("drop index ") + index);
    windowhost::settle(CheckTables(s));
    for (const QString& index : added)
        EXPECT_FALSE(conn().scalar(named, {index}).isNull()) << index.toStdString();

    // The planner of a small table reads it whole when it may.
    const auto plan = [&](const QString& sql, const QVariantList& values) {
        if (isPostgres()) conn().exec(QStringLiteral("set enable_seqscan = off"));
        const db::Recordset rs = conn().query(
            (isPostgres() ? QStringLiteral("explain ") : QStringLiteral("explain query plan ")) + sql,
            values);
        if (isPostgres()) conn().exec(QStringLiteral("reset enable_seqscan"));
        QStringList lines;
        for (int r = 0; r < rs.recordCount(); ++r)
            lines << rs.valueAt(r, rs.fieldCount() - 1).toString();
        return lines.join(QLatin1Char('\n'));
    };
    const QString exact =
        plan(QStringLiteral("SELECT 1 FROM tblDocPath WHERE ImagePath = ? OR ImagePath = ? OR ImagePath = ?"),
             {QStringLiteral("0000001A/a.tif"), QStringLiteral("0000001A/a.tif"),
              QStringLiteral("0000001A\\a.tif")});
    EXPECT_TRUE(exact.contains(added[0])) << exact.toStdString();
    const QString spelt = plan(QStringLiteral("SELECT ImagePath FROM tblDocPath WHERE %1 AND (%2 ESCAPE '!')")
                                   .arg(db::schema::oddlySpeltPaths(), conn().dialect().ciLike("ImagePath")),
                               {QStringLiteral("%a.tif%")});
    EXPECT_TRUE(spelt.contains(added[2])) << spelt.toStdString();
}

// A database from before the archive roots were kept: the roots its
// archived rows name become the recorded ones where the installation allows
// archives, so their copies stay readable; a row alone vouches for nothing.
TEST_P(SchemaUpgradeTest, TheArchiveRootsOfEarlierRunsAreRecordedOnceWhereTheSettingsAllow) {
    const qint32 f = addFolder();
    const QString named = test::freshDir("archives");
    const QString root = named + "/2019/";
    const QString rel = storeFolderName(f) + "/old.tif";
    touch(root + "Images/" + rel);
    const QVariant now = conn().dialect().dateValue(QDateTime::currentDateTime());
    const QString insert = "insert into tblDocPath (DocID, ImagePath, ArchPath, ArchDate) values (?, ?, ?, ?)";
    conn().exec(insert, {addDoc(f), rel, root, now});
    conn().exec(insert, {addDoc(f), rel, root, now});
    conn().exec(insert, {addDoc(f), rel, "/", now});
    conn().exec(insert, {addDoc(f), rel, test::freshDir("elsewhere") + "/", now});
    // A path without an archive date was never written by an archive run.
    conn().exec(insert, {addDoc(f), rel, named + "/never/", QVariant(QMetaType::fromType<QString>())});

    drop({"tblArchRoot"});
    windowhost::settle(CheckTables(s));
    EXPECT_EQ(count("tblArchRoot"), 0) << "no folder named: nothing seeded";

    test::nameArchiveFolders({named});
    drop({"tblArchRoot"});
    windowhost::settle(CheckTables(s));
    EXPECT_EQ(recordedArchiveRoots(conn()), QStringList{root});
    EXPECT_EQ(resolveDocumentFile(fileTrees(s.link), {rel, root, true}).where, DocumentFile::Where::Archived);
    windowhost::settle(CheckTables(s));
    EXPECT_EQ(count("tblArchRoot"), 1);
}

TEST_P(SchemaUpgradeTest, MissingTablesAreMadeAndEveryDocumentKeepsItsPlace) {
    // Three folders holding 2, 0 and 1 documents.
    const qint32 f1 = addFolder(), f2 = addFolder(), f3 = addFolder();
    const qint32 a = addDoc(f1), b = addDoc(f1), c = addDoc(f3);
    Q_UNUSED(f2);
    drop(kUpgradeTables);

    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    windowhost::settle(CheckTables(s));
    for (const QString& t : kUpgradeTables)
        EXPECT_TRUE(conn().hasTable(t)) << t.toStdString();

    auto self = [](qint32 main, qint32 doc, bool ver) {
        return QStringLiteral("%1:%2:%2").arg(main).arg(doc) + (ver ? QStringLiteral(":1") : QString());
    };
    EXPECT_EQ(rows("tblVer"), (QStringList{self(f1, a, true), self(f1, b, true), self(f3, c, true)}));
    EXPECT_EQ(rows("tblVerLatest"),
              (QStringList{self(f1, a, false), self(f1, b, false), self(f3, c, false)}));
    EXPECT_EQ(s.handover.CurrentMainID, f3);

    // The embedded kind gets its own-log-in row with the values bound as they are.
    const db::Recordset auth =
        conn().query(QStringLiteral("select AuthMode, AuthDom, AuthUser, AuthDate from tblAuth"));
    if (isPostgres()) {
        EXPECT_EQ(auth.recordCount(), 0);
    } else {
        ASSERT_EQ(auth.recordCount(), 1);
        EXPECT_EQ(auth.valueAt(0, 0).toInt(), 1);
        EXPECT_EQ(auth.valueAt(0, 1).toString(), QStringLiteral("04C016BDF02211A951BB833D7CE20865"));
        EXPECT_EQ(auth.valueAt(0, 2).toString(), QStringLiteral("O'Brien"));
        EXPECT_GE(db::SqlDialect::toDateTime(auth.valueAt(0, 3)), before);
    }

    // A retention rule gets its number from the new table.
    conn().exec(QStringLiteral("insert into tblRetLookup (FolType, RetPeriod) values (?, ?)"),
                {QStringLiteral("Contracts"), 7});
    EXPECT_EQ(conn().scalar(QStringLiteral("select FolTypeID from tblRetLookup")).toInt(), 1);

    // A second connection test adds nothing.
    windowhost::settle(CheckTables(s));
    EXPECT_EQ(count(QStringLiteral("tblVer")), 3);
    EXPECT_EQ(count(QStringLiteral("tblVerLatest")), 3);
    EXPECT_EQ(count(QStringLiteral("tblAuth")), isPostgres() ? 0 : 1);
}

TEST_P(SchemaUpgradeTest, ExistingChainsGetOnlyTheirLatestVersion) {
    // Document a has versions a (1) and a2 (2); b has no chain yet.
    const qint32 f = addFolder();
    const qint32 a = addDoc(f), a2 = addDoc(f), b = addDoc(f);
    addVersion(f, a, 1, a, false);
    addVersion(f, a2, 2, a, false);
    drop({QStringLiteral("tblVerLatest")});

    windowhost::settle(CheckTables(s));
    const auto row = [&](qint32 doc, qint32 chain, int ver) {
        return QStringLiteral("%1:%2:%3").arg(f).arg(doc).arg(chain) +
               (ver ? QStringLiteral(":%1").arg(ver) : QString());
    };
    EXPECT_EQ(rows("tblVer"), (QStringList{row(a, a, 1), row(a2, a, 2), row(b, b, 1)}));
    EXPECT_EQ(rows("tblVerLatest"), (QStringList{row(a2, a, 0), row(b, b, 0)}));
}

TEST_P(SchemaUpgradeTest, AnUnknownKindChangesNothing) {
    drop({QStringLiteral("tblRet")});
    s.link.DBKind = QStringLiteral("ORACLE");
    windowhost::settle(CheckTables(s));
    EXPECT_FALSE(conn().hasTable(QStringLiteral("tblRet")));
    s.link.DBKind = isPostgres() ? QStringLiteral("sql") : QStringLiteral("access");
    windowhost::settle(CheckTables(s));
    EXPECT_TRUE(conn().hasTable(QStringLiteral("tblRet")));
}

TEST_P(SchemaUpgradeTest, SeedingStopsAtAFailureAndKeepsWhatWasDone) {
    const qint32 f1 = addFolder(), f2 = addFolder();
    addDoc(f1);
    addDoc(f2);
    // A document number the version tables cannot take makes the second folder fail.
    conn().exec(QStringLiteral("delete from tblVerLatest"));
    conn().exec(QStringLiteral("drop table tblVer"));
    conn().exec(QStringLiteral("create table tblVer (MainID integer, DocID integer, VerNum integer, "
                               "VerDocID integer, DateCreated %1, check (MainID <> %2))")
                    .arg(conn().dialect().smallDateTimeType())
                    .arg(f2));
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, QStringLiteral("UpdateVer: "));
    windowhost::settle(UpdateVer(s));
    EXPECT_EQ(count(QStringLiteral("tblVer")), 1);
    EXPECT_EQ(count(QStringLiteral("tblVerLatest")), 1);
    EXPECT_FALSE(s.link.sharedConn().inTransaction());
}

MIRL_DB_TEST_SUITE(SchemaUpgradeTest);

// A database from before account names were kept by their keys: the key
// columns and their indexes gone, accounts written without keys.
class AccountKeysUpgradeTest : public SchemaUpgradeTest {
protected:
    void beforeTheKeys(const QStringList& names) {
        for (const char* index : {"ux_tbluser_namekey", "ix_tbluser_lookkey", "ix_tbluser_foldkey2"})
            conn().exec(QStringLiteral("drop index %1").arg(QLatin1String(index)));
        for (const char* column : {"namekey", "lookkey", "foldkey"})
            conn().exec(QStringLiteral("alter table tbluser drop column %1").arg(QLatin1String(column)));
        for (const QString& name : names)
            conn().exec(QStringLiteral("insert into tbluser (username, pwd, grpid, acctstat) values (?, '!locked', 0, 1)"),
                        {name});
    }
    bool uniqueKeyIndex() {
        return conn()
            .scalar(conn().dialect().isSQLite()
                        ? QStringLiteral("select 1 from sqlite_master where type = 'index' and name = 'ux_tbluser_namekey'")
                        : QStringLiteral("select 1 from pg_indexes where indexname = 'ux_tbluser_namekey'"))
            .isValid();
    }
    accounts::SaveResult add(const QString& name, QString* refusal = nullptr) {
        return accounts::insertAccount(s.link, {name, QStringLiteral("New"), QStringLiteral("pw")}, nullptr, refusal);
    }
};

TEST_P(AccountKeysUpgradeTest, AccountsGetTheirKeysAndTheDatabaseKeepsOneAccountPerName) {
    beforeTheKeys({QStringLiteral("ann"), QStringLiteral("j\u00F6rg")});
    EXPECT_TRUE(CheckTables(s).isDone());
    EXPECT_EQ(count(QStringLiteral("tblUser"), QStringLiteral("namekey is null")), 0);
    EXPECT_TRUE(uniqueKeyIndex());
    EXPECT_TRUE(accounts::accountsCountedAsOne(s.link).isEmpty());
    QString why;
    EXPECT_EQ(add(QStringLiteral("ANN")), accounts::SaveResult::NameTaken);
    EXPECT_EQ(add(QStringLiteral("jorg"), &why), accounts::SaveResult::NameRefused);
    EXPECT_EQ(why, QStringLiteral("looks like the account \"j\u00F6rg\" (j<U+00F6>rg)"));
    EXPECT_EQ(add(QStringLiteral("bob")), accounts::SaveResult::Inserted);
    // A writer that keeps no lock and checks nothing is stopped by the key.
    EXPECT_THROW(conn().exec(QStringLiteral("insert into tbluser (username, pwd, namekey) values ('BOB', 'x', 'bob')")),
                 MirlError);
}

TEST_P(AccountKeysUpgradeTest, ADatabaseHoldingAccountsOfOneNameGoesOnAndIsTold) {
    beforeTheKeys({QStringLiteral("admin"), QStringLiteral("ADMIN"), QStringLiteral("adm\u0131n"),
                   QStringLiteral("carol"), QStringLiteral("stra\u00DFe"), QStringLiteral("STRASSE")});
    EXPECT_TRUE(CheckTables(s).isDone());
    EXPECT_EQ(count(QStringLiteral("tblUser"), QStringLiteral("namekey is null")), 0);
    EXPECT_TRUE(uniqueKeyIndex());
    QStringList told = accounts::accountsCountedAsOne(s.link);
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (QStringList{
                        QStringLiteral("ADMIN and admin differ only in letter case."),
                        QStringLiteral("An administrator renames or deletes all but one of each in the user "
                                       "accounts."),
                        QStringLiteral("STRASSE writes \"SS\" where the account \"stra\u00DFe\" "
                                       "(stra<U+00DF>e) writes \"\u00DF\" (<U+00DF>), which count as one "
                                       "once letter case is set aside, and otherwise differs from it only "
                                       "in letter case."),
                        QStringLiteral("These accounts have names that count as one, so a log-in by name "
                                       "and password may reach another account than the one meant, and none "
                                       "of them logs in by the name of the computer's account:"),
                        QStringLiteral("adm\u0131n (adm<U+0131>n) looks like the account \"ADMIN\"."),
                        QStringLiteral("adm\u0131n (adm<U+0131>n) looks like the account \"admin\".")}));
    // The rule holds for what comes now, and what was there stays usable.
    EXPECT_EQ(add(QStringLiteral("Admin")), accounts::SaveResult::NameTaken);
    EXPECT_EQ(add(QStringLiteral("carol2")), accounts::SaveResult::Inserted);
    // Once they are put right, nothing is told.
    conn().exec(QStringLiteral("delete from tbluser where username in ('ADMIN', 'STRASSE', ?)"),
                {QStringLiteral("adm\u0131n")});
    EXPECT_TRUE(CheckTables(s).isDone());
    EXPECT_TRUE(uniqueKeyIndex());
    EXPECT_TRUE(accounts::accountsCountedAsOne(s.link).isEmpty());
}

// "admin" and "ADMIN" from before the keys, both imported from the system's
// accounts: the key of all but the first is marked, so the database keeps
// one account per name from the upgrade on; neither signs on by the
// system's name until one is renamed, and the other then gets the plain key
// back and signs on.
TEST_P(AccountKeysUpgradeTest, AccountsOfOneNameSignOnByTheSystemsNameOnlyOnceOneIsRenamed) {
    beforeTheKeys({QStringLiteral("admin"), QStringLiteral("ADMIN")});
    conn().exec(QStringLiteral("update tbluser set authsrc = 'local' where username in ('admin', 'ADMIN')"));
    EXPECT_TRUE(CheckTables(s).isDone());
    EXPECT_TRUE(uniqueKeyIndex());
    EXPECT_EQ(add(QStringLiteral("Admin")), accounts::SaveResult::NameTaken);
    EXPECT_THROW(conn().exec(QStringLiteral("insert into tbluser (username, pwd, namekey) values ('Admin', 'x', 'admin')")),
                 MirlError);
    const auto signOn = [&](const QString& name) {
        QString why;
        const auto user = accounts::findDirectoryUser(s.link, name, QStringLiteral("local"), &why);
        return user ? user->UserName : why;
    };
    const QString neither = QStringLiteral("The accounts %1 and %2 count as one, so neither logs in by the name of "
                                           "this computer's account until an administrator renames one of them.");
    EXPECT_EQ(signOn(QStringLiteral("admin")), neither.arg(QStringLiteral("admin"), QStringLiteral("ADMIN")));
    EXPECT_EQ(signOn(QStringLiteral("ADMIN")), neither.arg(QStringLiteral("ADMIN"), QStringLiteral("admin")));
    const int first = conn().scalar(QStringLiteral("select userid from tbluser where username = 'admin'")).toInt();
    accounts::AccountChange c;
    c.UserID = first;
    c.UserName = QStringLiteral("root");
    c.FullName = QStringLiteral("Renamed");
    EXPECT_EQ(accounts::updateAccount(s.link, c), accounts::SaveResult::Updated);
    EXPECT_EQ(DbTest::rows(QStringLiteral("select namekey from tbluser where username = 'ADMIN'")),
              QStringList{QStringLiteral("admin")});
    EXPECT_EQ(signOn(QStringLiteral("ADMIN")), QStringLiteral("ADMIN"));
    EXPECT_TRUE(accounts::accountsCountedAsOne(s.link).isEmpty());
}

// Three accounts of one name, imported from the system's accounts: the
// system's name is refused naming every account it counts as one with,
// whether one of them is it or none is.
TEST_P(AccountKeysUpgradeTest, TheSystemsNameIsToldEveryAccountItCountsAsOneWith) {
    beforeTheKeys({QStringLiteral("admin"), QStringLiteral("ADMIN"), QStringLiteral("Admin")});
    conn().exec(QStringLiteral("update tbluser set authsrc = 'local' where username <> 'mirluser'"));
    EXPECT_TRUE(CheckTables(s).isDone());
    const auto signOn = [&](const QString& name) {
        QString why;
        const auto user = accounts::findDirectoryUser(s.link, name, QStringLiteral("local"), &why);
        return user ? user->UserName : why;
    };
    EXPECT_EQ(signOn(QStringLiteral("admin")),
              QStringLiteral(
                  "The accounts admin, ADMIN and Admin count as one, so none of them logs in by the name "
                  "of this computer's account until an administrator renames all but one of them."));
    const QString same = QStringLiteral("differs only in letter case from the account \"%1\"");
    EXPECT_EQ(signOn(QStringLiteral("aDmin")),
              QStringLiteral("aDmin %1, and %2, and %3. This account cannot log in by its name.")
                  .arg(same.arg(QStringLiteral("admin")), same.arg(QStringLiteral("ADMIN")),
                       same.arg(QStringLiteral("Admin"))));
}

// An old account whose name reads like a marked key (the mark, another
// account's number, the mark, that account's key) is marked by its own
// number, so it never holds the key the other is marked with: the unique
// key is made on a database from before the keys, and on one keyed before
// such names were told apart.
TEST_P(AccountKeysUpgradeTest, ANameThatReadsLikeAMarkedKeyNeverTakesAnothersKey) {
    // Names compared exactly: the column compares without case.
    const auto idOf = [&](const QString& name) {
        for (const QString& row : DbTest::rows(QStringLiteral("select userid, username from tbluser")))
            if (row.section(QLatin1Char('|'), 1) == name) return row.section(QLatin1Char('|'), 0, 0).toInt();
        return 0;
    };
    const auto keyOf = [&](int id) {
        return conn().scalar(QStringLiteral("select namekey from tbluser where userid = ?"), {id}).toString();
    };
    for (const bool keyedBefore : {false, true}) {
        SCOPED_TRACE(keyedBefore ? "keyed before" : "from before the keys");
        conn().exec(QStringLiteral("delete from tbluser where username <> 'mirluser'"));
        if (!keyedBefore) {
            beforeTheKeys({QStringLiteral("admin"), QStringLiteral("old"), QStringLiteral("Admin")});
        } else {
            conn().exec(QStringLiteral("drop index ux_tbluser_namekey"));
            for (const char* name : {"admin", "old", "Admin"})
                conn().exec(QStringLiteral("insert into tbluser (username, pwd, grpid, acctstat) values (?, "
                                           "'!locked', 0, 1)"),
                            {QLatin1String(name)});
        }
        const int old = idOf(QStringLiteral("old")), second = idOf(QStringLiteral("Admin"));
        const QString like = db::schema::markedNameKey(second, QStringLiteral("admin"));
        conn().exec(QStringLiteral("update tbluser set username = ? where userid = ?"), {like, old});
        if (keyedBefore) {
            // As the keys were given before: the old name its plain key,
            // the second "admin" marked with that very key.
            conn().exec(QStringLiteral("update tbluser set namekey = 'admin' where username = 'admin'"));
            conn().exec(QStringLiteral("update tbluser set namekey = ? where userid in (?, ?)"),
                        {like, old, second});
        }
        EXPECT_TRUE(CheckTables(s).isDone());
        EXPECT_TRUE(uniqueKeyIndex());
        EXPECT_EQ(keyOf(second), like);
        EXPECT_EQ(keyOf(old), db::schema::markedNameKey(old, like));
        // Once "admin" is gone, the second gets the plain key back; the old
        // name keeps its own.
        EXPECT_TRUE(accounts::deleteAccount(s.link, idOf(QStringLiteral("admin"))));
        EXPECT_EQ(keyOf(second), QStringLiteral("admin"));
        EXPECT_EQ(keyOf(old), db::schema::markedNameKey(old, like));
    }
}

// Keys a rule before gave (Cyrillic "ТОМ" keyed apart from "tom") are taken
// anew once, at the log-in that upgrades the database.
TEST_P(AccountKeysUpgradeTest, LookalikeKeysOfTheRuleBeforeAreTakenAnew) {
    conn().exec(QStringLiteral("drop index ix_tbluser_foldkey2"));
    conn().exec(QStringLiteral("create index ix_tbluser_foldkey on tbluser (foldkey)"));
    const QString tom = QStringLiteral("\u0422\u041E\u041C");
    conn().exec(QStringLiteral("insert into tbluser (username, pwd, grpid, acctstat, namekey, lookkey, foldkey) "
                               "values (?, '!locked', 0, 1, ?, 'tom', 'before')"),
                {tom, directory::sameForm(tom)});
    EXPECT_TRUE(CheckTables(s).isDone());
    const directory::NameKeys keys = directory::nameKeys(tom);
    EXPECT_EQ(DbTest::rows(QStringLiteral("select lookkey, foldkey from tbluser where username = ?"), {tom}),
              QStringList{keys.look + QLatin1Char('|') + keys.foldedLook});
    QString why;
    EXPECT_EQ(add(QStringLiteral("tom"), &why), accounts::SaveResult::NameRefused);
    EXPECT_EQ(why, QStringLiteral("looks like the account %1").arg(directory::quotedName(tom)));
    EXPECT_EQ(DbTest::rows(
                  conn().dialect().isSQLite()
                      ? QStringLiteral("select name from sqlite_master where name like 'ix_tbluser_foldkey%'")
                      : QStringLiteral(
                            "select indexname from pg_indexes where indexname like 'ix_tbluser_foldkey%'")),
              QStringList{QStringLiteral("ix_tbluser_foldkey2")});
}

// Building the schema again, after the first account was renamed, adds no
// administrator beside it.
TEST_P(AccountKeysUpgradeTest, BuildingTheSchemaAgainAddsNoAdministrator) {
    conn().exec(QStringLiteral("update tbluser set username = 'boss' where username = 'mirluser'"));
    db::schema::BuildOptions o;
    o.setUpLogin = false;
    db::schema::build(conn(), o);
    EXPECT_EQ(count(QStringLiteral("tblUser")), 1);
}

MIRL_DB_TEST_SUITE(AccountKeysUpgradeTest);



// The embedded kind has no accounts.
using ServerSchemaUpgradeTest = SchemaUpgradeTest;

TEST_P(ServerSchemaUpgradeTest, TablesMadeUnderAnotherAccountGoToTheProgramLogin) {
    drop({QStringLiteral("tblRet")});
    windowhost::settle(CheckTables(s));
    EXPECT_EQ(conn()
                  .scalar(QStringLiteral("select tableowner from pg_tables where tablename = 'tblret'"))
                  .toString(),
              QStringLiteral("mirluser"));
}

INSTANTIATE_TEST_SUITE_P(Db, ServerSchemaUpgradeTest, ::testing::Values(test::DbKind::PostgreSQL),
                         test::dbKindName);

} // namespace
