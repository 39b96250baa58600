#pragma once
// Starting a batch: the folders a batch may be filed into, and the start
// itself (the batch row, the batch hand-over values of the session and the
// batch folder on disk) without a window, so the batch window only asks and
// tells.

#include "platform/db/CommandLock.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace mirl::core {
class Session;
class Link;
}

namespace mirl::batch {

// A folder offered for a new batch: its MainID and its text
// "NAME:=value ^ ...".
struct FolderChoice {
    qint32 mainID = 0;
    QString text;
};
// Every folder that is not archived, in MainID order. Throws MirlError.
QList<FolderChoice> foldersForBatches(core::Link& link);

struct BatchEntries {
    qint32 jobID = 0;
    qint32 mainID = 0;
    QString name;
    int priority = 3;
    QString description;
};

enum class StartResult {
    Started,   // row written, session values set, folder made
    NameTaken, // a batch of that name exists in any letter case: nothing written
    JobGone,   // the job vanished: the new row was removed again by its id
};

// Writes the batch row (Scan / In Progress) for the session's user and
// station, sets CurrentBatchID, CurrentBatchName, BatchJobFolder,
// BatchThreshold, BatchDocSep and BatchFolderPath, and makes the batch
// folder. A vanished job empties BatchJobFolder, CurrentBatchName and
// BatchFolderPath and sets BatchThreshold to 0. Throws MirlError for
// failures; a batch folder that cannot be made removes the new row again
// (the name stays free) and throws.
StartResult startBatch(core::Session& s, const BatchEntries& entries);
// The lock the start takes before its first statement (db::runLocked), the
// window under `owner` showing the wait.
db::CommandLock startLock(QObject* owner);

} // namespace mirl::batch
