#pragma once
// The workspace's document commands: adding documents and versions,
// updating a document's fields, deleting documents and versions.

namespace mirl::workspace {

class frmMainQV;

class DocumentCommands {
public:
    explicit DocumentCommands(frmMainQV& w) : w_(w) {}

    void AddRec();
    void AddNewDoc();
    void DelRec();
    void DelCurVer();
    void LoadDocFields();

    // Events: Update Doc, Delete Doc, New Version, the hidden folder Search.
    void cmdUpdateRecClick();
    void cmdDeleteRecClick();
    void mnuNewVerClick();
    void cmdFindClick();

private:
    frmMainQV& w_;
};

} // namespace mirl::workspace
