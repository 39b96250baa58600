#pragma once
// The workspace's two Delete commands as one call each: a document with all
// its versions, or the current version alone, with the history entry each
// writes. The window asks first and brings its grid up to date after.

#include "core/Outcome.h"

#include <QtGlobal>

namespace mirl::core {

class Session;
class WorkspaceView;

// Deletes every version of document `docID` (DelAllVersions, which brings
// `view` up to date) and then writes "Desktop Client - Delete Document" for
// folder `mainID`. Sets CurrentDocID to `docID`. A failure of the deletion
// is thrown, and then nothing is written to the history.
Outcome deleteDocumentAndLog(Session& s, qint32 docID, qint32 mainID, WorkspaceView* view);

// Deletes version `docID` of folder `mainID` (its rows and files) and makes
// the highest version left of its chain current (CurrentDocID); NewVerDocID
// names the chain. The value is the chain, 0 when the version has none:
// then nothing is deleted. The outcome is the history entry "Desktop Client
// - Delete Version Document", for the window to show once its grid is up to
// date. A failure is thrown.
Result<qint32> deleteVersionAndLog(Session& s, qint32 docID, qint32 mainID);

} // namespace mirl::core
