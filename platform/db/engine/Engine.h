#pragma once
// What a connection asks of the engine it opened on: the embedded file
// (SqliteEngine) or a database server through ODBC (OdbcEngine). Each
// engine reads rows, runs statements and reads its catalog in its own way,
// and owns the connection's transactions; the connection keeps the callers'
// side (the scopes of shared reads, the closed state). Only the database
// layer includes this folder.

#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <type_traits>

class QSqlError;
class QSqlQuery;
class QThread;

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace mirl::db {

// What the connection holds for its callers, which its engine's reads look at.
struct ConnectionState {
    QString name;            // of the Qt SQL connection
    QThread* home = nullptr; // the thread the connection was made in
    int readers = 0;         // ReadTogether scopes alive
};

class Engine {
public:
    Engine(const ConnectionState& state, const SqlDialect& dialect) : state_(state), dialect_(dialect) {}
    virtual ~Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Which engine this is: everything that differs by kind follows from it.
    const SqlDialect& dialect() const { return dialect_; }
    const QString& databaseName() const { return dbName_; }

    // Statements and rows, as Connection's of the same names.
    virtual int exec(const QString& sql, const QVariantList& values) = 0;
    int execMany(const QString& sql, const QList<QVariantList>& rows);
    virtual Recordset query(const QString& sql, const QVariantList& values) = 0;
    virtual int forEachRow(const QString& sql, const QVariantList& values,
                           const std::function<bool(const QVariantList& row)>& take) = 0;

    // Transactions, as Connection's of the same names: the outermost level
    // is the engine's own transaction, each level inside it a savepoint.
    void begin();
    void commit();
    void rollback();
    int depth() const { return depth_; }
    // Ends the shared reads of ReadTogether, where the engine has them.
    virtual void endReads() {}

    // A command's lock, taken before its work (Connection::hold): the
    // engine's own transaction, begun for it and left open. The work's
    // first transaction of writes takes it over as its outermost level, so
    // its commit or rollback ends it; a hold of reads ends before any
    // transaction begins. False, with nothing held, when another holds the
    // lock and `wait` is false; with `wait`, throws the busy sentence of
    // `tables`' first once the bound has passed.
    enum class Hold { None, Reads, Writes };
    bool hold(const QStringList& tables, LockKind kind, bool wait);
    // Ends a hold not taken over: what was done in it stays, as it would
    // have without it. A failure is logged (what was done in it is lost).
    void letGo();
    Hold held() const { return hold_; }
    // Runs one statement of a caller. Inside a hold not taken over, on a
    // server where a failure ends the whole transaction, it runs on a
    // savepoint of its own, so that a statement failing there undoes
    // itself alone, as it would without the hold.
    template <class Run> auto statement(const Run& run) -> decltype(run());

    // Catalog. Names compare without case.
    virtual QStringList tables() = 0;
    virtual bool hasTable(const QString& table) = 0;
    virtual QList<ColumnInfo> columns(const QString& table) = 0;
    // Sizes of result columns come from here: the columns last read, else
    // the catalog's.
    QList<ColumnInfo> cachedColumns(const QString& table);
    void forgetColumns() {
        columnCache_.clear();
        knownTables_.clear();
    }

    // Rolls back a transaction the callers left open, and closes.
    void close();

    MirlError error(const QSqlError& e, const QString& sql = QString()) const;
    // An error of this engine's own (its source "SQLite" or "ODBC").
    MirlError failure(long number, const QString& text) const;

protected:
    // The Qt SQL connection this engine runs on: only the engines reach it.
    QSqlDatabase db() const { return QSqlDatabase::database(state_.name, false); }
    // A statement of no values and no rows (savepoints, settings).
    void rawExec(const QString& sql);

    // The outermost transaction's start, commit and rollback on this
    // engine; each throws what failed.
    virtual void startTransaction() = 0;
    virtual void commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;
    // On the server a failed statement aborts the whole transaction: the
    // engine that says so refuses to commit a level after one failed in it.
    virtual bool failureAbortsTransaction() const { return false; }

    // The number callers branch on, for an error of this engine; may tidy
    // the engine's wording of `text`.
    virtual long errorNumber(const QSqlError& e, QString& text) const = 0;
    // Whether the error is a wait for another's lock that ran out its bound.
    virtual bool waitedOut(const QSqlError& e, const QString& text) const = 0;
    // Before a statement outside a transaction and before a transaction
    // begins: the engine keeps its bound of lock waits (lockWaitMs) there.
    virtual void beforeStatement() {}
    // Begins the engine's transaction holding the lock a command asks for
    // (see hold); throws what failed, the busy sentence for a lock another
    // holds.
    virtual void startHold(const QStringList& tables, LockKind kind, bool wait) = 0;
    // Lets go of what the engine holds on the database before it closes.
    virtual void release() {}

    QSqlQuery run(const QString& sql, const QVariantList& values);
    QVariant bindable(const QVariant& v) const;
    // The cached columns go when this connection changes the schema.
    void forgetColumnsAfter(const QString& sql);
    // Forgets a database that did not open.
    void forget(QSqlDatabase& db) const;

    static int typeOfValue(const QVariant& v);
    static int byteSizeOf(int type);
    // Columns of expressions have no declared type: take it from the
    // values. `at(row, field)` reads a value of the result's `rowCount` rows.
    template <class At>
    static void fillExpressionTypes(QList<FieldInfo>& fields, qsizetype rowCount, const At& at);
    static void fillExpressionTypes(QList<FieldInfo>& fields, const QList<QVariantList>& rows);

    const ConnectionState& state_;
    const SqlDialect& dialect_;
    QString dbName_;
    int depth_ = 0; // transaction levels open
    Hold hold_ = Hold::None;
    // The innermost level open when a statement failed inside a
    // transaction, 0 when none did (see failureAbortsTransaction).
    mutable int failedLevel_ = 0;
    QHash<QString, QList<ColumnInfo>> columnCache_; // by lower-case table name
    // Tables found, by lower-case name: the schema only gains tables while
    // the suite runs, so a table found stays found for the session (the
    // statement on a table dropped meanwhile says so itself).
    QSet<QString> knownTables_;
    bool closed_ = false;
};

template <class Run> auto Engine::statement(const Run& run) -> decltype(run()) {
    if (hold_ == Hold::None || depth_ > 0 || !failureAbortsTransaction()) return run();
    // The hold may have been taken over or ended meanwhile (a row handler
    // that began a transaction): its savepoint went with it.
    const auto stillHeld = [this] { return hold_ != Hold::None && depth_ == 0; };
    rawExec(QStringLiteral("SAVEPOINT mirl_held"));
    try {
        if constexpr (std::is_void_v<decltype(run())>) {
            run();
            if (stillHeld()) rawExec(QStringLiteral("RELEASE SAVEPOINT mirl_held"));
        } else {
            auto result = run();
            if (stillHeld()) rawExec(QStringLiteral("RELEASE SAVEPOINT mirl_held"));
            return result;
        }
    } catch (...) {
        if (stillHeld()) {
            try {
                rawExec(QStringLiteral("ROLLBACK TO SAVEPOINT mirl_held"));
                rawExec(QStringLiteral("RELEASE SAVEPOINT mirl_held"));
            } catch (const MirlError& e) {
                qCWarning(lcDb) << "a failed statement under a held lock was not undone:" << e.description();
            }
        }
        throw;
    }
}

template <class At>
void Engine::fillExpressionTypes(QList<FieldInfo>& fields, qsizetype rowCount, const At& at) {
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].type != type::Empty) continue;
        fields[i].type = type::VarWChar;
        for (qsizetype r = 0; r < rowCount; ++r) {
            const QVariant& v = at(r, i);
            if (!v.isNull()) {
                fields[i].type = typeOfValue(v);
                break;
            }
        }
        fields[i].definedSize = byteSizeOf(fields[i].type);
    }
}

} // namespace mirl::db
