#pragma once
// The deletions of documents as one call each: a document with all its
// versions, the current version alone, or the one version the folder tree
// lists, with the history entry each writes. Each deletes only when the
// session may (DeletionRights), and refuses in the words there otherwise;
// the window asks first and brings its list up to date after.

#include "core/Outcome.h"

#include <QtGlobal>

namespace mirl::core {

class Session;
class WorkspaceView;

// Deletes every version of document `docID` (DelAllVersions, which brings
// `view` up to date) and then writes "Desktop Client - Delete Document" for
// folder `mainID`. Sets CurrentDocID to `docID`. Refused without the right
// (Deletion::Document). A failure of the deletion is thrown, and then
// nothing is written to the history.
Outcome deleteDocumentAndLog(Session& s, qint32 docID, qint32 mainID, WorkspaceView* view);

// Deletes version `docID` of folder `mainID` (its rows and files) and makes
// the highest version left of its chain current (CurrentDocID); NewVerDocID
// names the chain. The value is the chain, 0 when the version has none:
// then nothing is deleted. Refused (value 0, the refusal's box) without the
// right (Deletion::Version). The outcome is the box of the files the
// deletion left and the history entry "Desktop Client - Delete Version
// Document", for the window to show once its grid is up to date. A failure
// is thrown.
Result<qint32> deleteVersionAndLog(Session& s, qint32 docID, qint32 mainID);

// Deletes document `docID` of folder `mainID` as the folder tree lists it:
// that version alone, its chain keeping its next version as the latest; a
// document without a chain goes alone. Then the box of the files it left and
// "Desktop Client - Delete Document". Refused without the right
// (Deletion::Document). A failure is thrown.
Outcome deleteListedDocumentAndLog(Session& s, qint32 docID, qint32 mainID);

} // namespace mirl::core
