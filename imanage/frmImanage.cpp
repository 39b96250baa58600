/*
 * Builds and runs the upload dialog, with log-in, database and profile on the left and the
 * destination on the right. Form_Load resets it to a logged-out state with the profile boxes and
 * pickers disabled. cmdLogin_Click logs in through browser_ and lists the databases;
 * cmbiDatabase_Click then enables upload and loads the folder tree, labels and file type. Each
 * "..." button opens frmChoice, passing the field in module().ChoiceField and reading the pick
 * back from module().ChoiceValue. Folder clicks load subfolders and store the folder key in
 * fraIFoldersTag, which cmdUploadFile_Click sends with the profile texts to UploadToIManage.
 */
#include "imanage/frmImanage.h"

#include "imanage/DialogRules.h"
#include "imanage/Upload.h"
#include "imanage/ZorpConstants.h"
#include "imanage/frmChoice.h"
#include "platform/base/MirlError.h"
#include "platform/imanage/ImObjects.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Outcomes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::imanage {

namespace {

// A click on the selected folder starts the retyping of its name a moment
// later, and only if the folders still have the keyboard then: keys typed
// meanwhile into another box stay in that box.
class FolderTree final : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
        // That moment's edit comes as AllEditTriggers.
        if (!hasFocus()) return false;
        // Edits started from the keyboard (EditKeyPressed) also go through only while the tree has
        // focus.
        return QTreeWidget::edit(index, trigger, event);
    }
};

// The key role holds a folder's key, which is empty on the root. The tag role tells the root
// ("iManage") from folders ("Folder") for tvIFolder_NodeClick.
constexpr int kKeyRole = Qt::UserRole;
constexpr int kTagRole = Qt::UserRole + 1;
const QString kRootText = QStringLiteral("iManage");
const QString kFolderTag = QStringLiteral("Folder");

QString title() {
    return QLatin1String(kLibraryTitle);
}

// The failure being handled, inside a catch block.
MirlError frmImanageFailure() {
    return currentError(title(), QStringLiteral("Unknown error"));
}

QLineEdit* newBox(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

} // namespace

frmImanage::frmImanage(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmImanage"));
    setWindowTitle(QStringLiteral("Upload"));
    // Form_Load sets the widgets' starting state, so every widget must exist before it runs.
    buildWindow();
    Form_Load();
}

frmImanage::~frmImanage() = default;

void frmImanage::buildWindow() {
    auto* left = new QVBoxLayout;
    // The profile panel takes the spare height, and the two columns share the width equally.
    left->addWidget(buildLoginFrame());
    left->addWidget(buildProfilePanel(), 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addWidget(buildDestination(), 1);
    resize(760, 520);
}

QWidget* frmImanage::buildLoginFrame() {
    Frame2 = new QGroupBox(QStringLiteral("Login Information"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    auto* grid = new QGridLayout(Frame2);

    Label1 = new QLabel(QStringLiteral("iManage Server:"), Frame2);
    txtiServer = newBox(Frame2, "txtiServer");
    Label1->setBuddy(txtiServer);
    Option1[0] = new QRadioButton(QStringLiteral("Use &Trusted Login"), Frame2);
    Option1[1] = new QRadioButton(QStringLiteral("Use Standard Login"), Frame2);
    Option1[0]->setObjectName(QStringLiteral("Option1_0"));
    Option1[1]->setObjectName(QStringLiteral("Option1_1"));
    Label4 = new QLabel(QStringLiteral("&User ID:"), Frame2);
    txtIUserName = newBox(Frame2, "txtIUserName");
    txtIUserName->setToolTip(QStringLiteral("Insert User ID"));
    Label4->setBuddy(txtIUserName);
    Label5 = new QLabel(QStringLiteral("&Password:"), Frame2);
    txtiPassword = newBox(Frame2, "txtiPassword");
    txtiPassword->setEchoMode(QLineEdit::Password);
    txtiPassword->setToolTip(QStringLiteral("Insert User Password"));
    Label5->setBuddy(txtiPassword);
    chkIRemember = new QCheckBox(QStringLiteral("Remember Login Information"), Frame2);
    chkIRemember->setObjectName(QStringLiteral("chkIRemember"));

    grid->addWidget(Label1, 0, 0);
    grid->addWidget(txtiServer, 0, 1);
    grid->addWidget(Option1[0], 1, 0, 1, 2);
    grid->addWidget(Option1[1], 2, 0, 1, 2);
    grid->addWidget(Label4, 3, 0);
    grid->addWidget(txtIUserName, 3, 1);
    grid->addWidget(Label5, 4, 0);
    grid->addWidget(txtiPassword, 4, 1);
    grid->addWidget(chkIRemember, 5, 0, 1, 2);

    auto* buttons = new QVBoxLayout;
    cmdLogin = new QPushButton(QStringLiteral("Login"), Frame2);
    cmdUploadFile = new QPushButton(QStringLiteral("Upload File"), Frame2);
    cmdICancel = new QPushButton(QStringLiteral("Close"), Frame2);
    cmdLogin->setObjectName(QStringLiteral("cmdLogin"));
    cmdUploadFile->setObjectName(QStringLiteral("cmdUploadFile"));
    cmdICancel->setObjectName(QStringLiteral("cmdICancel"));
    // Not auto-default, so giving a button focus does not make Enter press it.
    for (QPushButton* b : {cmdLogin, cmdUploadFile, cmdICancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 6, 1);
    grid->setColumnStretch(1, 1);

    connect(cmdLogin, &QPushButton::clicked, this, &frmImanage::cmdLogin_Click);
    connect(cmdUploadFile, &QPushButton::clicked, this, &frmImanage::cmdUploadFile_Click);
    connect(cmdICancel, &QPushButton::clicked, this, &frmImanage::cmdICancel_Click);
    connect(chkIRemember, &QCheckBox::clicked, this, &frmImanage::chkIRemember_Click);
    return Frame2;
}

QWidget* frmImanage::buildProfilePanel() {
    ScrollableContainer1 = new QScrollArea(this);
    ScrollableContainer1->setObjectName(QStringLiteral("ScrollableContainer1"));
    ScrollableContainer1->setWidgetResizable(true);
    ScrollableContainer1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new QWidget;
    auto* grid = new QGridLayout(panel);
    const auto& rows = profileRows();
    // Row 0 is the database row; every later row pairs with boxes_ and the pickers, shifted by
    // one.
    for (int r = 0; r < kProfileRows; ++r) {
        lblDS[r] = new QLabel(QLatin1String(rows[r].caption), panel);
        lblDS[r]->setObjectName(QStringLiteral("lblDS_%1").arg(r));
        lblDS[r]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(lblDS[r], r, 0);
    }
    cmbiDatabase = new QComboBox(panel);
    cmbiDatabase->setObjectName(QStringLiteral("cmbiDatabase"));
    grid->addWidget(cmbiDatabase, 0, 1);
    // activated fires only on a user choice, not when code fills or resets the list.
    connect(cmbiDatabase, &QComboBox::activated, this, &frmImanage::cmbiDatabase_Click);

    txtiAuthor = newBox(panel, "txtiAuthor");
    txtiClass = newBox(panel, "txtiClass");
    txtiSubClass = newBox(panel, "txtiSubClass");
    txtiFileType = newBox(panel, "txtiFileType");
    txtiSecurity = newBox(panel, "txtiSecurity");
    txtiDescription = newBox(panel, "txtiDescription");
    txtiComments = newBox(panel, "txtiComments");
    for (int n = 0; n < 12; ++n) {
        txtiCustom[n] = new QLineEdit(panel);
        txtiCustom[n]->setObjectName(QStringLiteral("txtiCustom%1").arg(n + 1));
    }
    txtiCustom29 = newBox(panel, "txtiCustom29");
    txtiCustom30 = newBox(panel, "txtiCustom30");
    // The order must follow profileRows() from row 1, because row r uses boxes_[r-1] and picker
    // r-1.
    boxes_ = {txtiAuthor,     txtiClass,     txtiSubClass,  txtiFileType,  txtiSecurity,  txtiDescription,
              txtiComments,   txtiCustom[0], txtiCustom[1], txtiCustom[2], txtiCustom[3], txtiCustom[4],
              txtiCustom[5],  txtiCustom[6], txtiCustom[7], txtiCustom[8], txtiCustom[9], txtiCustom[10],
              txtiCustom[11], txtiCustom29,  txtiCustom30};
    // Each picker is about one text line square and no wider than its "..." needs.
    const int pickerSide = fontMetrics().height() + 8;
    for (int r = 1; r < kProfileRows; ++r) {
        grid->addWidget(boxes_[r - 1], r, 1);
        lblDS[r]->setBuddy(boxes_[r - 1]);
        auto* picker = new QPushButton(QStringLiteral("..."), panel);
        picker->setObjectName(QStringLiteral("cmdShowValues_%1").arg(r - 1));
        picker->setAutoDefault(false);
        picker->setFixedHeight(pickerSide);
        picker->setMinimumWidth(pickerSide);
        picker->setMaximumWidth(pickerSide + fontMetrics().horizontalAdvance(QStringLiteral("...")));
        cmdShowValues[r - 1] = picker;
        grid->addWidget(picker, r, 2);
        // The index passed is r-1; cmdShowValues_Click adds 1 back to get the row.
        connect(picker, &QPushButton::clicked, this, [this, r] { cmdShowValues_Click(r - 1); });
    }
    grid->setColumnStretch(1, 1);
    ScrollableContainer1->setWidget(panel);
    // About fourteen text lines, so several profile rows show before scrolling starts.
    ScrollableContainer1->setMinimumHeight(fontMetrics().height() * 14);
    return ScrollableContainer1;
}

QWidget* frmImanage::buildDestination() {
    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);

    Frame1 = new QGroupBox(QStringLiteral("iManage Destination Options:"), area);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* options = new QVBoxLayout(Frame1);
    const char* captions[] = {"Worklist", "Destination Folder", "Create Folder in Destination"};
    // Index 0 is Worklist, 1 Destination Folder and 2 Create Folder. The same index goes to
    // destinationStates and to the upload's Destination.
    for (int i = 0; i < 3; ++i) {
        optIWhere[i] = new QRadioButton(QLatin1String(captions[i]), Frame1);
        optIWhere[i]->setObjectName(QStringLiteral("optIWhere_%1").arg(i));
        options->addWidget(optIWhere[i]);
        connect(optIWhere[i], &QRadioButton::clicked, this, [this, i] { optIWhere_Click(i); });
    }
    column->addWidget(Frame1);

    auto* newFolder = new QHBoxLayout;
    lblINewFolder = new QLabel(QStringLiteral("New Folder Name:"), area);
    txtINewFolder = newBox(area, "txtINewFolder");
    lblINewFolder->setBuddy(txtINewFolder);
    newFolder->addWidget(lblINewFolder);
    newFolder->addWidget(txtINewFolder, 1);
    column->addLayout(newFolder);
    // Every change to the new-folder text rewrites the destination shown.
    connect(txtINewFolder, &QLineEdit::textChanged, this, &frmImanage::txtINewFolder_Change);

    lblIDestLabel = new QLabel(QStringLiteral("Final Destination:"), area);
    lblIDestLabel->setObjectName(QStringLiteral("lblIDestLabel"));
    // Placeholder text that Form_Load replaces with "iManage\".
    lblIDest = new QLabel(QStringLiteral("Final Destination:"), area);
    lblIDest->setObjectName(QStringLiteral("lblIDest"));
    // A long path must not widen the window: the label shows what fits and
    // its tip the whole path.
    lblIDest->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblIDest->setFrameShape(QFrame::StyledPanel);
    column->addWidget(lblIDestLabel);
    column->addWidget(lblIDest);

    fraIFolders = new QGroupBox(QStringLiteral("iManage Destination folder:"), area);
    fraIFolders->setObjectName(QStringLiteral("fraIFolders"));
    auto* inFrame = new QVBoxLayout(fraIFolders);
    tvIFolder = new FolderTree(fraIFolders);
    tvIFolder->setObjectName(QStringLiteral("tvIFolder"));
    tvIFolder->setHeaderHidden(true);
    tvIFolder->setRootIsDecorated(true);
    // A retyped node text changes the text only: the key and folder stay.
    tvIFolder->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    inFrame->addWidget(tvIFolder);
    column->addWidget(fraIFolders, 1);
    connect(tvIFolder, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* node) { tvIFolder_NodeClick(node); });
    // Expanding and collapsing only swap the folder icon; subfolders load on click.
    connect(tvIFolder, &QTreeWidget::itemExpanded, this, &frmImanage::tvIFolder_Expand);
    connect(tvIFolder, &QTreeWidget::itemCollapsed, this, &frmImanage::tvIFolder_Collapse);
    return area;
}

void frmImanage::Form_Load() {
    const ZorpModule& m = module();
    // With iRegion 100, offset 116 gives entry 216.
    setWindowTitle(regionString(116));
    cmdUploadFile->setEnabled(false);
    txtiServer->clear();
    txtIUserName->clear();
    txtiPassword->clear();
    // Standard login is checked each time the dialog opens.
    Option1[1]->setChecked(true);
    chkIRemember->setChecked(false);
    cmbiDatabase->clear();
    // The profile boxes and pickers stay disabled until a log-in succeeds.
    for (QLineEdit* box : boxes_) {
        box->clear();
        box->setEnabled(false);
    }
    for (QPushButton* picker : cmdShowValues)
        picker->setEnabled(false);

    txtINewFolder->clear();
    fraIFoldersTag.clear();
    resetTree();
    lblIDest->setText(kRootText + QLatin1Char('\\'));
    optIWhere[0]->setChecked(true);
    // setChecked does not emit clicked, so the Worklist states are applied by calling the handler
    // directly.
    optIWhere_Click(0);

    // Credentials are filled in only when remembering is on; otherwise the boxes stay empty.
    if (m.iRemember == 1) {
        txtIUserName->setText(m.iUserID);
        txtiPassword->setText(m.iPassword);
        txtiServer->setText(m.iServer);
    }
    chkIRemember->setChecked(m.iRemember == 1);
}

void frmImanage::ClearAll() {
    txtiAuthor->clear();
    txtiClass->clear();
    ClearRest();
}

// Clears the rows that depend on the class and drops their required marks. Author, class, file
// type, description and comments keep their text.
void frmImanage::ClearRest() {
    txtiSubClass->clear();
    txtiSecurity->clear();
    for (QLineEdit* box : txtiCustom)
        box->clear();
    txtiCustom29->clear();
    txtiCustom30->clear();
    setRequired(kRowSubClass, false);
    for (int r = kRowCustom1; r <= kRowCustom30; ++r)
        setRequired(r, false);
}

QStringList frmImanage::DisplayDocClasses(Database& db) {
    return ServerBrowser::DisplayDocClasses(db);
}

QString frmImanage::DisplayDocTypes(Database& db) {
    return DisplayDocTypes(db.searchTypes({}));
}

QString frmImanage::GetCustomValue(const QVariant& value) {
    return ServerBrowser::GetCustomValue(value);
}

QString frmImanage::DisplayDocTypes(const QList<DocumentType>& types) {
    return ServerBrowser::DisplayDocTypes(types);
}

void frmImanage::setRequired(int row, bool required) {
    required_[row] = required;
    QPalette p = lblDS[row]->palette();
    // Red marks a required row; otherwise the label takes back the dialog's own text colour.
    p.setColor(QPalette::WindowText, required ? QColor(255, 0, 0) : palette().color(QPalette::WindowText));
    lblDS[row]->setPalette(p);
}

bool frmImanage::labelRequired(int row) const {
    return required_.at(row);
}

std::shared_ptr<Database> frmImanage::currentDatabase() const {
    return ServerBrowser::currentDatabase();
}

void frmImanage::cmdLogin_Click() {
    const ui::BusyScope busy;
    // Profile texts from an earlier log-in are cleared before the new attempt.
    ClearAll();
    cmbiDatabase->clear();
    // Blanks can belong to a password: it is taken as typed.
    const core::Result<ServerBrowser::Login> in = browser_.cmdLogin(
        txtiServer->text().trimmed(), txtIUserName->text().trimmed(), txtiPassword->text(), Option1[0]->isChecked());
    // On failure the reason, when there is one, is appended to the title and the outcome is shown;
    // the database list stays empty.
    if (!in.value.ok) {
        // Kept apart from the caption, so both stay readable.
        if (!in.value.failure.isEmpty()) setWindowTitle(windowTitle() + QStringLiteral(" - ") + in.value.failure);
        windowhost::settle(in.outcome);
        return;
    }
    windowhost::settle(in.outcome);
    cmbiDatabase->addItems(in.value.databases);
    // No database is chosen until the user picks one.
    cmbiDatabase->setCurrentIndex(-1);
    setWindowTitle(windowTitle() + QStringLiteral(" Login Successful"));
    // Only from here on can the profile be typed and the pickers used.
    for (QLineEdit* box : boxes_)
        box->setEnabled(true);
    for (QPushButton* picker : cmdShowValues)
        picker->setEnabled(true);
    cmbiDatabase->setFocus();
}

void frmImanage::cmbiDatabase_Click(int index) {
    const core::Result<bool> chosen = browser_.cmbiDatabase_Click(index);
    // When no database is taken, the outcome is shown and the tree, destination and upload button
    // stay as they were.
    if (!chosen.value) {
        windowhost::settle(chosen.outcome);
        return;
    }
    // Upload becomes possible once the first database is chosen.
    cmdUploadFile->setEnabled(true);
    // The tree shows this database now: a folder of the one before is no
    // destination any more.
    fraIFoldersTag.clear();
    lblIDest->setText(kRootText + QLatin1Char('\\'));
    resetTree();
    // What was read before a failure stays shown under its box.
    const core::Result<ServerBrowser::DatabaseView> view = browser_.databaseView();
    QTreeWidgetItem* root = tvIFolder->topLevelItem(0);
    // Top-level folders are added under the single root node.
    for (const ServerBrowser::Folder& folder : view.value.folders)
        addFolderNode(root, folder.first, folder.second);
    // The file type box is filled only when the view returns one.
    if (view.value.fileType) txtiFileType->setText(*view.value.fileType);
    // Captions returned by the view replace the labels of those rows.
    for (const auto& [row, caption] : view.value.labels)
        lblDS[row]->setText(caption);
    windowhost::settle(view.outcome);
}

void frmImanage::chkIRemember_Click() {
    // Only the module changes here; the setting is stored when Close calls SaveIManageSettings.
    module().iRemember = chkIRemember->isChecked() ? 1 : 0;
}

void frmImanage::cmdICancel_Click() {
    // Saving on Close also removes the stored credentials when remembering is off.
    SaveIManageSettings();
    reject();
}

// --- destination -----------------------------------------------------------

void frmImanage::resetTree() {
    // Leaves one editable root whose text and tag are "iManage" and whose key is empty, so
    // clicking the root sets an empty folder key.
    tvIFolder->clear();
    auto* root = new QTreeWidgetItem(tvIFolder, QStringList{kRootText});
    root->setData(0, kTagRole, kRootText);
    root->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
    root->setFlags(root->flags() | Qt::ItemIsEditable);
}

QTreeWidgetItem* frmImanage::addFolderNode(QTreeWidgetItem* parent, const QString& key, const QString& text) {
    auto* node = new QTreeWidgetItem(parent, QStringList{text});
    node->setData(0, kKeyRole, key);
    node->setData(0, kTagRole, kFolderTag);
    node->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    return node;
}

// Joins the node texts from the root down. For example, root "iManage", folder "Legal" and
// subfolder "Memos" give "iManage\Legal\Memos".
QString frmImanage::fullPath(const QTreeWidgetItem* node) {
    QStringList texts;
    for (; node; node = node->parent())
        texts.prepend(node->text(0));
    return texts.join(QLatin1Char('\\'));
}

void frmImanage::optIWhere_Click(int index) {
    const DestinationStates s = destinationStates(index);
    // destinationStates decides, for each option, which destination controls are enabled.
    fraIFolders->setEnabled(s.folders);
    lblINewFolder->setEnabled(s.newFolderLabel);
    txtINewFolder->setEnabled(s.newFolderBox);
    QPalette p = txtINewFolder->palette();
    // When disabled, the new-folder box takes the button colour as its background, so it looks
    // inactive.
    p.setColor(QPalette::Base, palette().color(s.newFolderBox ? QPalette::Base : QPalette::Button));
    txtINewFolder->setPalette(p);
    lblIDestLabel->setEnabled(s.destLabel);
    lblIDest->setEnabled(s.dest);
}

void frmImanage::tvIFolder_Expand(QTreeWidgetItem* node) {
    node->setIcon(0, style()->standardIcon(QStyle::SP_DirOpenIcon));
}

void frmImanage::tvIFolder_Collapse(QTreeWidgetItem* node) {
    node->setIcon(0, style()->standardIcon(QStyle::SP_DirClosedIcon));
}

void frmImanage::tvIFolder_NodeClick(QTreeWidgetItem* node) {
    if (!node) return;
    const QString key = node->data(0, kKeyRole).toString();
    const QString tag = node->data(0, kTagRole).toString();
    // The root needs no fetch; passing true tells pathAfterNodeClick that the root was clicked.
    if (tag.compare(kRootText, Qt::CaseInsensitive) == 0) {
        fraIFoldersTag = key;
        lblIDest->setText(pathAfterNodeClick(true, lblIDest->text(), fullPath(node), txtINewFolder->text()));
        return;
    }
    // Subfolders are fetched only for a folder that has no children yet. A folder already filled
    // is not fetched again, but a folder with no subfolders is fetched again on each click.
    if (tag.compare(kFolderTag, Qt::CaseInsensitive) == 0 && node->childCount() == 0) {
        const ui::BusyScope busy;
        const core::Result<std::optional<QList<ServerBrowser::Folder>>> subs = browser_.subFolders(key);
        // One box per click: the click ends here.
        if (!subs.value) {
            windowhost::settle(subs.outcome);
            return;
        }
        // The fetched subfolders become children of the clicked node, each carrying its own key.
        for (const ServerBrowser::Folder& sub : *subs.value)
            addFolderNode(node, sub.first, sub.second);
    }
    // The clicked folder becomes the upload destination; its key goes to Destination.folderId.
    fraIFoldersTag = key;
    lblIDest->setText(pathAfterNodeClick(false, lblIDest->text(), fullPath(node), txtINewFolder->text()));
}

void frmImanage::txtINewFolder_Change() {
    const QString text = txtINewFolder->text();
    // Clearing the box leaves the last path shown.
    if (text.isEmpty()) return;
    if (QTreeWidgetItem* node = tvIFolder->currentItem()) {
        // For example, current node "iManage\Legal" and text "Memo" show "iManage\Legal\Memo".
        lblIDest->setText(fullPath(node) + QLatin1Char('\\') + text);
        return;
    }
    // Each keystroke made with no current folder shows this box again and moves focus to the tree.
    ui::MsgBox(QStringLiteral("Please Select a folder"), ui::vbOKOnly, title());
    tvIFolder->setFocus();
}

void frmImanage::cmdUploadFile_Click() {
    // Keeps the value kUploadFailed when an exception is caught, which keeps the dialog open.
    QString outcome = QLatin1String(kUploadFailed);
    {
        // The inner block ends the busy scope before the dialog can close.
        const ui::BusyScope busy;
        try {
            ProfileTexts p;
            p.author = txtiAuthor->text();
            p.docClass = txtiClass->text();
            p.subClass = txtiSubClass->text();
            p.fileType = txtiFileType->text();
            p.security = txtiSecurity->text();
            p.description = txtiDescription->text();
            p.comments = txtiComments->text();
            for (int n = 0; n < 12; ++n)
                p.custom[n] = txtiCustom[n]->text();
            p.custom29 = txtiCustom29->text();
            p.custom30 = txtiCustom30->text();
            Destination d;
            for (int i = 0; i < 3; ++i)
                if (optIWhere[i]->isChecked()) d.option = i;
            d.folderId = fraIFoldersTag;
            d.newFolder = txtINewFolder->text();
            // The text settle returns decides below whether the dialog closes.
            outcome = windowhost::settle(UploadToIManage(moduleRequest(p, d)));
        } catch (...) {
            // Any exception lands here, MirlError or not; frmImanageFailure supplies the number
            // and description shown.
            const MirlError e = frmImanageFailure();
            ui::MsgBox(QStringLiteral("ErrorCode: %1: Description: %2").arg(e.number()).arg(e.description()),
                       ui::vbOKOnly, title());
        }
    }
    // Nothing imported keeps the dialog open, so the user can mend the
    // profile or the destination and try again. A document imported but not
    // filed stays in the worklist (the box said so): another upload would
    // only make a second copy.
    if (outcome != QLatin1String(kUploadFailed)) accept();
}

// --- pickers -----------------------------------------------------------------

void frmImanage::cmdShowValues_Click(int index) {
    // Opens the picker for profile row index+1 and applies the pick to that row's box.
    ZorpModule& m = module();
    const int row = index + 1;
    // Rejects rows outside the picker range; row 0, the database row, has no picker.
    if (row < 1 || row >= kProfileRows) return;
    try {
        // Set before the picker is built, because the picker's Form_Load reads ChoiceField.
        m.ChoiceField = QLatin1String(profileRows()[row].choiceKey);
        {
            // The picker is destroyed at the end of this block; its pick survives in
            // module().ChoiceValue.
            frmChoice picker(*this);
            ui::execModal(picker);
        }
        const QString choice = m.ChoiceValue;
        // Cancel or an empty pick leaves the box unchanged.
        if (choice.isEmpty()) return;
        QLineEdit* box = profileBox(row);
        // The blank entry, matched without regard to case, empties the box. On the class row it
        // also clears the rows that depend on the class.
        if (choice.compare(QLatin1String(kBlankEntry), Qt::CaseInsensitive) == 0) {
            box->clear();
            if (row == kRowClass) ClearRest();
            return;
        }
        box->setText(choice);
        // A new class clears the dependent rows and marks the required ones; a new subclass only
        // updates the marks.
        if (row == kRowClass) classFollowUp();
        if (row == kRowSubClass) subClassFollowUp();
    } catch (...) {
        ui::MsgBox(numberDescription(frmImanageFailure()), ui::vbOKOnly, title());
    }
}

void frmImanage::setRequired(const ServerBrowser::Required& required) {
    // Each part is optional, and a part the browser did not return leaves those marks as they are.
    if (required.subClass) setRequired(kRowSubClass, *required.subClass);
    if (required.customRows)
        for (int r = kRowCustom1; r <= kRowCustom30; ++r)
            setRequired(r, required.customRows->contains(r));
}

void frmImanage::classFollowUp() {
    // Cleared first, so values chosen under the previous class do not stay in its dependent rows.
    ClearRest();
    setRequired(browser_.classFollowUp(txtiClass->text()));
}

void frmImanage::subClassFollowUp() {
    // The marks follow the class and subclass currently in the boxes.
    setRequired(browser_.subClassFollowUp(txtiClass->text(), txtiSubClass->text()));
}

} // namespace mirl::imanage
