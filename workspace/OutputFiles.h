#pragma once
// What the output commands send, without a window: the file a document's
// first file row names, the copies of a folder's files for one e-mail, and
// the texts a message body holds of a folder or a document.

#include "core/store/DocumentFiles.h"

#include <QList>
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

// The file of document `docID`'s first file row, opened through its tree
// (the live file, else its archived copy); not ok, with the refusal saying
// why, when it is missing or refused; not ok without a refusal when the row
// names no file.
core::DocumentFile documentFile(core::Link& link, const core::FileTrees& trees, qint32 docID);

// The files of folder `mainID`'s documents that have one, each opened once,
// and a line for each document left out (missing or refused), naming it and
// saying why.
struct OpenedFolderFiles {
    QList<core::DocumentFile> files;
    QStringList leftOut;
};
OpenedFolderFiles openFolderFiles(core::Link& link, qint32 mainID);

// Copies each of `files` (from its descriptor) into `staging` as
// "File-1.<ext>", "File-2.<ext>", ... (two documents' files never collide).
// Returns the copies. Throws MirlError 75 (`source`) when a copy fails.
QStringList copyFolderFiles(const QList<core::DocumentFile>& files, const QString& staging, const QString& source);

// The box line for document `docID` left out of an output.
QString leftOutLine(qint32 docID, const core::DocumentFile& file);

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
