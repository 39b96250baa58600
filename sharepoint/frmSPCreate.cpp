/*
 * Builds the folder-title dialog, which closes through Create only when a title that is not blank
 * has been typed. The constructor puts the address label above the title box and keeps Create off
 * while the box is empty. cmdCreate_Click trims the text again, stores it in SPNewName and clears
 * SPCreateCancelled before it accepts, so any other way out leaves the cancel flag true.
 */
#include "sharepoint/frmSPCreate.h"

#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mirl::sharepoint {

frmSPCreate::frmSPCreate(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSPCreate"));
    setWindowTitle(QStringLiteral("SharePoint Folder Title"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    Label1 = new QLabel(QStringLiteral("Title:*"), this);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    // Long addresses wrap rather than widen the dialog past the screen.
    Label2->setWordWrap(true);
    Label2->setTextInteractionFlags(Qt::TextSelectableByMouse);
    txtTitle = new QLineEdit(this);
    txtTitle->setObjectName(QStringLiteral("txtTitle"));
    txtTitle->setMaxLength(50);
    txtTitle->setMinimumWidth(280);
    ui::trimOnFocusOut(txtTitle);
    cmdCreate = new QPushButton(QStringLiteral("Create"), this);
    cmdCreate->setObjectName(QStringLiteral("cmdCreate"));
    cmdCreate->setDefault(true);
    // Create stays off until textChanged reports a box that is not empty. A box holding only
    // blanks still turns it on, which is why cmdCreate_Click trims the text and checks it again.
    cmdCreate->setEnabled(false);

    auto* grid = new QGridLayout;
    grid->addWidget(Label2, 0, 0, 1, 2);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(txtTitle, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCreate);
    auto* layout = new QGridLayout(this);
    layout->addLayout(grid, 0, 0);
    layout->addLayout(buttons, 1, 0);
    // SetFixedSize gives the dialog its layout's size hint and stops the user from resizing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(txtTitle, cmdCreate);

    connect(txtTitle, &QLineEdit::textChanged, this,
            [this](const QString& text) { cmdCreate->setEnabled(!text.isEmpty()); });
    connect(cmdCreate, &QPushButton::clicked, this, &frmSPCreate::cmdCreate_Click);
}

void frmSPCreate::cmdCreate_Click() {
    // Enter keeps the focus in the box, so the blanks go here too.
    txtTitle->setText(txtTitle->text().trimmed());
    SPNewName = txtTitle->text();
    if (SPNewName.isEmpty()) {
        // The dialog stays open, and closing it now still cancels.
        ui::MsgBox(QStringLiteral("Please enter a Title!"), ui::vbInformation, QStringLiteral("Title"));
        return;
    }
    SPCreateCancelled = false;
    accept();
}

} // namespace mirl::sharepoint
