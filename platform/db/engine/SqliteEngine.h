#pragma once
// The embedded kind: an SQLite file. Rows are read through SQLite's own API
// (SqliteRows.cpp), statements are kept prepared, and reads that belong
// together share one read transaction (Connection::ReadTogether), begun and
// ended as the connection's transactions are.

#include "platform/db/engine/Engine.h"

#include <QObject>
#include <QPair>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace mirl::db {

class SqliteEngine final : public Engine {
public:
    // The engine open on `file`, made empty when `create`; throws why the
    // file cannot be opened.
    static std::shared_ptr<Engine> open(const ConnectionState& state, const QString& file, bool create);

    explicit SqliteEngine(const ConnectionState& state);
    ~SqliteEngine() override;

    int exec(const QString& sql, const QVariantList& values) override;
    Recordset query(const QString& sql, const QVariantList& values) override;
    int forEachRow(const QString& sql, const QVariantList& values,
                   const std::function<bool(const QVariantList& row)>& take) override;

    void endReads() override;

    QStringList tables() override;
    bool hasTable(const QString& table) override;
    QList<ColumnInfo> columns(const QString& table) override;

protected:
    void startTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;
    long errorNumber(const QSqlError& e, QString& text) const override;
    bool waitedOut(const QSqlError& e, const QString& text) const override;
    void startHold(const QStringList& tables, LockKind kind, bool wait) override;
    void beforeStatement() override;
    void release() override;

private:
    void openFile(const QString& file);
    // The file's check (a database, not some other file) and its settings,
    // made by the first statement that can have the file's lock.
    void setUp();
    // SQLite's busy handler: waits for another's lock in growing steps, up
    // to lockWaitMs() by lockWaitClockMs() from the wait's first turn.
    static int waitForLock(void* engine, int turn);

    // A query; `take` gets each row. Returns the result's fields (name and
    // declared type). With `cells`, every row's values go there one after
    // the other instead.
    QList<FieldInfo> rows(const QString& sql, const QVariantList& values, QList<bool>& storedDates,
                          const std::function<bool(QVariantList&)>& take, QList<QVariant>* cells = nullptr);
    sqlite3_stmt* prepared(const QString& sql);
    void joinSharedReads(sqlite3_stmt* st);
    void bindValues(sqlite3_stmt* st, const QString& sql, const QVariantList& values);
    // The result's columns, typed by their declared types; `storedDates`
    // marks the dates, which the file stores as text.
    static QList<FieldInfo> resultFields(sqlite3_stmt* st, QList<bool>& storedDates);
    MirlError stepError(int code, const QString& sql) const;

    // A prepared statement for `sql`, kept for the next caller by giveBack.
    sqlite3_stmt* takeStatement(const QString& sql, int& rc);
    void giveBack(const QString& sql, sqlite3_stmt* st);
    void finalizeStatements();
    // A kept statement of no values and no rows (BEGIN, COMMIT); every
    // transaction of the file, the shared reads' too, goes through here.
    int stepOnce(const QString& sql);
    void stepOrThrow(const QString& sql);
    void startReads();

    qint64 schemaVersion();
    // Type number and declared size from a declared type ("VARCHAR(50) COLLATE NOCASE").
    static QPair<int, int> typeOf(const QString& declared);

    sqlite3* handle_ = nullptr;
    qint64 waitingSince_ = 0; // when the wait for a lock under way began
    bool noWait_ = false;     // a lock held elsewhere fails the statement at once
    bool setUp_ = false;
    // Statements kept prepared, by their text, while not in use: a folder's
    // lists are read again and again, and parsing a statement costs about
    // as much as reading a short result. The least recently given back
    // goes first when the list is full.
    struct IdleStatement {
        sqlite3_stmt* st = nullptr;
        quint64 lastUse = 0;
    };
    QHash<QString, IdleStatement> idleStatements_;
    quint64 statementUses_ = 0;
    // Whether the shared reads' transaction is open, and the event loop's
    // turn that ends it.
    bool readTransaction_ = false;
    bool releasePosted_ = false;
    QObject releaseContext_;
    // The schema version the cached columns were read at.
    qint64 columnsVersion_ = -1;
};

} // namespace mirl::db
