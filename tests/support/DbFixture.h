#pragma once
// One test body, run on both database kinds.
//
//   class HistoryTest : public mirl::test::DbTest {};
//
//   TEST_P(HistoryTest, WritesARow) {
//       buildSchema();                        // all tables and seed rows
//       conn().exec("INSERT INTO tblHistory (UserID) VALUES (?)", {"O'Brien"});
//       EXPECT_EQ(conn().scalar("SELECT count(*) FROM tblHistory").toInt(), 1);
//   }
//
//   MIRL_DB_TEST_SUITE(HistoryTest);   // runs it as .../SQLite and .../PostgreSQL
//
// Each test gets a fresh, empty database: an SQLite file in the test's
// sandbox, or a new PostgreSQL database (with the citext extension) on the
// server that MIRL_TEST_PG names (scripts/test starts one), dropped again
// after the test (by the run's reaper once the case's process has ended,
// when MIRL_TEST_PG_REAPER is 1). When MIRL_TEST_PG is not set the PostgreSQL case is
// skipped, except under CI (CI set and not "false"/"0"), where it fails.
//
// A PostgreSQL database is copied from a template that the first case of a
// run to need it makes, when the test first asks for it (conn(),
// connectionString(), buildSchema(), ...). When that is buildSchema() with
// the usual login, the copy already holds the schema: building it over ODBC
// costs about a second, a copy a few hundredths. Where the run's reaper
// keeps ready copies of the template, the case takes one of them instead.

#include "platform/db/Connection.h"
#include "platform/db/Schema.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace mirl::test {

enum class DbKind { SQLite, PostgreSQL };

std::string dbKindName(const ::testing::TestParamInfo<DbKind>& info);
void PrintTo(DbKind kind, std::ostream* os);

class DbTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool isPostgres() const { return GetParam() == DbKind::PostgreSQL; }
    // An open connection on the test's database.
    db::Connection& conn();
    // Its connection string, to open further connections on the same database.
    const QString& connectionString() const;
    // A connection string for the same database under another login (PostgreSQL).
    QString connectionStringAs(const QString& user, const QString& password) const;
    // Creates every table and seed row.
    db::schema::BuildResult buildSchema(const db::schema::BuildOptions& options = {});
    // The rows a query returns, each as its cells joined with "|".
    QStringList rows(const QString& sql, const QVariantList& values = {});
    // Runs `body(connection, station)` for stations 0 and 1 at once, each in
    // a thread of its own with a connection of its own on the test's
    // database; returns what failed ("" when both ran through).
    std::string onTwoStations(const std::function<void(db::Connection&, int)>& body);

private:
    // PostgreSQL: a connection on the server's own database, opened when
    // first needed.
    db::Connection& admin();
    // PostgreSQL: makes the test's database as a copy of `templateName` and
    // opens conn_ on it.
    void createDatabase(const QString& templateName);
    // PostgreSQL: takes a ready copy of `templateName` that the run's reaper
    // made and opens conn_ on it; false when none is ready. `result` gets
    // what building the template's schema reported.
    bool claimReadyCopy(const QString& templateName, db::schema::BuildResult* result);
    db::schema::BuildResult seedPassword(const db::schema::BuildOptions& options,
                                         const db::schema::BuildResult& result);

    std::unique_ptr<db::Connection> conn_;
    std::unique_ptr<db::Connection> admin_;
    QString connStr_;
    QString pgServer_; // PostgreSQL: the server's connection string
    QString pgDatabase_;
    bool pgCreated_ = false;
};

} // namespace mirl::test

#define MIRL_DB_TEST_SUITE(Suite)                                                                            \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Db, Suite, ::testing::Values(::mirl::test::DbKind::SQLite, ::mirl::test::DbKind::PostgreSQL),        \
        ::mirl::test::dbKindName)
