#pragma once
// The portable database of viewer media and of the removable disc: its
// tables and columns made from the live database's, rows copied in the
// form the SQLite file stores, and the disc database checked against the
// workspace.

#include "core/Outcome.h"
#include "platform/base/HeldFolder.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace mirl::core {
class Link;
}
namespace mirl::db {
class Connection;
class Recordset;
}

namespace mirl::archive {

// The 22 tables a portable database has, in creation order, and the three
// whose rows it takes along (groups, rights, users).
const QStringList& mediaTables();
const QStringList& mediaRowTables();

// Builds the portable database at `DatabasePath` from the structure of the
// session's database, and beside it the data-source store DSN.db whose one
// entry names `RootFolder` (the medium's final root, which may differ from
// where the file is written). A file already at DatabasePath is replaced
// after the "Path" question (No: cancelled). Tables whose structure cannot
// be copied are left out after "CopySQLtbl: ..." and the build goes on;
// other failures end in "CreateDB: ...". The folder that holds DatabasePath
// must exist.
core::Outcome CreateDB(core::Link& link, const QString& DatabasePath, const QString& RootFolder);

// The portable database's kind of column for a source column's type (both
// by their classic numbers); 0, after the message "Datatype not found in
// ConvertADOToDAODataType", for a type it has none for: the table is then
// left out of the portable database.
core::Result<int> ConvertADOToDAODataType(int adoType);

// Opens `conn` on the portable database file (closed first when open).
void OpenConnection(db::Connection& conn, const QString& path);

// Whether the disc database fits the workspace's rows: tblMain's columns
// equal `folderColumns` (count and names without case); tblDocuments'
// names equal `docColumns` when the counts agree (another count passes).
bool CompareDB(const QString& discDatabase, const QStringList& folderColumns, const QStringList& docColumns);

// Removes the SQLite file `file` with its journal, WAL and shared-memory
// files (those that are there). Throws MirlError.
void removeDatabaseFile(const FileAt& file);

// CreateDB once no file is in the way.
core::Outcome writeDatabase(core::Link& link, const QString& DatabasePath, const QString& RootFolder);

// A column name quoted for the portable database; MirlError for a name
// that is not one.
QString quoted(const QString& name);
// "INSERT INTO <table> (<names>) VALUES (?, ...)"; a row of nothing but its
// counter takes the defaults.
QString insertSql(const QString& table, const QStringList& names);
// A value as the SQLite file stores it.
QVariant portable(const QVariant& v);
// Appends row `row` of `rs` to `table`, column by column by name (those the
// target has), leaving out `idColumn` and taking `overrides` (name -> value)
// instead of the source's values. Returns the new row's `idColumn` number, or
// 0 when none is asked for.
qint64 insertCopy(db::Connection& target, const QString& table, const db::Recordset& rs, int row,
                  const QString& idColumn, const QList<QPair<QString, QVariant>>& overrides = {});

} // namespace mirl::archive
