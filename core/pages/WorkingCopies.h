#pragma once
// Annotating on a working copy: the stored page file is copied into a
// private folder and the copy is shown; kept edits replace the stored file
// as a whole (a temporary file beside it, then a rename), discarded ones are
// dropped with the copy.
//
// The stored file a "Yes" saves into (OrigImagePath) stays the document's
// own while copies are made of copies, and is forgotten when another
// document is shown (ClearWorkingCopyState), so a "Yes" never writes into a
// temporary file or into another document's file.

#include "core/Outcome.h"
#include "platform/base/HeldFolder.h"

#include <QString>

#include <functional>

namespace mirl::imaging {
class PageDocument;
}

namespace mirl::core {

class Session;
class Link;
struct Handover;
class WorkspaceView;

// The folder working copies live in: below the private temporary folder,
// one per edition, emptied before the first copy of a run and when the
// program ends.
QString WorkingCopyFolder(const Link& link);
// Deletes every working copy left in the folder.
void CleanWorkingCopies(const Link& link);

// Copies the file the viewer shows into the working-copy folder and shows
// the copy (same page). Failures end it ("CreateWorkingCopy: ").
Outcome CreateWorkingCopy(Session& s, WorkspaceView& view);

// "Save Changes?" after an edit such as a burn-in. Yes writes the shown image
// over the stored file, deletes the copy and shows the stored file (Done);
// No shows the copy as it is on disk (Cancelled). Failures are thrown to the
// caller, also once an answer has been given; a failed save leaves the
// stored file whole and the copy on disk and on display.
Outcome PromptSaveChanges(Session& s, WorkspaceView& view);

// "Save changes?" when annotating ends, only when the shown image has
// unsaved changes. Yes saves as above; No removes the last annotation group
// and, with a working copy shown, goes back to the stored file. Annotation
// mode ends either way. Failures are thrown to the caller.
Outcome PromptSaveAnnotations(Session& s, WorkspaceView& view);

// The question itself, asked whether or not the image has changes. Yes saves
// and leaves annotation mode as it is (Done); No is as above (Cancelled).
// Failures are thrown to the caller.
Outcome SettleAnnotationChanges(Session& s, WorkspaceView& view);

// The same question before the workspace closes, only when the shown image
// has unsaved changes, with Cancel: Yes saves, No lets the changes go (and
// the working copy with them). Cancelled when the user chose Cancel: the
// window stays open. Failures are thrown to the caller.
Outcome SettleAnnotationsBeforeClose(Session& s, WorkspaceView& view);

// Forgets the working copy of the document shown so far (its file is
// deleted): OrigImagePath and WorkingCopyPath become empty and
// WorkingCopyActive false.
void ClearWorkingCopyState(Session& s);

// The file a "Yes" writes into: the stored file the working copy was made
// of (as the viewer had read it: through its held folder), or without a
// working copy the file the viewer shows. Throws MirlError when a working
// copy is active but its stored file is unknown.
FileAt SaveTarget(const Handover& handover, const imaging::PageDocument& shown);

// Writes the shown image into SaveTarget: a working copy's changes go into
// the stored file as it is now (what another window saved there since the
// copy was made stays), the stored file shown is saved in place; then goes
// on with `then(the file written)`. Only the file that was read is replaced:
// one put in its place meanwhile is refused, and said to be. While another
// station saves the stored file the user is offered to try again; when they
// stop, the lock's refusal is thrown and the change stays shown. Throws
// MirlError; nothing is written then, and never into an archived copy (70).
Outcome SaveShownImage(Session& s, WorkspaceView& view, std::function<Outcome(const FileAt& written)> then);

// Deletes the working copy file when it exists (only inside the working-copy
// folder). Throws MirlError when the system refuses.
void DeleteWorkingCopyFile(const Session& s);

} // namespace mirl::core
