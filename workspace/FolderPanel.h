#pragma once
// The folder record panel of the workspace: showing and clearing the folder
// row, adding, editing, saving, cancelling and deleting folders, the expiry
// controls and the drop-down focus rule.

namespace mirl::workspace {

class frmMainQV;

class FolderPanel {
public:
    explicit FolderPanel(frmMainQV& w) : w_(w) {}

    // The folder row into the field rows, with its expiry and retention type;
    // CurrentMainID from it; Add, Update and Delete by the user's rights.
    void RetrieveMain();
    // Every field row emptied; the expiry controls reset unless retention
    // rules are in use.
    void ClearMain();
    void AddClick();
    void UpdateClick();
    void PrevClick();
    void DeleteClick();
    void EditFolder();
    void EnableControls();
    void DisableControls();

    // Events: cmdUpdate ("Edit" edits, "&Update" saves), the expiry check
    // box and calendar button, a drop-down row getting the focus.
    void cmdUpdateClick();
    void chkExpiresClick();
    void cmdCalendarClick();
    void Combo1GotFocus(int index);

private:
    frmMainQV& w_;
};

} // namespace mirl::workspace
