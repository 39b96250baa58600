/*
 * Builds the "Data Source" dialog over frmDSN and applies its OK. Boxes are trimmed as they are
 * left, and OK stays off until a name and an image path are typed. cmdOKClick checks the path with
 * SourceList::ImagePathReady. For Add it then checks the name against the owner's names and asks
 * links_ for a new connection; for Configure it edits the selected item's connection in place. The
 * owner's NewDSNMode, set before the dialog runs, picks the branch, and results go straight into
 * the owner's list, leaving the store as it is until the owner saves.
 */
#include "setup/SourcePick/frmEnterDSN.h"

#include "cipher/PassPhrase.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "setup/SourcePick/ConnectionDialog.h"
#include "setup/SourcePick/frmDSN.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::setup {

frmEnterDSN::frmEnterDSN(frmDSN& owner, DataLinks& links)
    : QDialog(&owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), owner_(owner), links_(links) {
    setObjectName(QStringLiteral("frmEnterDSN"));
    setWindowTitle(QStringLiteral("Data Source"));

    Label1 = new QLabel(QStringLiteral("Data Source Name:"), this);
    Label2 = new QLabel(QStringLiteral("Description:"), this);
    Label3 = new QLabel(QStringLiteral("Image Storage Path:"), this);
    txtDSN = new QLineEdit(this);
    txtDSN->setObjectName(QStringLiteral("txtDSN"));
    // The caps bound what reaches the list and the store; text that Configure sets is cut to them
    // too.
    txtDSN->setMaxLength(20);
    txtDesc = new QLineEdit(this);
    txtDesc->setObjectName(QStringLiteral("txtDesc"));
    txtDesc->setMaxLength(50);
    txtImagePath = new QLineEdit(this);
    txtImagePath->setObjectName(QStringLiteral("txtImagePath"));
    txtImagePath->setMaxLength(255);
    cmdBrowse = new QPushButton(QStringLiteral(". . ."), this);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    const ui::OkCancel okCancel = ui::okCancelButtons(
        this, [this] { cmdOKClick(); }, {},
        {.okCaption = QStringLiteral("&OK"), .cancelCaption = QStringLiteral("&Cancel")});
    cmdOK = okCancel.ok;
    // updateOK turns OK on once the name and the path are nonempty; in Configure the texts the
    // owner sets fire textChanged and so enable it.
    cmdOK->setEnabled(false);
    cmdCancel = okCancel.cancel;
    Label1->setBuddy(txtDSN);
    Label2->setBuddy(txtDesc);
    Label3->setBuddy(txtImagePath);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(txtDSN, 0, 1, 1, 2);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(txtDesc, 1, 1, 1, 2);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(txtImagePath, 2, 1);
    grid->addWidget(cmdBrowse, 2, 2);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(okCancel.row());
    setMinimumWidth(fontMetrics().averageCharWidth() * 64);

    for (QLineEdit* box : {txtDSN, txtDesc, txtImagePath}) {
        ui::selectAllOnFocus(box);
        // Each box is cleaned on editingFinished, so text is kept trimmed without waiting for OK.
        connect(box, &QLineEdit::editingFinished, this, [this, box] { boxLeft(box); });
    }
    connect(txtDSN, &QLineEdit::textChanged, this, [this] { updateOK(); });
    connect(txtImagePath, &QLineEdit::textChanged, this, [this] { updateOK(); });
    connect(cmdBrowse, &QPushButton::clicked, this, [this] { cmdBrowseClick(); });
}

QString frmEnterDSN::cleanImagePath(const QString& path) {
    QString p = path.trimmed();
    // The size check keeps the root folder: "  /data/img/  " becomes "/data/img", "/" stays "/",
    // and "/a//" loses one slash to become "/a/".
    if (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

void frmEnterDSN::boxLeft(QLineEdit* box) {
    const QString clean = box == txtImagePath ? cleanImagePath(box->text()) : box->text().trimmed();
    // An already clean box is not rewritten, so its cursor and selection stay.
    if (clean != box->text()) box->setText(clean);
}

void frmEnterDSN::updateOK() {
    // Only emptiness is checked; whitespace-only text enables OK until the box is left and
    // trimmed, and cmdOKClick cleans the boxes again first.
    cmdOK->setEnabled(!txtDSN->text().isEmpty() && !txtImagePath->text().isEmpty());
}

QString frmEnterDSN::fBrowseForFolder(const QString& sPrompt) {
    // The folder dialog opens at the current path, cleaned the same way.
    return ui::prompts().browseForFolder(sPrompt, cleanImagePath(txtImagePath->text()));
}

void frmEnterDSN::cmdBrowseClick() {
    const QString chosen = cleanImagePath(fBrowseForFolder(QStringLiteral("Browse for an Image Folder")));
    // A cancelled browse returns an empty string and keeps the typed path.
    if (!chosen.isEmpty()) txtImagePath->setText(chosen);
}

void frmEnterDSN::cmdOKClick() {
    // What leaving each box would have done, also when OK comes by the keyboard.
    for (QLineEdit* box : {txtDSN, txtDesc, txtImagePath})
        boxLeft(box);
    const QString path = txtImagePath->text();
    try {
        // The path is checked first for Add and Configure alike; a refusal returns with the dialog
        // open and nothing marked busy yet.
        if (windowhost::settle(SourceList::ImagePathReady(path)) != core::Outcome::Kind::Done) return;
        ui::setBusy(true);
        const QString name = txtDSN->text();
        if (owner_.NewDSNMode) {
            // Only Add checks the name: in Configure txtDSN is disabled and holds the item's own
            // name, which would match itself.
            if (windowhost::settle(SourceList::NameFree(name, owner_.names())) != core::Outcome::Kind::Done) {
                ui::setBusy(false);
                txtDSN->setFocus();
                txtDSN->selectAll();
                return;
            }
            cmdOK->setEnabled(false);
            cmdCancel->setEnabled(false);
            // Both buttons stay off while the connection dialog runs; a cancelled or empty
            // composition adds nothing, yet the dialog still closes below.
            const std::optional<QString> composed = links_.PromptNew(this);
            if (composed && !composed->isEmpty()) {
                owner_.DSN = name;
                owner_.ImagePath = path;
                owner_.DSNString = *composed;
                owner_.DSNDesc = txtDesc->text();
                // The owner's fields keep the clear connection and the item keeps the enciphered
                // form; showItem selects the new row and scrolls to it.
                owner_.showItem(owner_.addItem(owner_.DSN, cipher::encipherStored(owner_.DSNString),
                                               owner_.DSNDesc, owner_.ImagePath));
            }
        } else if (QTreeWidgetItem* item = owner_.selectedItem()) {
            QString connection = cipher::decipherStored(frmDSN::storedConnection(item));
            // A cancelled dialog leaves the string as it was.
            links_.PromptEdit(this, connection);
            // The string is enciphered again whether or not it changed, and all three texts are
            // rewritten; column 0 keeps its name since txtDSN was disabled.
            frmDSN::setStoredConnection(item, cipher::encipherStored(connection));
            item->setText(0, name);
            item->setText(1, txtDesc->text());
            item->setText(2, path);
            owner_.showItem(item);
        }
        // Remove and Configure follow whether the list holds items after the change.
        owner_.enableItemCommands();
        ui::setBusy(false);
        accept();
    } catch (...) {
        ui::setBusy(false);
        // Any exception thrown by the steps above is shown in one message box, with the busy state
        // cleared first.
        ui::MsgBox(numberDescription(currentError(QStringLiteral("frmEnterDSN"), QStringLiteral("Unknown error."))));
        // Still open and unchanged, with a way out.
        cmdOK->setEnabled(true);
        cmdCancel->setEnabled(true);
    }
}

} // namespace mirl::setup
