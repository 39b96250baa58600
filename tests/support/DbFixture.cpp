#include "tests/support/DbFixture.h"

#include "platform/db/ConnectionString.h"
#include "platform/db/Recordset.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dlfcn.h>
#include <stdio.h>

#include <algorithm>
#include <thread>

namespace mirl::test {

std::string dbKindName(const ::testing::TestParamInfo<DbKind>& info) {
    return info.param == DbKind::SQLite ? "SQLite" : "PostgreSQL";
}

void PrintTo(DbKind kind, std::ostream* os) {
    *os << (kind == DbKind::SQLite ? "SQLite" : "PostgreSQL");
}

namespace {

// The templates a run's cases copy. Their names carry the identity of the
// library that builds the schema, so a server that outlives a rebuild never
// hands out a template of an older schema.
enum class Template { Empty, Schema, SchemaAndLogin };

QString templateName(Template kind) {
    static const QString tag = [] {
        using Build = db::schema::BuildResult (*)(db::Connection&, const db::schema::BuildOptions&);
        Dl_info info{};
        QByteArray id = "unknown";
        if (dladdr(reinterpret_cast<void*>(static_cast<Build>(&db::schema::build)), &info) &&
            info.dli_fname) {
            const QFileInfo lib(QString::fromLocal8Bit(info.dli_fname));
            id = lib.canonicalFilePath().toUtf8() + '|' + QByteArray::number(lib.size()) + '|' +
                 QByteArray::number(lib.lastModified().toMSecsSinceEpoch());
        }
        return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Md5).toHex().left(12));
    }();
    const char* suffix = kind == Template::Empty ? "empty" : kind == Template::Schema ? "schema" : "login";
    return QStringLiteral("mirl_tpl_%1_%2").arg(tag, QLatin1String(suffix));
}

// What a build on an empty database reported, kept as the template's comment.
QString encodeResult(const db::schema::BuildResult& r) {
    return QStringLiteral("created=%1;seeded=%2")
        .arg(r.createdTables.join(QLatin1Char(',')), r.seededTables.join(QLatin1Char(',')));
}

db::schema::BuildResult decodeResult(const QString& text) {
    db::schema::BuildResult r;
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const QString list = part.section(QLatin1Char('='), 1);
        const QStringList names = list.isEmpty() ? QStringList() : list.split(QLatin1Char(','));
        if (part.startsWith(QLatin1String("created="))) r.createdTables = names;
        if (part.startsWith(QLatin1String("seeded="))) r.seededTables = names;
    }
    return r;
}

// Runs a statement that names objects: `formatText` is format()'s text,
// the names are bound.
void execFormatted(db::Connection& c, const QString& formatText, const QVariantList& names) {
    c.exec(c.scalar(QStringLiteral("SELECT format(%1)").arg(formatText), names).toString());
}

// The template of that kind on the server, made when missing. Cases of one
// run make it at most once between them: the maker holds an advisory lock,
// and the template takes its name only when it is complete. Returns what
// building the schema reported.
db::schema::BuildResult ensureTemplate(db::Connection& admin, const QString& server, Template kind) {
    const QString name = templateName(kind);
    const QVariantList key{name};
    const QString madeSql = QStringLiteral(
        "SELECT coalesce(shobj_description(oid, 'pg_database'), '') FROM pg_database WHERE datname = ?");
    // Made already (the usual case): a complete template is the only one
    // under that name, so no lock is needed to read it.
    const QVariant known = admin.scalar(madeSql, key);
    if (!known.isNull()) return decodeResult(known.toString());

    admin.scalar(QStringLiteral("SELECT pg_advisory_lock(hashtext(?::text))"), key);
    struct Unlock {
        db::Connection& admin;
        const QVariantList& key;
        ~Unlock() {
            try {
                admin.scalar(QStringLiteral("SELECT pg_advisory_unlock(hashtext(?::text))"), key);
            } catch (...) {
                // The lock ends with the session anyway.
            }
        }
    } unlock{admin, key};

    const QVariant made = admin.scalar(madeSql, key);
    if (!made.isNull()) return decodeResult(made.toString());

    const QString building = QStringLiteral("%1_%2").arg(name).arg(QCoreApplication::applicationPid());
    execFormatted(admin, QStringLiteral("'DROP DATABASE IF EXISTS %I WITH (FORCE)', ?::text"), {building});
    execFormatted(admin, QStringLiteral("'CREATE DATABASE %I', ?::text"), {building});
    db::schema::BuildResult result;
    {
        db::Connection c;
        c.open(db::ConnectionString(server).withValue(QStringLiteral("Database"), building));
        // Text columns of the suite are citext on PostgreSQL.
        c.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext"));
        if (kind != Template::Empty) {
            db::schema::BuildOptions options;
            options.setUpLogin = kind == Template::SchemaAndLogin;
            result = db::schema::build(c, options);
        }
        c.close();
    }
    execFormatted(admin, QStringLiteral("'COMMENT ON DATABASE %I IS %L', ?::text, ?::text"),
                  {building, encodeResult(result)});
    execFormatted(admin, QStringLiteral("'ALTER DATABASE %I RENAME TO %I', ?::text, ?::text"),
                  {building, name});
    // A template database cannot be dropped by mistake.
    execFormatted(admin, QStringLiteral("'ALTER DATABASE %I IS_TEMPLATE true', ?::text"), {name});
    return result;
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
    pgServer_ = qEnvironmentVariable("MIRL_TEST_PG");
    if (pgServer_.isEmpty()) {
        if (runningUnderCi()) FAIL() << "MIRL_TEST_PG is not set: the PostgreSQL test server did not start";
        GTEST_SKIP() << "MIRL_TEST_PG is not set (scripts/test starts a PostgreSQL server)";
    }
    pgDatabase_ = QStringLiteral("mirl_t%1_%2")
                      .arg(QCoreApplication::applicationPid())
                      .arg(QRandomGenerator::global()->bounded(1u << 30));
    connStr_ = db::ConnectionString(pgServer_).withValue(QStringLiteral("Database"), pgDatabase_);
}

db::Connection& DbTest::admin() {
    if (!admin_) {
        admin_ = std::make_unique<db::Connection>();
        admin_->open(pgServer_);
    }
    return *admin_;
}

bool DbTest::claimReadyCopy(const QString& templateName, db::schema::BuildResult* result) {
    // The run's reaper announces each ready copy by a file holding its
    // template's comment (scripts/test.d/postgres.sh); renaming the file is
    // the claim, so no session on the server is spent on it.
    const QString dir = qEnvironmentVariable("MIRL_TEST_PG_POOL_DIR");
    if (dir.isEmpty()) return false;
    const QString prefix = QStringLiteral("mirl_pool%1_").arg(templateName.mid(int(qstrlen("mirl_tpl"))));
    QStringList ready = QDir(dir).entryList({prefix + QLatin1Char('*')}, QDir::Files);
    std::shuffle(ready.begin(), ready.end(), *QRandomGenerator::global());
    for (const QString& name : std::as_const(ready)) {
        const QString taken =
            QStringLiteral("%1/taken/%2.%3").arg(dir).arg(QCoreApplication::applicationPid()).arg(name);
        if (::rename(QFile::encodeName(dir + QLatin1Char('/') + name).constData(),
                     QFile::encodeName(taken).constData()) != 0)
            continue; // another case took it first
        QFile file(taken);
        if (!file.open(QIODevice::ReadOnly)) return false;
        if (result) *result = decodeResult(QString::fromUtf8(file.readAll()));
        const QString connStr = db::ConnectionString(pgServer_).withValue(QStringLiteral("Database"), name);
        try {
            conn_->open(connStr);
        } catch (const std::exception&) {
            continue; // announced but gone: the suite's own runs do not do that, a hand's might
        }
        pgDatabase_ = name;
        connStr_ = connStr;
        pgCreated_ = true;
        return true;
    }
    return false;
}

void DbTest::createDatabase(const QString& templateName) {
    // A file copy: copying through the write-ahead log costs several times more.
    admin().exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2 STRATEGY FILE_COPY").arg(pgDatabase_, templateName));
    pgCreated_ = true;
    conn_->open(connStr_);
}

db::Connection& DbTest::conn() {
    if (!pgServer_.isEmpty() && !pgCreated_ && !claimReadyCopy(templateName(Template::Empty), nullptr)) {
        ensureTemplate(admin(), pgServer_, Template::Empty);
        createDatabase(templateName(Template::Empty));
    }
    return *conn_;
}

const QString& DbTest::connectionString() const {
    // Whoever connects expects the database to be there.
    const_cast<DbTest*>(this)->conn();
    return connStr_;
}

void DbTest::TearDown() {
    if (conn_) conn_->close();
    conn_.reset();
    // A dropped database waits for a checkpoint; where the run's reaper
    // drops the databases of ended cases, the case does not wait for it.
    const bool reaped = qEnvironmentVariable("MIRL_TEST_PG_REAPER") == QLatin1String("1");
    if (pgCreated_ && !reaped && admin_ && admin_->isOpen()) {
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
    conn();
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
    const db::ConnectionString cs(connectionString());
    return db::ConnectionString(cs.withValue(QStringLiteral("Username"), user))
        .withValue(QStringLiteral("Password"), password);
}

db::schema::BuildResult DbTest::buildSchema(const db::schema::BuildOptions& options) {
    const db::schema::BuildOptions usual;
    const bool usualLogin =
        options.loginName == usual.loginName && options.loginPassword == usual.loginPassword;
    if (pgServer_.isEmpty() || pgCreated_ || (options.setUpLogin && !usualLogin))
        return db::schema::build(conn(), options);

    // A copy of the schema built on an empty database, as this build would
    // have made it.
    const Template kind = options.setUpLogin ? Template::SchemaAndLogin : Template::Schema;
    db::schema::BuildResult result;
    // A claimed copy already lets in the roles its template lets in.
    if (claimReadyCopy(templateName(kind), &result)) return seedPassword(options, result);
    result = ensureTemplate(admin(), pgServer_, kind);
    createDatabase(templateName(kind));
    if (options.setUpLogin)
        execFormatted(admin(), QStringLiteral("'GRANT CONNECT ON DATABASE %I TO %I', ?::text, ?::text"),
                      {pgDatabase_, options.loginName.toLower()});
    return seedPassword(options, result);
}

db::schema::BuildResult DbTest::seedPassword(const db::schema::BuildOptions& options,
                                             const db::schema::BuildResult& result) {
    // The seed account's password is the one thing the options put in a row.
    if (!options.adminPasswordHash.isEmpty() && options.adminPasswordHash != db::schema::kLockedPassword)
        conn_->exec(QStringLiteral("UPDATE tblUser SET Pwd = ? WHERE Pwd = ?"),
                    {options.adminPasswordHash, db::schema::kLockedPassword});
    return result;
}

} // namespace mirl::test
