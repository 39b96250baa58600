#pragma once
// "Document Information:" of the TIFF import dialog: the field values of the
// document just built from the dialog's list. Saving adds the document to
// the folder the workspace shows, with its file moved into the folder's
// store directory under the built file's own name and its version rows, in
// one go; the form closes, and the dialog too once its list is empty. A save
// that fails keeps the form open with the built file where it was.

#include "records/DocumentSave.h"

#include <QDialog>

class QPushButton;

namespace mirl::core {
class Session;
}

namespace mirl::records {

class DocumentHost;
class DocumentRows;
class frmBatchImport;

class frmDocs2 : public QDialog {
    Q_OBJECT
public:
    // Loading lays the rows out from the document fields; a failure is thrown
    // and the form does not open. `save` adds the document with the built
    // file (DocumentSave::withFile).
    frmDocs2(core::Session& s, DocumentHost& host, frmBatchImport& importer, DocumentSave save,
             QWidget* parent = nullptr);

    DocumentRows* Frame1;
    QPushButton* cmdUpdate;
    QPushButton* cmdClose;

    void cmdUpdateClick();
    void cmdCloseClick();
    void reject() override;
    void done(int result) override;

private:
    // Settles an add that ended with `r`; whether the document was added.
    bool added(core::Result<qint32> r);
    // The workspace's buttons and columns, and the form's close, once saved.
    void goOn();

    core::Session& s_;
    DocumentHost& host_;
    frmBatchImport& importer_;
    DocumentSave save_;
};

} // namespace mirl::records
