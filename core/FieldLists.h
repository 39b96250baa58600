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

#include <QString>

namespace mirl::core {

class Session;

// Failures (a missing table, a lost connection, a field name that breaks the
// naming rule) are thrown to the caller as MirlError.
QString GetFolderFieldList(Session& s);
QString GetFolderFieldListAliased(Session& s);
QString GetDocFieldList(Session& s);
QString GetDocFieldListAliased(Session& s);

// The display name of a field type number ("Text", "Integer", "Date/Time",
// ...); "Unknown" for a number with no name.
QString GetFieldTypeName(int typeNumber);

// True when tblMain has fewer than two columns, that is no folder field is
// defined yet. A failure is shown ("ColEmpty: ") and gives False.
bool ColEmpty(Session& s);

// The database a connection string names ("Initial Catalog" or "Database"),
// in the letter case of the string; the empty text when it names none.
// Never fails.
QString GetDBName(const QString& connectionString);

// Close the shared recordsets when they are open.
void CloseRS(Session& s);
void CloseRS2(Session& s);

} // namespace mirl::core
