#pragma once
// Deleting folders, capture batches and document versions. The database
// declares no foreign keys, so each deletion removes the rows of every table
// that belongs to it, in one transaction, and only after the commit the
// files: a failure rolls the rows back and leaves every file in place.
//
// A file path read from a row is deleted only when it lies inside the image
// store root (document files) or its batch's folder (batch files); a row
// naming anything else loses its row but never touches that file.

#include <QtGlobal>

namespace mirl::core {

class Link;
class Outcome;
class Session;
class WorkspaceView;
template <class T> struct Result;

// Asks "Delete the current folder? Are you sure?" and on Yes deletes the
// current folder (CurrentMainID): its tblMain row, documents, file rows,
// version rows, expiry, owner and retention rows and every capture batch of
// it, then the document files, the folder's image directory and the batch
// files (one box names the batches that kept theirs, and why); writes
// "Desktop Client - Delete Folder" under LogEnabled and LogDel,
// and empties the workspace's folder record when `view` is given. A failure
// ends in the "DelFldr: " box.
Outcome DelFldr(Session& s, WorkspaceView* view);

// Deletes every capture batch of the current folder (CurrentMainID), when
// the session may delete the folder (mayDelete; its refusal otherwise): its
// tblBatchDoc and tblBatch rows, then the batch documents' files; one box
// names the batches that kept their files, and why. A failure ends in the
// "DelBatches: " box.
Outcome DelBatches(Session& s);

// The version chain (VerDocID) of a document, or 0 when it has no version
// row. A failure ends in the "GetVerDocID: " box and gives 0.
Result<qint32> GetVerDocID(Link& link, qint32 docID);

// Removes a document's file rows and version row and makes the highest
// remaining version of its chain the chain's latest version (dated now),
// when the session may delete the version (mayDeleteDocument; its refusal
// and False otherwise). The chain is the document's own; NewVerDocID names
// it when the document has no version row. The document's tblDocuments row
// and file are the caller's. True when done; a failure is rolled back, ends
// in the "DelVer: " box and gives False.
Result<bool> DelVer(Session& s, qint32 docID);

// Deletes every version of the document's chain (rows and files; the document
// itself even without a chain), when the session may delete the document
// (mayDeleteDocument; its refusal otherwise, nothing deleted), and brings the
// workspace up to date: with the versions view shown it refreshes the folder
// and resets the Show Versions item; otherwise it drops the row from the
// document grid and shows the page of the grid's new current row. Sets
// NewVerDocID to the chain (whose lookup's failure is the outcome's box);
// other failures are thrown to the caller. The files it had to leave are
// named in one box (keptFilesBox).
Outcome DelAllVersions(Session& s, qint32 docID, WorkspaceView* view);

// DelAllVersions for a document its add has just written and that is still
// as the add left it (version 1 of its own chain, no file: a scan or a
// message that brought no page): whoever added it takes it back, with or
// without the right to delete. Refused, nothing deleted, once it has a file
// or another version. Throws as DelAllVersions.
Outcome withdrawNewDocument(Session& s, qint32 docID, WorkspaceView* view);

} // namespace mirl::core
