#include "sharepoint/frmSPCreateDoc.h"

#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/SelectOnFocus.h"
#include "sharepoint/Portal.h"
#include "sharepoint/SPModule.h"
#include "sharepoint/Upload.h"
#include "windowhost/Outcomes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mirl::sharepoint {

frmSPCreateDoc::frmSPCreateDoc(QWidget* parent)
    : QDialog(parent), task_(new ui::PeerTask(this, QString::fromLatin1(kLibraryTitle), portal::Failed)) {
    setObjectName(QStringLiteral("frmSPCreateDoc"));
    setWindowTitle(QStringLiteral("SharePoint Document Title"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Label1 = new QLabel(QStringLiteral("DocumentTitle:*"), this);
    txtTitle = new QLineEdit(this);
    txtTitle->setObjectName(QStringLiteral("txtTitle"));
    txtTitle->setMaxLength(50);
    txtTitle->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    ui::selectAllOnFocus(txtTitle);
    // Cancel does nothing; the window closes by its close box.
    const ui::OkCancel okCancel = ui::okCancelButtons(
        this, [this] { cmdCreate_Click(); }, [] {},
        {.okName = QStringLiteral("cmdCreate"), .cancelName = QStringLiteral("Command1")});
    cmdCreate = okCancel.ok;
    Command1 = okCancel.cancel;

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(txtTitle, 0, 1);
    grid->addLayout(okCancel.row(), 1, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    txtTitle->clear();
}

void frmSPCreateDoc::cmdCreate_Click() {
    if (task_->running()) return;
    // The typed title stays in the box; the upload names the document by its
    // file. The dialog stays (OK off) until the upload has ended: hiding it
    // would end it, and the upload with it.
    cmdCreate->setEnabled(false);
    ui::setBusy(true);
    tell(uploadLastDocument(*this, [this](const UploadOutcome&) { accept(); }));
}

void frmSPCreateDoc::tell(core::Outcome o) {
    windowhost::settle(std::move(o));
}

void frmSPCreateDoc::done(int result) {
    task_->cancel();
    ui::setBusy(false);
    QDialog::done(result);
}

} // namespace mirl::sharepoint
