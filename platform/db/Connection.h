#pragma once
// One connection to the main database (or another database of the suite).
//
// Kinds: "ACCESS" is the embedded single-file kind, an SQLite file
// ("Provider=SQLite;Data Source=<file>"); "SQL" is a database server reached
// through ODBC (any other connection string), PostgreSQL being the one we
// support. Every value from outside is bound ("?" placeholders), never
// pasted into the text. Every failure throws mirl::MirlError with a number
// from DbErrors.h and the engine's message.

#include "platform/db/Recordset.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace mirl::db {

class SqlDialect;

// What a command's lock lets it do (Connection::hold): read the tables;
// write rows of them, as other writers do; or write them as their only
// writer (every other writer waits, as under lockTable).
enum class LockKind { Reads, Writes, SoleWriter };

struct ColumnInfo {
    QString name;         // as stored in the catalog
    QString declaredType; // the engine's own type text ("VARCHAR(50)", "citext", "integer")
    int type = 0;         // type number, see FieldTypes.h
    int size = 0;         // declared text size (0 when none), else the value's byte size
    bool notNull = false;
    bool autoNumber = false;
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens on a connection string. An embedded file must exist (see
    // createEmbedded in Schema.h for new files); use openEmbedded(file, true)
    // to create an empty one.
    void open(const QString& connectionString);
    void openEmbedded(const QString& file, bool create = false);
    void close();
    bool isOpen() const;

    QString kind() const;              // "ACCESS" or "SQL"; "" when closed
    // Whether `kind` (a stored kind, case ignored) is one of the two.
    static bool isKindName(const QString& kind);
    const SqlDialect& dialect() const; // throws when closed
    const QString& connectionString() const;
    // The SQLite file, or the PostgreSQL database name ("" when closed).
    QString databaseName() const;

    // Runs a statement; returns the number of rows it changed (-1 when the engine does not say).
    int exec(const QString& sql, const QVariantList& values = {});
    // Runs one statement once per row of values, prepared once (bulk inserts);
    // returns the rows changed in all. Run it inside a transaction for speed.
    int execMany(const QString& sql, const QList<QVariantList>& rows);
    // Runs a query and reads all its rows.
    Recordset query(const QString& sql, const QVariantList& values = {});
    // Runs a query and hands its rows to `take` one at a time, as the engine
    // delivers them, without keeping them; stops when `take` returns false.
    // Returns the rows handed over. For lists too long to hold at once.
    int forEachRow(const QString& sql, const QVariantList& values,
                   const std::function<bool(const QVariantList& row)>& take);
    // First column of the first row; a null QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& values = {});
    // Runs an INSERT with " RETURNING <idColumn>" appended and returns the new number.
    qint64 insertReturningId(const QString& insertSql, const QVariantList& values, const QString& idColumn);

    // Transactions; nested begins work on savepoints. Prefer db::Transaction.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const;
    int transactionDepth() const;

    // A command's lock, taken before its work begins so that none of its
    // statements waits for another station (CommandLock.h runs commands
    // so): `tables` are the tables the command writes or reads, as `kind`
    // says. The embedded kind takes the whole file: a writer the file's
    // write lock, a reader its read lock. The server kind locks the tables
    // in the mode the command's own statements take (a writer of rows waits
    // for a lock of the whole table, a change of its columns included; a
    // sole writer for every other writer too; a reader only for a change of
    // its columns); rows another transaction holds are still waited for by
    // the statement that meets them, up to the bound. The lock is held
    // in a transaction of its own that the command's first transaction
    // takes over as its outermost level, so that transaction's commit or
    // rollback ends it (a reader's ends as a transaction begins); letGo()
    // ends one not taken over, keeping what was done in it, as it would
    // have been kept without it. Statements run under it behave as without
    // it: on the server one that fails undoes itself alone.
    // Without `wait`, false with nothing held when another holds it; with
    // `wait`, it waits up to lockWaitMs() and then throws the busy sentence
    // of the first table. Other failures throw (a file that is no
    // database). Taken inside a transaction, or twice, it throws.
    bool hold(const QStringList& tables, LockKind kind, bool wait);
    void letGo();
    bool holding() const;

    // Reads that belong together on the embedded kind (a folder, its lists
    // and its documents) share one read transaction while one of these
    // lives: SQLite otherwise takes and drops its file lock for every
    // statement. A write, a transaction begun, the last one's end or the
    // event loop coming round (a dialog waiting for the user) ends it, so
    // no other station waits on it and writes go as without it. Nothing
    // changes on the server kind.
    class ReadTogether {
    public:
        explicit ReadTogether(Connection& conn);
        ~ReadTogether();
        ReadTogether(const ReadTogether&) = delete;
        ReadTogether& operator=(const ReadTogether&) = delete;

    private:
        Connection& conn_;
    };

    // Catalog. Names compare without case.
    QStringList tables();
    bool hasTable(const QString& table);
    QList<ColumnInfo> columns(const QString& table); // in column order; empty for a missing table
    bool hasColumn(const QString& table, const QString& column);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mirl::db
