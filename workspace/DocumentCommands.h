#pragma once
// The workspace's document commands: adding documents and versions through
// the document information form, updating a document's fields, deleting
// documents and versions.

#include "records/DocumentHost.h"
#include "records/frmDocs.h"

#include <QPointer>

namespace mirl::workspace {

class frmMainQV;

// The workspace as the record forms see it.
class WorkspaceDocumentHost final : public records::DocumentHost {
public:
    explicit WorkspaceDocumentHost(frmMainQV& w) : w_(w) {}
    core::WorkspaceView& view() override;
    void RefreshRec() override;
    void showSavedDocument(qint32 docID, bool newDocument) override;

private:
    frmMainQV& w_;
};

class DocumentCommands {
public:
    explicit DocumentCommands(frmMainQV& w) : w_(w), host_(w) {}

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

    // The document information form while one is open.
    records::frmDocs* form() const { return form_; }

private:
    // The Version menu back in the folder view.
    void folderViewRows();
    // Tells the user that the document has no version chain to work on.
    void noVersionRow(const QString& title);
    bool noFolder();

    frmMainQV& w_;
    WorkspaceDocumentHost host_;
    QPointer<records::frmDocs> form_;
};

} // namespace mirl::workspace
