#include "tests/support/DbFixture.h"

#include "platform/db/ConnectionString.h"
#include "platform/db/Recordset.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <thread>

namespace mirl::test {

std::string dbKindName(const ::testing::TestParamInfo<DbKind>& info) {
    return info.param == DbKind::SQLite ? "SQLite" : "PostgreSQL";
}

void PrintTo(DbKind kind, std::ostream* os) {
    *os << (kind == DbKind::SQLite ? "SQLite" : "PostgreSQL");
}

namespace {

bool underCi() {
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "false" && ci != "0";
}

} // namespace

void DbTest::SetUp() {
    conn_ = std::make_unique<db::Connection>();
    if (GetParam() == DbKind::SQLite) {
        const QString file = freshDir(QStringLiteral("db")) + QStringLiteral("/test.db");
        conn_->openEmbedded(file, true);
        connStr_ = db::ConnectionString::forSQLiteFile(file);
        return;
    }
    const QString server = qEnvironmentVariable("MIRL_TEST_PG");
    if (server.isEmpty()) {
        if (underCi()) FAIL() << "MIRL_TEST_PG is not set: the PostgreSQL test server did not start";
        GTEST_SKIP() << "MIRL_TEST_PG is not set (scripts/test starts a PostgreSQL server)";
    }
    admin_ = std::make_unique<db::Connection>();
    admin_->open(server);
    pgDatabase_ = QStringLiteral("mirl_t%1_%2")
                      .arg(QCoreApplication::applicationPid())
                      .arg(QRandomGenerator::global()->bounded(1u << 30));
    admin_->exec(QStringLiteral("CREATE DATABASE %1").arg(pgDatabase_));
    connStr_ = db::ConnectionString(server).withValue(QStringLiteral("Database"), pgDatabase_);
    conn_->open(connStr_);
    // Text columns of the suite are citext on PostgreSQL.
    conn_->exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"));
}

void DbTest::TearDown() {
    if (conn_) conn_->close();
    conn_.reset();
    if (admin_ && admin_->isOpen() && !pgDatabase_.isEmpty()) {
        try {
            admin_->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase_));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "could not drop the test database: " << e.what();
        }
    }
    admin_.reset();
}

QStringList DbTest::rows(const QString& sql, const QVariantList& values) {
    const db::Recordset rs = conn().query(sql, values);
    QStringList out;
    for (int r = 0; r < rs.recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < rs.fieldCount(); ++c)
            cells << rs.valueAt(r, c).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

std::string DbTest::onTwoStations(const std::function<void(db::Connection&, int)>& body) {
    std::string failure[2];
    auto station = [&](int id) {
        try {
            db::Connection c;
            c.open(connStr_);
            body(c, id);
            c.close();
        } catch (const std::exception& e) {
            failure[id] = e.what();
        }
    };
    std::thread a(station, 0), b(station, 1);
    a.join();
    b.join();
    return failure[0] + failure[1];
}

QString DbTest::connectionStringAs(const QString& user, const QString& password) const {
    const db::ConnectionString cs(connStr_);
    return db::ConnectionString(cs.withValue(QStringLiteral("Username"), user))
        .withValue(QStringLiteral("Password"), password);
}

db::schema::BuildResult DbTest::buildSchema(const db::schema::BuildOptions& options) {
    return db::schema::build(*conn_, options);
}

} // namespace mirl::test
