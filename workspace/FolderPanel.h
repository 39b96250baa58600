#pragma once
// The folder record panel of the workspace: showing and clearing the folder
// row, adding, editing, saving, cancelling and deleting folders, the expiry
// controls and the drop-down focus rule.

#include <QVariantList>

class QString;

namespace mirl {
class MirlError;
}

#include "workspace/FolderPanelView.h"

namespace mirl::core {
class WorkspaceView;
}

namespace mirl::workspace {

struct FolderEntry;

class FolderPanel {
public:
    explicit FolderPanel(FolderPanelView& v) : v_(v) {}

    // The folder row into the field rows, with its expiry and retention type;
    // CurrentMainID from it; Add, Update and Delete by the user's rights.
    void RetrieveMain();
    // Every field row emptied; the expiry controls reset unless retention
    // rules are in use.
    void ClearMain();
    // While viewing ("&Add") starts a new folder; while adding or editing
    // ("Cancel") abandons it.
    void AddClick();
    // Checks the rows and saves the folder: a new row while adding, else the
    // shown one; its expiry, owner and retention rows with it, in one
    // transaction.
    void UpdateClick();
    // Deletes the shown folder when the user's group owns it or the user is
    // an administrator.
    void DeleteClick();
    // Rows open for entry, captions "&Update" and "Cancel".
    void EditFolder();
    void EnableControls();
    void DisableControls();

    // Events: cmdUpdate (edits or saves, as the model's update action
    // says), the expiry check box and calendar button, a drop-down row
    // getting the focus.
    void cmdUpdateClick();
    void chkExpiresClick();
    void cmdCalendarClick();
    void Combo1GotFocus(int index);

private:
    void startAdd();
    void cancel();
    // The checks before a save; false (after the message) when one fails.
    bool validRows();
    // What the rows save, once checked: each row the drop-down's text over
    // the text box's, null when both are empty, as the column's type takes
    // it; the expiry and the retention type.
    FolderEntry entry(bool adding);
    void showFolder(qint32 mainID);
    // The panel once the save of folder `mainID` is in.
    void committed(qint32 mainID, bool adding);
    // What follows a committed save: the folder read back, the new folder's
    // commands, the history row.
    void afterCommit(qint32 mainID, bool adding);
    void saveFailed(const MirlError& e);
    void afterSave();
    bool folderTypeShown() const;
    void showFolderType(bool on);
    CommandSurface& c() { return v_.commands(); }
    core::WorkspaceView& ws() { return v_.workspace(); }

    FolderPanelView& v_;
};

} // namespace mirl::workspace
