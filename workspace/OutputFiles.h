#pragma once
// What the output commands send, without a window: the file a document's
// first file row names, the copies of a folder's files for one e-mail, and
// the texts a message body holds of a folder or a document.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mirl::core {
struct FileTrees;
class Link;
} // namespace mirl::core

namespace mirl::db {
class Recordset;
}

namespace mirl::workspace {

class DocumentGridModel;

// The file of document `docID`'s first file row: the live file, else its
// archived copy; "" when the row has no path. `missing` says the file is in
// neither place (the live path is returned then).
QString documentFile(core::Link& link, const core::FileTrees& trees, qint32 docID, bool* missing);

// Copies the file of every document of folder `mainID` that has one into
// `staging` as "File-1.<ext>", "File-2.<ext>", ... (two documents' files
// never collide); files that are gone are passed over. Returns the copies.
// Throws MirlError 75 (`source`) when a copy fails.
QStringList copyFolderFiles(core::Link& link, qint32 mainID, const QString& staging, const QString& source);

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

} // namespace mirl::workspace
