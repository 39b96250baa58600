#pragma once
// Column lists of the user-defined folder and document fields, and the small
// query helpers the windows share.
//
// A column list names the number columns first, then every defined field in
// definition order, ready to follow "select ". The number columns are system
// columns and stay unquoted; field names are quoted by the dialect. The text
// between entries is fixed, because callers paste the list as it is:
//
//   GetFolderFieldList         MainID, "CLIENT" , "MATTER"
//   GetFolderFieldListAliased  f.MainID, f."CLIENT" , f."MATTER"
//   GetDocFieldList            DocID,MainID, "TITLE" , "DATED"
//   GetDocFieldListAliased     d.DocID,d.MainID,d."TITLE" ,d."DATED"
//
// With no definitions each gives the empty text; callers then select every
// column. The definitions are read afresh at every call.

#include "core/Recordsets.h" // CloseRS, CloseRS2 for the readers of these lists

#include <QString>

namespace mirl::db {
class Connection;
class Recordset;
}

namespace mirl::core {

class Link;
template <class T> struct Result;

// Failures (a missing table, a lost connection, a field name that breaks the
// naming rule) are thrown to the caller as MirlError.
QString GetFolderFieldList(Link& link);
QString GetFolderFieldListAliased(Link& link);
QString GetDocFieldList(Link& link);
QString GetDocFieldListAliased(Link& link);
// The same lists read through another connection (a connector's own).
QString GetFolderFieldList(db::Connection& conn);
QString GetDocFieldList(db::Connection& conn);

// The query of one folder row: MainID and the folder fields (every column
// when none is defined), with the folder number as its one bound value.
QString folderRowQuery(Link& link);
// The same for the folder field list `list` already read (GetFolderFieldList).
QString folderRowQuery(const QString& list);

// The display name of a field type number ("Text", "Integer", "Date/Time",
// ...); "Unknown" for a number with no name.
QString GetFieldTypeName(int typeNumber);

// True when tblMain has fewer than two columns, that is no folder field is
// defined yet. A failure ends in the "ColEmpty: " box and gives False.
Result<bool> ColEmpty(Link& link);

// The database a connection string names ("Initial Catalog" or "Database"),
// in the letter case of the string; the empty text when it names none.
// Never fails.
QString GetDBName(const QString& connectionString);

// The condition that folder `mainIdColumn` ("tblMain.MainID", "f.MainID")
// is archived: some expiry row of the folder or of one of its documents has
// gone to the archive. Windows that hide archived folders put NOT before it.
QString archivedFolderTest(const QString& mainIdColumn);

// A field value as the lists show it: dates in the workstation's short
// form, with the time when it is not midnight; null as "".
QString listValueText(const QVariant& v);

// A folder row as the lists show it: every column after the first (MainID)
// as its name, ":=" and its value, joined by " ^ " ("CLIENT:=Acme ^
// MATTER:=2004-17"); a null value gives the name and ":=" alone, a row with
// no other column the empty text.
QString folderEntryText(const db::Recordset& rs, int row);
// The same for the columns from `firstColumn` on (a document row skips its
// DocID and MainID with 2).
QString fieldsText(const db::Recordset& rs, int row, int firstColumn);

} // namespace mirl::core
