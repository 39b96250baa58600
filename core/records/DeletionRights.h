#pragma once
// Who may delete what. Every deletion of the session's core calls asks here
// first and refuses in the words below, so a caller that forgot to ask
// deletes nothing; a window asks too, before its question, only to keep its
// boxes in their order.

#include "core/Outcome.h"

#include <QString>
#include <QtGlobal>

namespace mirl::core {

class Session;
struct Rights;

// What is deleted, by which door.
enum class Deletion {
    Folder,   // a folder with everything in it (Delete Folder, the tree's Delete Folder)
    Document, // a document: every version (Delete Doc) or the one the tree lists
    Version,  // the current version of a document (Delete Current Version)
    Pages,    // pages of the document shown, or its whole file (Delete Page)
    Purge,    // a folder whose retention ran out (the Retention window)
};

// The subject of the refusal box for a user without the right ("Delete
// Folder", "Delete Document", "Delete Current Version", "Delete Page",
// "Retention").
QString deletionSubject(Deletion kind);

// The rights part of the rule, for a window that greys or ignores a command
// (no folder asked): the full edition, and the administrator flag or, but
// for a purge, the delete flag.
bool deletionRight(const Rights& rights, Deletion kind);

// Whether the session may make deletion `kind` in folder `mainID`:
//   - never in the viewer edition;
//   - Purge: administrators only;
//   - Pages: administrators and holders of the delete flag;
//   - Folder, Document, Version: administrators, and holders of the delete
//     flag whose group owns the folder (ChkOwner).
// Done when it may. Otherwise stopped: AccessDenied(deletionSubject) without
// the right, ADenied naming the folder's owner when the group does not own
// it (after the "ChkOwner: " box when the check failed, which denies).
Outcome mayDelete(Session& s, Deletion kind, qint32 mainID);

// mayDelete for document `docID`, in the folder its row names (`mainID`
// when the row is gone).
Outcome mayDeleteDocument(Session& s, Deletion kind, qint32 docID, qint32 mainID);

} // namespace mirl::core
