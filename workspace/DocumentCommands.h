#pragma once
// The workspace's document commands: adding documents and versions through
// the document information form, updating a document's fields, deleting
// documents and versions.

#include "records/DocumentHost.h"
#include "records/frmDocs.h"
#include "workspace/DocumentCommandsView.h"

#include <QPointer>

namespace mirl::workspace {

// The workspace as the record forms see it.
class WorkspaceDocumentHost final : public records::DocumentHost {
public:
    explicit WorkspaceDocumentHost(DocumentCommandsView& v) : v_(v) {}
    core::WorkspaceView& view() override;
    void RefreshRec() override;
    void showSavedDocument(qint32 docID, bool newDocument) override;

private:
    DocumentCommandsView& v_;
};

class DocumentCommands {
public:
    explicit DocumentCommands(DocumentCommandsView& v) : v_(v), host_(v) {}

    void AddRec();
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
    // Add Doc and New Version: the form whose save adds what `save` adds.
    void addRecord(records::DocumentSave save);
    // The Version menu back in the folder view.
    void folderViewRows();
    // With no document left, nothing to update or delete.
    void lastDocumentGone();
    // Tells the user that the document has no version chain to work on.
    void noVersionRow(const QString& title);
    // What follows a version's deletion: the grid up to date, then its boxes.
    void versionDeleted(core::Result<qint32> deleted);
    bool noFolder();

    DocumentCommandsView& v_;
    WorkspaceDocumentHost host_;
    QPointer<records::frmDocs> form_;
};

} // namespace mirl::workspace
