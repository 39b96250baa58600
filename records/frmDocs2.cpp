#include "records/frmDocs2.h"

#include "core/Session.h"
#include "core/fields/FieldRows.h"
#include "core/pages/PageDisplay.h"
#include "core/records/DocumentWriter.h"
#include "core/store/ImageStore.h"
#include "core/viewer/ViewerState.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"
#include "records/DocumentHost.h"
#include "records/DocumentRecords.h"
#include "records/DocumentRows.h"
#include "records/frmBatchImport.h"
#include "windowhost/Outcomes.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::records {

namespace {

const QString kSource = QStringLiteral("frmDocs2");

MirlError failure() {
    return currentError(kSource, QStringLiteral("Unknown failure"));
}

} // namespace

frmDocs2::frmDocs2(core::Session& s, DocumentHost& host, frmBatchImport& importer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      s_(s), host_(host), importer_(importer) {
    setObjectName(QStringLiteral("frmDocs2"));
    setWindowTitle(QStringLiteral("Document Information:"));
    Frame1 = new DocumentRows(this);
    const ui::OkCancel pair =
        formButtons(this, QStringLiteral("&Update/Save"), QStringLiteral("&Cancel"), ui::OkCancelOptions::Default::Ok,
                    [this] { cmdUpdateClick(); }, [this] { cmdCloseClick(); });
    cmdUpdate = pair.ok;
    cmdClose = pair.cancel;
    auto* lower = new QGridLayout;
    lower->setColumnStretch(0, 1);
    lower->addWidget(cmdUpdate, 0, 1);
    lower->addWidget(cmdClose, 1, 1);
    auto* all = new QVBoxLayout(this);
    all->addWidget(Frame1);
    all->addLayout(lower);
    all->setSizeConstraint(QLayout::SetFixedSize);

    Frame1->layOut(core::documentFieldRows(s_.link));
    QList<QWidget*> chain = Frame1->tabChain();
    chain << cmdUpdate << cmdClose;
    for (int i = 1; i < chain.size(); ++i)
        setTabOrder(chain.at(i - 1), chain.at(i));
    chain.first()->setFocus();

}

QLabel* frmDocs2::lblFields(int i) const {
    return Frame1->lblFields(i);
}

QLineEdit* frmDocs2::txtFields(int i) const {
    return Frame1->txtFields(i);
}

QComboBox* frmDocs2::cboFields(int i) const {
    return Frame1->cboFields(i);
}

qint32 frmDocs2::folderNumber() const {
    bool ok = false;
    const qint32 n = host_.view().folderNumberText().trimmed().toInt(&ok);
    if (!ok) throw MirlError(err::TypeMismatch, kSource, QStringLiteral("Type mismatch"));
    return n;
}

bool frmDocs2::AddRecords() {
    s_.handover.ShowImageOnRowChange = false;
    try {
        db::Connection& conn = s_.link.sharedConn();
        core::NewDocument doc;
        doc.mainID = folderNumber();
        doc.fields = Frame1->fieldsToAdd(conn);
        const QString built = importer_.builtFile();
        if (built.isEmpty() || !QFileInfo::exists(built))
            throw MirlError(err::FileNotFound, kSource, QStringLiteral("File not found: ") + built);
        // Copied, so that the built file stays for another try when the
        // document cannot be written; it goes once the document is there.
        doc.file = built;
        doc.preferredName = QFileInfo(built).fileName();
        doc.placement = core::Placement::Copy;
        s_.handover.DocFolderName = core::GetDocFolder(s_.link, doc.mainID);
        const core::WrittenDocument written = core::writeDocument(conn, s_.link.ImageStoragePath, doc);
        QFile::remove(built);
        s_.handover.CurrentDocID = written.docID;
        s_.handover.ShowImageOnRowChange = true;
        host_.showSavedDocument(written.docID, true);
        return true;
    } catch (...) {
        s_.handover.ShowImageOnRowChange = true;
        ui::MsgBox(numberDescription(failure(), QStringLiteral(" ")), ui::vbOKOnly);
        ui::setBusy(false);
        return false;
    }
}

bool frmDocs2::UpdateRecords() {
    try {
        db::Connection& conn = s_.link.sharedConn();
        const qint32 docID = host_.view().docValue(0).toInt();
        QList<core::DocumentField> fields;
        const QList<core::FieldRow>& columns = Frame1->columns();
        for (int c = 2; c < Frame1->rowCount(); ++c) {
            const std::optional<QVariant> v =
                columnValue(conn, columns.at(c), Frame1->boxText(c), QString(), SaveKind::Update);
            if (v) fields.append({columns.at(c).name, *v});
        }
        updateDocument(conn, folderNumber(), docID, fields, ExpiryChange{});
        host_.showSavedDocument(docID, false);
        return true;
    } catch (...) {
        ui::MsgBox(numberDescription(failure(), QStringLiteral(" ")), ui::vbOKOnly);
        ui::setBusy(false);
        return false;
    }
}

void frmDocs2::cmdUpdateClick() {
    int filled = 0;
    if (!Frame1->checkRows(QStringLiteral("Please enter a valid date in this format (mm/dd/yyyy)."), filled))
        return;
    if (filled == 0) {
        ui::MsgBox(QStringLiteral("Cannot update.  You must fill out at least one customized field."),
                   ui::vbExclamation | ui::vbOKOnly);
        return;
    }
    if (txtFields(1)->text().isEmpty() && !AddRecords()) return;
    try {
        host_.view().EnableDocButtons();
        host_.view().RenameColumns();
    } catch (...) {
        ui::MsgBox(numberDescription(failure(), QStringLiteral(" ")), ui::vbOKOnly);
    }
    QDialog::accept();
    // The last document of the list ends the import.
    if (importer_.List1->count() == 0) importer_.done(QDialog::Accepted);
}

void frmDocs2::cmdCloseClick() {
    try {
        host_.RefreshRec();
        host_.view().RenameColumns();
        windowhost::settle(core::GetImageVariables(s_, host_.view()));
    } catch (...) {
        ui::MsgBox(numberDescription(failure(), QStringLiteral(" ")), ui::vbOKOnly);
    }
    QDialog::reject();
}

void frmDocs2::reject() {
    cmdCloseClick();
}

void frmDocs2::done(int result) {
    QDialog::done(result);
    if (s_.handover.ShowImageOnRowChange) windowhost::settle(core::GetImage(s_, host_.view()));
    ui::setBusy(false);
}

} // namespace mirl::records
