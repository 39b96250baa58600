#include "sharepoint/frmSPCreateDoc.h"

#include "platform/ui/OkCancel.h"
#include "platform/ui/SelectOnFocus.h"
#include "sharepoint/Upload.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mirl::sharepoint {

frmSPCreateDoc::frmSPCreateDoc(QWidget* parent) : QDialog(parent) {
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
    // The typed title stays in the box; the upload names the document by its file.
    hide();
    uploadLastDocument();
    accept();
}

} // namespace mirl::sharepoint
