#pragma once
// The texts the output commands send, without a window: what a message
// body holds of a folder or a document, the names a document or a folder
// goes by outside the program, and the rows the hand-offs name. Which files
// go is the output set's (OutputSet.h).

#include <QString>

namespace mirl::core {
struct CurrentDocRows;
}

namespace mirl::db {
class Recordset;
}

namespace mirl::workspace {

class DocumentGridModel;

// The recordset is open and on a row.
bool hasCurrentRow(const db::Recordset& rs);

// "<field>: <value>" for every folder field of the current row, one a line
// (CR), dates as the windows show them; "" without a current row.
QString folderValues(const db::Recordset& folder);
// "<heading>: <value>" CR for the document fields of the list's current row
// as the grid shows them: every field, or with 15 columns or more MainID and
// the first 13 fields; "" without a current row.
QString documentValues(const DocumentGridModel& docs);

// The name a document goes by outside the program (an attachment, a print
// job): the first of its fields holding a value, as the grid shows it; ""
// when none does.
QString documentTitle(const DocumentGridModel& docs, int row);
// The name a folder goes by: the first of its fields holding a value, dates
// as the windows show them; "" without a current row or a value.
QString folderTitle(const db::Recordset& folder);
// `title` fit to name a file here and on the systems a mail goes to: no
// folder separators, control characters or characters they refuse, no dots
// or blanks at either end, at most 100 characters; `fallback` when nothing
// is left.
QString safeFileName(const QString& title, const QString& fallback);
// The name of the list's current document for a job or a file: its title
// made safe, else the base name of `file`.
QString documentName(const DocumentGridModel& docs, const QString& file);

// The folder, document and file row shown, as the hand-offs take them: a
// folder without a current row names none, a list without one no document.
core::CurrentDocRows currentDocRows(const db::Recordset& folder, const DocumentGridModel& docs,
                                    const db::Recordset& paths);

} // namespace mirl::workspace
