#pragma once
// The fixed command-state lists of the document workspace: which rows and
// buttons each procedure switches, by the user's rights, the edition and
// what the window shows. Every permission test is the administrator flag
// or the command's own flag. Nothing here reads a window or the database:
// the caller passes what the window shows.

#include "core/settings/Edition.h"

#include <QString>

namespace mirl::core {
class Session;
struct Rights;
}

namespace mirl::workspace {

class CommandSurface;
class WorkspaceModel;

namespace commands {

// At load: New, the folder and document buttons, Delete Page (while an
// image is displayed), the upload, workflow, export, e-mail and scanner rows.
void CheckPerm(CommandSurface& c, const core::Rights& rights, bool imageDisplayed);

// The viewer edition's lock-down of every editing command; nothing under the
// full edition. A step that fails is skipped.
void DisableViewer2(CommandSurface& c, core::Edition edition);

// Folder-add mode on and off.
void DisableAdd(CommandSurface& c, WorkspaceModel& m);
void EnableAdd(CommandSurface& c, WorkspaceModel& m, bool docsAtEnd);
// The menus folder-add mode switched off come back (a save or a cancel
// ends the mode); what the window shows and the rights then switch them.
void LeaveAddMode(CommandSurface& c);

// Everything of the no-folder state that lives on the main window.
void DisableEverythingMain(CommandSurface& c);

// The main window's administration rows.
void EnableAdmin(CommandSurface& c, bool adminRights);
void EnableOptions(CommandSurface& c, const core::Rights& rights, core::Edition edition);
void DisableOptions(CommandSurface& c);

// The Window menu's check marks follow the main window's.
void EnableWinMenus(CommandSurface& c);

// The folder panel's buttons.
void DisableButtons(CommandSurface& c);
void EnableButtons(CommandSurface& c, const core::Rights& rights, core::Edition edition);
// Neither adding nor editing: "&Add" (the default button) and "Edit",
// enabled when `edit`.
void FolderButtonsAtRest(CommandSurface& c, WorkspaceModel& m, bool edit);
// Viewing -> editing (the update button saves); adding or editing ->
// viewing, the update button unchanged.
void ChangeCaption(WorkspaceModel& m);
// The captions of the add and update buttons, from the folder panel's mode:
// "&Add" or "Cancel", "Edit" or "&Update".
void showFolderMode(CommandSurface& c, const WorkspaceModel& m);

// The document buttons: by the rows of the grid, the edition and the rights;
// Add Doc also by whether a folder row is current.
void EnableDocButtons(CommandSurface& c, const core::Session& s, core::Edition edition, int docRows,
                      bool folderAtEnd);
void DisableDocButtons(CommandSurface& c, const core::Rights& rights, bool folderAtEnd);

// The Version menu's rows, when it opens.
void EnableVer(CommandSurface& c, core::Edition edition, bool docsEmpty, bool docsHaveCurrentRow);

// The folder's expiry controls off.
void DisableExp(CommandSurface& c);

// After a folder save or cancel: the rows that only the user's rights govern
// are set by them, on or off; among the rows and buttons that also follow
// what the window shows, what the rights forbid is switched off.
void ApplyRights(CommandSurface& c, const core::Rights& rights);

// What closing the workspace sets on the main window (full edition only).
void RestoreMainCommands(CommandSurface& c, const core::Rights& rights, core::Edition edition);

} // namespace commands
} // namespace mirl::workspace
