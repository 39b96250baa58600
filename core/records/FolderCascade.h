#pragma once
// Deleting a folder with everything that belongs to it. The database
// declares no foreign keys, so the cascade removes the rows of every table
// itself: rows first in one transaction, then, after the commit, the files.
// A failure before the commit deletes nothing; a file left behind after it
// is a harmless leftover, never a row without its file. Both deletions run
// their own transaction and refuse one the caller holds.

#include "platform/db/CommandLock.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace mirl::db {
class Connection;
}

namespace mirl::ui {
struct Box;
}

namespace mirl::core {

class Outcome;
class Session;
using Box = ui::Box;

// Deletes folder `mainID`: in one transaction its tblMain row, documents and
// every file row of them, expiry, owner and retention rows, version rows,
// and every capture batch of the folder with its batch documents; after the
// commit the files those rows name (store copies, archived copies below a
// recorded archive root, batch files inside their batch folder), then the
// folder's store and archive directories and the batch folders when they are
// left empty. Nothing is ever deleted a folder at a time. Where this account
// could not delete the files (FileLock::requireRemovable) it refuses before
// any row goes. The store and archived files are recorded before the commit
// (RemovedFiles), so what a program ended after the commit leaves, the
// sweep after a log-in removes. Each batch folder is held as it was walked
// from its judgement to its removal. A batch whose folder the site's trees
// refuse, or that this account may not change, keeps its files (its rows go
// all the same: no row can stop a folder's deletion); the lines returned say
// which and why, in the log's words, after a line for each store or
// archived file that stays (removeFilesOfRows). Throws MirlError.
QStringList deleteFolder(db::Connection& conn, const QString& storeRoot, qint32 mainID);

// The one box that tells the user which files a deletion (or, with its own
// heading, a move) left, and why.
Box keptFilesBox(const QStringList& kept, const QString& heading = QStringLiteral(
                                              "Deleted, but these files were left where they are:"));

// The same on the session's connection and store when the session may
// delete the folder (mayDelete, Deletion::Folder; its refusal otherwise,
// nothing deleted), followed by the history row "Desktop Client - Delete
// Folder" under the log switches: done, with the box of the files it left
// (keptFilesBox) and the row's failure to show if it failed (the deletion
// itself throws). With `kept`, those files are added there instead, for a
// caller that deletes several folders and tells them once. Callers keep
// their own questions and messages.
Outcome deleteFolder(Session& s, qint32 mainID, QStringList* kept = nullptr);

// The same for the retention purge, which administrators alone may run
// (Deletion::Purge).
Outcome purgeFolder(Session& s, qint32 mainID, QStringList* kept = nullptr);

// The lock a user's deletion of folders takes before its first statement
// (db::runLocked), the window under `owner` showing the wait: the folders,
// their documents and the documents' file rows.
db::CommandLock folderRemovalLock(QObject* owner);

// Inside the caller's transaction, before rows are added to folder
// `mainID`: throws MirlError (db::err::RowDeleted) when the folder is gone;
// on the server kind it also holds the folder against a deletion until the
// transaction ends (the file kind writes one transaction at a time).
void holdFolder(db::Connection& conn, qint32 mainID);

// Deletes every capture batch of folder `mainID`: rows in one transaction,
// then the batch documents' files and the batches' folders left empty (as
// deleteFolder does); returns the batches that kept their files, as
// deleteFolder does. Throws MirlError.
QStringList deleteFolderBatches(db::Connection& conn, const QString& storeRoot, qint32 mainID);

} // namespace mirl::core
