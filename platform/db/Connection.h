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
