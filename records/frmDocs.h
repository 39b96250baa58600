#pragma once
// "Document Information:": the modal form in which a user types or picks the
// field values of one document of the folder the workspace shows, and
// chooses where its page file comes from. The workspace's Add Doc and New
// Version lay it out for a new document (row 1 empty) and its Update Doc for
// the current document (row 1 holds its number). Saving writes the document
// (with its version rows, or its new field values and expiry row), closes
// the form and then runs the import of the chosen page source on the saved
// document; a save that fails keeps the form open and imports nothing.
// Cancel writes nothing.
//
// The expiry controls are part of the form but never shown: the Update Doc
// command sets them from the document's expiry row, and the save keeps,
// re-dates or removes that row by them; with the folder's own expiry in force
// they are disabled and the row is left alone.

#include "records/DocumentSave.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace mirl::core {
class Session;
struct FieldRow;
} // namespace mirl::core

namespace mirl::records {

class DocumentHost;
class DocumentRows;

class frmDocs : public QDialog {
    Q_OBJECT
public:
    // Loading: the page-source list by the user's rights. `save` is what a
    // save with row 1 empty adds (a document, or a version of a chain).
    frmDocs(core::Session& s, DocumentHost& host, DocumentSave save, QWidget* parent = nullptr);

    // ---- Controls ----
    DocumentRows* Frame1;
    QCheckBox* chkExpires;
    QLabel* lblExpires;
    QPushButton* cmdCalendar;
    QGroupBox* Frame2;
    QLabel* Label2;
    QComboBox* cboDocSource;
    QPushButton* cmdUpdate;
    QPushButton* cmdClose;

    // The caller's layout: one row per column of the document list (row k =
    // column k - 1), the folder number in row 2, the tab order (the rows,
    // then the expiry controls, the source, Update/Save and Cancel).
    void prepare(const QList<core::FieldRow>& columns, const QString& folderNumber);

    // ---- Events ----
    void cmdUpdateClick();
    void cmdCloseClick();
    void chkExpiresClick();
    void cmdCalendarClick();

    // Escape and the close box cancel.
    void reject() override;
    void done(int result) override;

    const DocumentSave& save() const { return save_; }
    // The page source chosen, once the form has closed and the workspace
    // shows the saved document: its reads and writes wait in sight for
    // another station's change, and nothing else reads meanwhile.
    void importChosen();

private:
    ExpiryEntry expiry() const;
    // What follows a save that ended with `saved` (0: nothing saved, told).
    void afterSave(bool adding, core::Result<qint32> saved);
    // The shown document's list, the page source and the form's close,
    // once the document is saved.
    void goOn();
    // `judged` follows once the import has ended.
    void runImport(const QString& source, std::function<void()> judged);

    core::Session& s_;
    DocumentHost& host_;
    DocumentSave save_;
    QString importFrom_; // the source importChosen() takes
};

} // namespace mirl::records
