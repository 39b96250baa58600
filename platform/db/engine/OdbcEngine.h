#pragma once
// The server kind: PostgreSQL through ODBC. Queries go straight through
// ODBC with their values bound where the values allow (one round trip
// instead of a prepared statement's three), their rows fetched a block at a
// time (OdbcFetch.cpp); the rest goes through the Qt driver.

#include "platform/db/engine/Engine.h"

#include <QStringList>

#include <memory>

namespace mirl::db {

class OdbcEngine final : public Engine {
public:
    // The engine open on a connection string; throws why the server or the
    // driver refused it.
    static std::shared_ptr<Engine> open(const ConnectionState& state, const QString& connectionString);

    explicit OdbcEngine(const ConnectionState& state);

    int exec(const QString& sql, const QVariantList& values) override;
    Recordset query(const QString& sql, const QVariantList& values) override;
    int forEachRow(const QString& sql, const QVariantList& values,
                   const std::function<bool(const QVariantList& row)>& take) override;

    QStringList tables() override;
    bool hasTable(const QString& table) override;
    QList<ColumnInfo> columns(const QString& table) override;

protected:
    void startTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;
    bool failureAbortsTransaction() const override { return true; }
    long errorNumber(const QSqlError& e, QString& text) const override;
    bool waitedOut(const QSqlError& e, const QString& text) const override;
    // The session's lock_timeout follows lockWaitMs().
    void beforeStatement() override;
    void startHold(const QStringList& tables, LockKind kind, bool wait) override;

private:
    // An ODBC handle (SQLHANDLE).
    using Handle = void*;

    void openServer(const QString& connectionString);
    int lockTimeoutMs_ = 0; // the session's lock_timeout, 0 before it is set
    // The driver's connection handle; null when it hands out none.
    Handle connectionHandle() const;

    // Executes `sql` straight through ODBC on a statement made into `st`
    // (the caller frees it); false, with nothing sent, for a value of a type
    // bound only by the driver.
    bool executeDirect(const QString& sql, const QVariantList& values, Handle& st);
    // A query executed straight through ODBC; false, with nothing sent,
    // for a value of a type bound only by the driver. `tables`, when given,
    // gets each text column's table, where the driver names one (asking
    // costs the driver a catalog query per table).
    bool directQuery(const QString& sql, const QVariantList& values, QList<FieldInfo>& fields,
                     QStringList* tables, QList<QVariantList>& rows, QList<bool>& dates);
    // A query through the driver's prepared statement.
    Recordset driverQuery(const QString& sql, const QVariantList& values);
    // Result column `column` (from 1) as the driver describes it, with its
    // ODBC type; `table`, when given, gets its table where the driver names one.
    FieldInfo describeColumn(Handle st, int column, const QString& sql, QString* table, int& sqlType) const;
    // The rows of the driver's own statement, read as its reader would;
    // false, with nothing read, for a result it must read itself.
    bool driverRows(QSqlQuery& q, const QString& sql, QList<QVariantList>& rows, QList<bool>& dates);
    // The rows of an executed statement, a block at a time, each value as a
    // QMetaType of `kinds`.
    void fetchRows(Handle stmt, const QList<int>& kinds, const QString& sql, QList<QVariantList>& rows,
                   QList<bool>& dates);
    // The same, each row handed to `take` as it is read until it returns
    // false; dates stay text.
    void fetchRows(Handle stmt, const QList<int>& kinds, const QString& sql,
                   const std::function<bool(QVariantList& row)>& take);
    MirlError odbcError(int handleType, Handle handle, const QString& sql) const;
    // The rows of a catalog query, in one round trip where its values allow.
    QList<QVariantList> serverRows(const QString& sql, const QVariantList& values);
    // The sizes that the table's checks give its text columns of no size.
    void takeCheckedSizes(const QString& table, QList<ColumnInfo>& columns);
    // The QMetaType a result column of ODBC type `sqlType` is read as,
    // typed as the driver's own reader types it; with `everyType` false,
    // UnknownType for the types only the driver's reader reads.
    static int readKind(int sqlType, bool everyType);
};

} // namespace mirl::db
