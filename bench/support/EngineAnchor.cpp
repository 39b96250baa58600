/*
 * Implements the anchors for the two engines: a SQLite one that opens the same file through the C
 * API and registers the folding function and collation under our names, and a PostgreSQL one over
 * libpq. open picks one by the connection's dialect. Both return every value as text in
 * EngineRows, so a benchmark can turn our results into text with asEngineText and match them with
 * compareRows, where normalised makes date and time texts equal to the second.
 */
#include "bench/support/EngineAnchor.h"

#include "platform/db/CaseFold.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/SqlDialect.h"

#include <QDateTime>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdlib>
#include <stdexcept>

namespace mirl::bench {
namespace {

// Registered as db::kFoldFunction. NULL stays NULL, and anything else is folded from its UTF-8
// bytes. sqlite3_value_bytes comes after sqlite3_value_text so that it gives the length of the
// text form. SQLITE_TRANSIENT makes SQLite copy the result, since `folded` dies at return.
void lower(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string folded = db::foldUtf8(text, size_t(sqlite3_value_bytes(argv[0])));
    sqlite3_result_text(ctx, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
}

// The collation's strings come with lengths and need not end in a nul, so both lengths are passed
// on.
int compareFolded(void*, int n1, const void* a, int n2, const void* b) {
    return db::compareFoldedUtf8(static_cast<const char*>(a), size_t(n1), static_cast<const char*>(b), size_t(n2));
}

std::string utf8(const QVariant& v) {
    return v.toString().toStdString();
}

class SqliteAnchor final : public EngineAnchor {
public:
    explicit SqliteAnchor(const QString& file) {
        // Opened without SQLITE_OPEN_CREATE: the file must already exist, made by our schema.
        if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open_v2: " + std::string(sqlite3_errmsg(db_)));
        // Waits up to 10 s while our connection holds a lock, rather than failing at once with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db_, 10000);
        // A deterministic, innocuous function may be used in index and schema expressions, as ours
        // may.
        const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
        if (sqlite3_create_function_v2(db_, db::kFoldFunction, 1, flags, nullptr, lower, nullptr, nullptr,
                                       nullptr) != SQLITE_OK ||
            sqlite3_create_collation_v2(db_, db::kFoldCollation, SQLITE_UTF8, nullptr, compareFolded, nullptr) !=
                SQLITE_OK)
            throw std::runtime_error("the folding function could not be registered");
        // The same sync level as our connection, so commits cost the same on both sides.
        if (sqlite3_exec(db_, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("sqlite3_exec: " + std::string(sqlite3_errmsg(db_)));
    }
    ~SqliteAnchor() override { sqlite3_close_v2(db_); }

    EngineRows query(const QString& sql, const QVariantList& values) override {
        sqlite3_stmt* st = prepared(sql, values);
        EngineRows rows;
        const int n = sqlite3_column_count(st);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<std::string> row(static_cast<size_t>(n));
            for (int c = 0; c < n; ++c)
                if (const unsigned char* t = sqlite3_column_text(st, c))
                    row[size_t(c)].assign(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(st, c)));
            rows.push_back(std::move(row));
        }
        // The statement is freed before any throw, so a failed step does not leak it.
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) throw std::runtime_error("sqlite3_step: " + std::string(sqlite3_errmsg(db_)));
        return rows;
    }

    long long exec(const QString& sql, const QVariantList& values) override {
        sqlite3_stmt* st = prepared(sql, values);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) throw std::runtime_error("sqlite3_step: " + std::string(sqlite3_errmsg(db_)));
        return sqlite3_changes64(db_);
    }

private:
    sqlite3_stmt* prepared(const QString& sql, const QVariantList& values) {
        sqlite3_stmt* st = nullptr;
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
            throw std::runtime_error("sqlite3_prepare_v2: " + std::string(sqlite3_errmsg(db_)));
        // Value i binds to placeholder i + 1. Int and LongLong bind as integers, and everything
        // else binds as its text.
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
                sqlite3_bind_int64(st, i + 1, v.toLongLong());
            else {
                const std::string s = utf8(v);
                sqlite3_bind_text(st, i + 1, s.data(), int(s.size()), SQLITE_TRANSIENT);
            }
        }
        return st;
    }

    sqlite3* db_ = nullptr;
};

class PostgresAnchor final : public EngineAnchor {
public:
    PostgresAnchor(const QString& server, const QString& database) {
        const db::ConnectionString cs(server);
        // Turns the ODBC-style string's Servername, Port and Username into libpq keywords, with
        // each value single-quoted; the database is the one ours is on.
        const QByteArray info = QStringLiteral("host='%1' port='%2' dbname='%3' user='%4'")
                                    .arg(cs.value(QStringLiteral("Servername")), cs.value(QStringLiteral("Port")),
                                         database, cs.value(QStringLiteral("Username")))
                                    .toUtf8();
        pg_ = PQconnectdb(info.constData());
        if (PQstatus(pg_) != CONNECTION_OK) throw std::runtime_error("libpq: " + std::string(PQerrorMessage(pg_)));
    }
    ~PostgresAnchor() override { PQfinish(pg_); }

    EngineRows query(const QString& sql, const QVariantList& values) override {
        PGresult* r = run(sql, values, PGRES_TUPLES_OK);
        // With text results, PQgetvalue gives each value as text and NULL as "", which matches
        // EngineRows.
        EngineRows rows(size_t(PQntuples(r)));
        const int n = PQnfields(r);
        for (int i = 0; i < PQntuples(r); ++i) {
            rows[size_t(i)].resize(size_t(n));
            for (int c = 0; c < n; ++c)
                rows[size_t(i)][size_t(c)].assign(PQgetvalue(r, i, c), size_t(PQgetlength(r, i, c)));
        }
        PQclear(r);
        return rows;
    }

    long long exec(const QString& sql, const QVariantList& values) override {
        PGresult* r = run(sql, values, PGRES_COMMAND_OK);
        // PQcmdTuples gives "" for commands such as BEGIN, so atoll counts them as 0 rows.
        const long long changed = std::atoll(PQcmdTuples(r));
        PQclear(r);
        return changed;
    }

private:
    // `sql` run once as an unnamed statement with its values apart (one
    // round trip); throws unless the result is of status `expected`.
    PGresult* run(const QString& sql, const QVariantList& values, ExecStatusType expected) {
        // "?" becomes $1, $2 ... outside quoted text.
        QString text;
        int next = 0;
        // Each quote flips the state, so a doubled quote inside a literal flips twice and stays
        // quoted. For example, "a = ? and b = 'x?'" becomes "a = $1 and b = 'x?'".
        bool quoted = false;
        for (const QChar c : sql) {
            if (c == QLatin1Char('\'')) quoted = !quoted;
            if (c == QLatin1Char('?') && !quoted)
                text += QLatin1Char('$') + QString::number(++next);
            else
                text += c;
        }
        // All strings are stored before any pointer is taken: a later push_back could move them,
        // and a short string's c_str moves with it.
        std::vector<std::string> params;
        for (const QVariant& v : values)
            params.push_back(utf8(v));
        std::vector<const char*> ptrs;
        for (const std::string& p : params)
            ptrs.push_back(p.c_str());
        // Null types let the server infer each parameter's type; null formats and 0 mean text in
        // and text out.
        PGresult* r = PQexecParams(pg_, text.toUtf8().constData(), int(ptrs.size()), nullptr, ptrs.data(), nullptr,
                                   nullptr, 0);
        if (PQresultStatus(r) != expected) {
            const std::string e = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error("libpq: " + e);
        }
        return r;
    }

    PGconn* pg_ = nullptr;
};

// "yyyy-MM-dd hh:mm:ss" from a text that starts with a date (and maybe a
// time after a blank or a "T"); any other text as it is.
std::string normalised(std::string s) {
    const auto digit = [&s](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    // Only digits at 0 and 3 and dashes at 4 and 7 are checked. A text that fails passes through
    // unchanged.
    if (!(digit(0) && digit(3) && s.size() >= 10 && s[4] == '-' && s[7] == '-')) return s;
    std::string date = s.substr(0, 10);
    // A 'T' or blank separator with seconds gives "date hh:mm:ss", and fractions or a zone after
    // the 19th character are dropped.
    if (s.size() >= 19 && (s[10] == ' ' || s[10] == 'T') && s[13] == ':') return date + ' ' + s.substr(11, 8);
    // A bare 10-character date gains " 00:00:00"; any other length is returned whole.
    return s.size() == 10 ? date + " 00:00:00" : s;
}

} // namespace

std::unique_ptr<EngineAnchor> EngineAnchor::open(db::Connection& conn, const QString& server) {
    // SQLite takes the connection's database name as its file path; any other dialect is treated
    // as PostgreSQL on that database.
    if (conn.dialect().isSQLite()) return std::make_unique<SqliteAnchor>(conn.databaseName());
    return std::make_unique<PostgresAnchor>(server, conn.databaseName());
}

std::string asEngineText(const QVariant& v) {
    if (v.isNull()) return {};
    // Drops milliseconds and uses the engines' blank separator, the form normalised also produces.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString();
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    // Bools become "1"/"0", the integers SQLite stores for them.
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? "1" : "0";
    return v.toString().toStdString();
}

std::string compareRows(const EngineRows& engine, const EngineRows& ours) {
    // Checks row counts first, then each row's width, then each cell after normalising both sides.
    // It reports the first difference with 1-based positions and the raw texts.
    if (engine.size() != ours.size())
        return "the engine gives " + std::to_string(engine.size()) + " rows, ours " + std::to_string(ours.size());
    for (size_t r = 0; r < engine.size(); ++r) {
        if (engine[r].size() != ours[r].size()) return "row " + std::to_string(r + 1) + " has other columns";
        for (size_t c = 0; c < engine[r].size(); ++c)
            if (normalised(engine[r][c]) != normalised(ours[r][c]))
                return "row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) + ": the engine gives '" +
                       engine[r][c] + "', ours '" + ours[r][c] + "'";
    }
    return {};
}

} // namespace mirl::bench
