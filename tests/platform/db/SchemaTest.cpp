/*
 * Tests the schema module against real databases: the static table model, building the schema once
 * and again, adding newer columns to older databases, seed rows that follow the administrators
 * group's real number, case-free text rules, unique batch names, a server-only program login, and
 * creating an embedded file. SchemaTest builds on DbTest, whose conn(), buildSchema(),
 * isPostgres() and connection strings the cases use. MIRL_DB_TEST_SUITE registers the SchemaTest
 * cases, while ServerSchemaTest is instantiated for PostgreSQL alone. The fixture cases set up
 * their own tables through buildSchema, or createTableSql for one table, before checking anything.
 */
#include "platform/db/Schema.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/SqlDialect.h"
#include "tests/support/DbFixture.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <QDateTime>

#include <gtest/gtest.h>

using namespace mirl;
using mirl::test::DbTest;
namespace schema = mirl::db::schema;

namespace {

class SchemaTest : public DbTest {
protected:
    // Runs a one-value query and reads it as an int. It serves both for count(*) and for reading
    // one numeric column such as GrpID or NextNum; a NULL result reads as 0 through
    // QVariant::toInt.
    int count(const QString& sql, const QVariantList& values = {}) {
        return conn().scalar(sql, values).toInt();
    }

    // Checks that each of the six seeded tables holds exactly one row, streaming the table name so
    // a failure says which one. It is called after each of two builds to show the second adds no
    // duplicates.
    void expectOneOfEachSeed() {
        for (const char* t : {"tblBates", "tblSeq", "tblUser", "tblGrp", "tblPerm", "tblLogging"})
            EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(t))), 1) << t;
    }
};

// Folds names to lowercase so the catalog's spelling of table names can be compared with the
// model's mixed-case names whatever case the server reports.
QSet<QString> lower(const QStringList& names) {
    QSet<QString> out;
    for (const QString& n : names)
        out.insert(n.toLower());
    return out;
}

} // namespace

// Checks the static model alone, with no database: the table count, the first and last names in
// their fixed order, and the column total across all tables.
TEST(SchemaModel, TablesInOrderWithTheirColumns) {
    const auto& all = schema::tables();
    // An ASSERT, so first() and last() never run on an empty list.
    ASSERT_EQ(all.size(), 33);
    EXPECT_EQ(all.first().name, QStringLiteral("tblArch"));
    EXPECT_EQ(all.last().name, QStringLiteral("tblArchRoot"));
    int columns = 0;
    for (const auto& t : all)
        columns += int(t.columns.size());
    // with the origin of accounts imported from a directory, the archive
    // roots, and the keys of account names
    EXPECT_EQ(columns, 182);
    // widened: enciphered domains, user names in batches, station addresses
    EXPECT_EQ(schema::table(QStringLiteral("tblauth"))->column(QStringLiteral("AuthDom"))->size, 254);
    // EXPECT_GE sets lower bounds only, so these columns may grow wider and still pass.
    EXPECT_GE(schema::table(QStringLiteral("tblBatch"))->column(QStringLiteral("UserID"))->size, 20);
    for (const char* t : {"tblBatch", "tblJobs", "tblHistory"})
        EXPECT_GE(schema::table(QLatin1String(t))->column(QStringLiteral("StationID"))->size, 39) << t;
    // An unknown name yields nullptr rather than throwing, while the lowercase 'tblauth' above
    // still finds its table.
    EXPECT_EQ(schema::table(QStringLiteral("nosuch")), nullptr);
}

// Simulates an older database by dropping one column after a full build. addMissingColumns returns
// each column it added as "table.column", and a second call finds nothing left to add.
TEST_P(SchemaTest, ColumnsAddedToTheSchemaReachOlderDatabases) {
    buildSchema();
    conn().exec(QStringLiteral("ALTER TABLE tblUser DROP COLUMN AuthSrc"));
    ASSERT_FALSE(conn().hasColumn(QStringLiteral("tblUser"), QStringLiteral("AuthSrc")));
    EXPECT_EQ(schema::addMissingColumns(conn()), QStringList{"tblUser.AuthSrc"});
    EXPECT_TRUE(conn().hasColumn(QStringLiteral("tblUser"), QStringLiteral("AuthSrc")));
    EXPECT_TRUE(schema::addMissingColumns(conn()).isEmpty());
    // The rows already there keep their values.
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT UserName FROM tblUser")).toString(), QStringLiteral("mirluser"));
}

// A first build on an empty database creates all 33 tables and seeds them; a second build must
// create and seed nothing, leaving exactly one row in each seeded table.
TEST_P(SchemaTest, BuildTwiceGivesEveryTableAndOneOfEachSeedRow) {
    const schema::BuildResult first = buildSchema();
    EXPECT_EQ(first.createdTables.size(), 33);
    QStringList names;
    for (const auto& t : schema::tables())
        names << t.name;
    // contains(), not equality: the catalog may hold more tables than the model, but every model
    // table must be there.
    EXPECT_TRUE(lower(conn().tables()).contains(lower(names)));
    expectOneOfEachSeed();

    const schema::BuildResult second = buildSchema();
    EXPECT_TRUE(second.createdTables.isEmpty());
    EXPECT_TRUE(second.seededTables.isEmpty());
    expectOneOfEachSeed();

    db::Recordset bates = conn().query(QStringLiteral("SELECT * FROM tblBates"));
    EXPECT_EQ(bates.text(QStringLiteral("BatesEnable")), QStringLiteral("0"));
    EXPECT_TRUE(bates.isNull(QStringLiteral("batesnumber")));
    EXPECT_EQ(count(QStringLiteral("SELECT NextNum FROM tblSeq")), 0);
    db::Recordset user = conn().query(QStringLiteral("SELECT * FROM tblUser"));
    EXPECT_EQ(user.text(QStringLiteral("UserName")), QStringLiteral("mirluser"));
    EXPECT_EQ(user.text(QStringLiteral("FullName")), QStringLiteral("Mirl User"));
    EXPECT_EQ(user.text(QStringLiteral("Pwd")), schema::kLockedPassword);
    EXPECT_EQ(user.text(QStringLiteral("OS")), QStringLiteral("M"));
    EXPECT_EQ(user.toInt(QStringLiteral("AcctStat")), 1);
    EXPECT_TRUE(user.value(QStringLiteral("CreateDate")).toDateTime().isValid());
    // The group is named in lowercase here but 'Administrators' in another test, so this match
    // relies on the case-free text comparison the schema sets up.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tblPerm WHERE DoAdmin = 1 AND DoMV = 1 AND GrpID = "
                                   "(SELECT GrpID FROM tblGrp WHERE GrpName = 'administrators')")),
              1);
    // Twelve flags summed: 12 means every one of them was seeded as 1.
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT Enabled + LogAdmin + LogAdd + LogArch + LogDel + LogUpdate + LogDS + LogIM "
                  "+ LogSP + LogWF + LogInOut + LogMV FROM tblLogging")),
              12);

    // The columns as the catalog sees them: types, sizes, auto-numbers, case-free text.
    const QList<db::ColumnInfo> batch = conn().columns(QStringLiteral("tblBatch"));
    // Indexes follow the declared column order: 0 is the auto-number, 2 a 50-character wide text,
    // and 6 a date that PostgreSQL reports as a timestamp type.
    ASSERT_EQ(batch.size(), 11);
    EXPECT_TRUE(batch[0].autoNumber);
    EXPECT_EQ(batch[2].type, db::type::VarWChar);
    EXPECT_EQ(batch[2].size, 50);
    EXPECT_EQ(batch[6].type, isPostgres() ? db::type::DBTimeStamp : db::type::Date);
    const QList<db::ColumnInfo> dsn = conn().columns(QStringLiteral("tblDSN"));
    // Column 2 of tblDSN is long wide text that must not be NULL.
    EXPECT_EQ(dsn[2].type, db::type::LongVarWChar);
    EXPECT_TRUE(dsn[2].notNull);
    // A bound 'MIRLUSER' finds the seeded 'mirluser', so case-free equality holds for parameters
    // too.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tblUser WHERE UserName = ?"),
                    {QStringLiteral("MIRLUSER")}),
              1);
}

// The seed rows must point at whatever number the administrators group actually receives, not at a
// fixed 1.
TEST_P(SchemaTest, SeedRowsFollowTheAdministratorsGroupsRealNumber) {
    // A database whose tblGrp already holds another group under number 1.
    conn().exec(schema::createTableSql(*schema::table(QStringLiteral("tblGrp")), conn().dialect()));
    conn().exec(QStringLiteral("INSERT INTO tblGrp (GrpName) VALUES ('Clerks')"));
    schema::BuildOptions options;
    // A given password hash replaces the locked placeholder as the seeded user's Pwd.
    options.adminPasswordHash = QStringLiteral("$argon2id$stored-by-the-installer");
    buildSchema(options);
    const int admins = count(QStringLiteral("SELECT GrpID FROM tblGrp WHERE GrpName = 'Administrators'"));
    EXPECT_NE(admins, 1);
    EXPECT_EQ(count(QStringLiteral("SELECT GrpID FROM tblUser WHERE UserName = 'mirluser'")), admins);
    EXPECT_EQ(count(QStringLiteral("SELECT GrpID FROM tblPerm")), admins);
    // Nothing refers to the Clerks group's number 1.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tblPerm WHERE GrpID = 1")), 0);
    EXPECT_EQ(conn().scalar(QStringLiteral("SELECT Pwd FROM tblUser")).toString(), options.adminPasswordHash);
    // Rebuilding with the same options adds no second administrators group and no second
    // permission row.
    buildSchema(options);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tblGrp")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tblPerm")), 1);
}

TEST_P(SchemaTest, TextRulesHoldOnBothKinds) {
    buildSchema();
    // over-long values are refused, as the declared sizes say
    try {
        // 151 characters is longer than NoteMsg's declared size; the insert must fail with
        // IntegrityViolation on every database kind.
        conn().exec(QStringLiteral("INSERT INTO tblNotes (DocID, NoteMsg) VALUES (?, ?)"),
                    {1, QString(151, QLatin1Char('n'))});
        FAIL() << "an over-long note was stored";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), db::err::IntegrityViolation);
    }
    // Stored as 'CLIENT' and 'Acme' but found as 'client' and 'AC%': both equality and LIKE ignore
    // case.
    conn().exec(QStringLiteral("INSERT INTO tblType (FieldName, FieldValue) VALUES (?, ?)"),
                {QStringLiteral("CLIENT"), QStringLiteral("Acme")});
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT count(*) FROM tblType WHERE FieldName = 'client' AND FieldValue LIKE 'AC%'")),
              1);
    // auto-numbers and dates
    const qint64 a = conn().insertReturningId(QStringLiteral("INSERT INTO tblMain DEFAULT VALUES"), {},
                                              QStringLiteral("MainID"));
    // Two default-value rows in a row must get consecutive auto-numbers, e.g. 7 then 8.
    const qint64 b = conn().insertReturningId(QStringLiteral("INSERT INTO tblMain DEFAULT VALUES"), {},
                                              QStringLiteral("MainID"));
    EXPECT_EQ(b, a + 1);
    // A leap day two seconds before midnight checks that date and time survive the round trip
    // unchanged.
    const QDateTime ts(QDate(2024, 2, 29), QTime(23, 59, 58));
    conn().exec(QStringLiteral("INSERT INTO tblHistory (UserID, TS) VALUES (?, ?)"),
                {QStringLiteral("d'Arcy"), ts});
    // A date-only parameter compared with the TS column must still find the row stamped later that
    // day.
    EXPECT_EQ(conn()
                  .scalar(QStringLiteral("SELECT TS FROM tblHistory WHERE TS >= ?"), {QDate(2024, 2, 29)})
                  .toString()
                  .isEmpty(),
              false);
    db::Recordset h = conn().query(QStringLiteral("SELECT UserID, TS FROM tblHistory"));
    EXPECT_EQ(h.value(QStringLiteral("TS")).toDateTime(), ts);
    // The apostrophe in 'd'Arcy' is bound as a parameter and comes back unchanged.
    EXPECT_EQ(h.text(QStringLiteral("userid")), QStringLiteral("d'Arcy"));
}

TEST_P(SchemaTest, BatchNamesAreUniqueWithoutTheCaseOfAnyLetterAlsoInOlderFiles) {
    buildSchema();
    const QString insert = QStringLiteral("INSERT INTO tblBatch (BatchName) VALUES (?)");
    // refused reports whether inserting the name fails with IntegrityViolation; test::errorOf
    // yields the error number the call raised.
    const auto refused = [&](db::Connection& c, const QString& name) {
        return test::errorOf([&] { c.exec(insert, {name}); }) == db::err::IntegrityViolation;
    };
    // 'Ärzte' differs from the names below only in letter case, including the non-ASCII Ä.
    conn().exec(insert, {QStringLiteral("Ärzte")});
    EXPECT_TRUE(refused(conn(), QStringLiteral("ärzte")));
    // Every connection knows the folding, not only the one that made the index.
    db::Connection other;
    other.open(connectionString());
    EXPECT_TRUE(refused(other, QStringLiteral("ÄRZTE")));
    // ciEquals builds the dialect's case-free comparison for a column; the bound 'äRZTE' finds the
    // stored 'Ärzte'.
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT BatchName FROM tblBatch WHERE ") +
                               other.dialect().ciEquals(QStringLiteral("BatchName")),
                           {QStringLiteral("äRZTE")})
                  .toString(),
              QStringLiteral("Ärzte"));
    other.close();
    // The rest reads sqlite_master, which exists on the embedded kind only.
    if (isPostgres()) return; // citext always folded every letter

    // A file made when the index folded ASCII letters only, holding two
    // names that now clash: the old index stays and the file keeps working.
    const QString indexSql = QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'ux_tblbatch_batchname'");
    // Replaces the unique index with one whose SQL carries no UNICODE_NOCASE, as older files have.
    conn().exec(QStringLiteral("DROP INDEX ux_tblbatch_batchname"));
    conn().exec(QStringLiteral("CREATE UNIQUE INDEX ux_tblbatch_batchname ON tblBatch (BatchName)"));
    // 'ärzte' differs from 'Ärzte' only in a non-ASCII letter, so the old index lets it in.
    conn().exec(insert, {QStringLiteral("ärzte")});
    // With two names that clash under full folding, makeUniqueIndexes cannot remake the index; it
    // returns its name and leaves the old index in place.
    EXPECT_EQ(schema::makeUniqueIndexes(conn()), QStringList{QStringLiteral("ux_tblbatch_batchname")});
    EXPECT_FALSE(conn().scalar(indexSql).toString().contains(QStringLiteral("UNICODE_NOCASE")));
    // 'ÄRZTE' differs from 'Ärzte' only in ASCII letters, which the old index still folds.
    EXPECT_TRUE(refused(conn(), QStringLiteral("ÄRZTE"))); // ASCII letters still fold
    // Once the names allow it, the index is made again to fold every letter.
    conn().exec(QStringLiteral("DELETE FROM tblBatch WHERE BatchName = ?"), {QStringLiteral("ärzte")});
    // With the clash gone the index is remade, and an empty list means every index was rebuilt.
    EXPECT_TRUE(schema::makeUniqueIndexes(conn()).isEmpty());
    EXPECT_TRUE(conn().scalar(indexSql).toString().contains(QStringLiteral("UNICODE_NOCASE")));
    EXPECT_TRUE(refused(conn(), QStringLiteral("ärzte")));
    // Only the first 'Ärzte' is left after all the refused inserts.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM tblBatch")), 1);
}

MIRL_DB_TEST_SUITE(SchemaTest);

// The login role exists on the server kind only.
using ServerSchemaTest = SchemaTest;

// Builds the schema with a program login, then checks what that login may and may not do, how
// failed logins are reported, and removes the roles afterwards.
TEST_P(ServerSchemaTest, ProgramLoginOwnsTheTablesAndCanAddColumns) {
    // A login of this test's own, so parallel tests do not share its password.
    const QString login = QStringLiteral("mirl_login_%1").arg(QCoreApplication::applicationPid());
    schema::BuildOptions options;
    options.loginName = login;
    // The quote, semicolon and braces test that the password is quoted both when the role is made
    // and in the connection string.
    options.loginPassword = QStringLiteral("it's s3cret;{x}");
    const schema::BuildResult r = buildSchema(options);
    EXPECT_TRUE(r.loginCreated);
    // A second build finds the login and leaves it unchanged, so loginCreated is false.
    EXPECT_FALSE(buildSchema(options).loginCreated); // present now: kept as it is

    {
        db::Connection program;
        program.open(connectionStringAs(login, options.loginPassword));
        const qint64 id = program.insertReturningId(QStringLiteral("INSERT INTO tblMain DEFAULT VALUES"), {},
                                                    QStringLiteral("MainID"));
        program.exec(QStringLiteral("INSERT INTO tblDocuments (MainID) VALUES (?)"), {id});
        // fieldColumn makes the column definition; the later 'ACME' match shows it is case-free
        // text like the built columns.
        program.exec(QStringLiteral("ALTER TABLE tblMain ADD ") +
                     program.dialect().fieldColumn(QStringLiteral("CLIENT"), db::type::VarWChar, 40));
        program.exec(QStringLiteral("UPDATE tblMain SET \"CLIENT\" = ? WHERE MainID = ?"),
                     {QStringLiteral("Acme"), id});
        EXPECT_EQ(
            program.scalar(QStringLiteral("SELECT count(*) FROM tblMain WHERE \"CLIENT\" = 'ACME'")).toInt(),
            1);
        program.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tblExtra (x integer)"));
        // Read through the admin connection: the column the program login added appears last with
        // size 40.
        EXPECT_EQ(conn().columns(QStringLiteral("tblMain")).last().size, 40);
        // The data-source table is given nothing.
        EXPECT_EQ(test::errorOf([&] { program.query(QStringLiteral("SELECT * FROM tblDSN")); }),
                  db::err::PermissionDenied);
    }
    db::Connection wrong;
    // A wrong password and an unknown login both map to LoginFailed, so the caller cannot tell
    // them apart.
    EXPECT_EQ(test::errorOf([&] { wrong.open(connectionStringAs(login, QStringLiteral("wrong"))); }),
              db::err::LoginFailed);
    EXPECT_EQ(test::errorOf([&] { wrong.open(connectionStringAs(login + QStringLiteral("_none"), "pw")); }),
              db::err::LoginFailed);
    // The uppercased name still finds the login, so loginExists ignores case.
    EXPECT_TRUE(schema::loginExists(conn(), login.toUpper()));
    EXPECT_FALSE(schema::loginExists(conn(), login + QStringLiteral("_none")));

    // Another login without rights is refused with the permission number.
    const QString nobody = login + QStringLiteral("_x");
    // Made through the admin connection and granted nothing, so any table read must fail.
    conn().exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'pw'").arg(nobody));
    {
        db::Connection other;
        other.open(connectionStringAs(nobody, QStringLiteral("pw")));
        try {
            other.query(QStringLiteral("SELECT * FROM tblMain"));
            ADD_FAILURE() << "read without rights";
        } catch (const MirlError& e) {
            EXPECT_EQ(e.number(), db::err::PermissionDenied) << e.what();
        }
    }
    conn().exec(QStringLiteral("DROP ROLE %1").arg(nobody));

    // Leave no role behind that owns nothing.
    conn().exec(QStringLiteral("REASSIGN OWNED BY %1 TO CURRENT_USER").arg(login));
    conn().exec(QStringLiteral("DROP OWNED BY %1").arg(login));
    conn().exec(QStringLiteral("DROP ROLE %1").arg(login));
}

// Only PostgreSQL has login roles, so this suite runs on that kind alone.
INSTANTIATE_TEST_SUITE_P(Db, ServerSchemaTest, ::testing::Values(test::DbKind::PostgreSQL), test::dbKindName);

// createEmbedded opens the given connection on a new file holding the full schema and seed rows;
// the kind string reports "ACCESS".
TEST(EmbeddedSchema, CreatesANewFileAndRefusesAnExistingOne) {
    const QString file = test::freshDir() + QStringLiteral("/Mirl.db");
    db::Connection c;
    db::schema::createEmbedded(c, file);
    ASSERT_TRUE(c.isOpen());
    EXPECT_EQ(c.kind(), QStringLiteral("ACCESS"));
    EXPECT_EQ(c.tables().size(), 33);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT count(*) FROM tblUser")).toInt(), 1);
    c.close();
    try {
        // The overload without a connection must refuse a file that exists, raising
        // FileAlreadyExists and leaving the file in place.
        db::schema::createEmbedded(file);
        FAIL();
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), mirl::err::FileAlreadyExists);
    }
    EXPECT_TRUE(QFile::exists(file));
    // A path under a directory that does not exist also fails with a MirlError.
    EXPECT_THROW(db::schema::createEmbedded(test::freshDir() + QStringLiteral("/no/such/dir/Mirl.db")),
                 MirlError);
}
