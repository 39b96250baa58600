/*
 * Implements a folder picker dialog with check boxes, shared by two export windows. The base class
 * builds the tree, path box, progress bar and Edit menu, connects them, and enables Export only
 * while a node is checked and no run is going. Each subclass fills the tree through loadFolders in
 * its constructor and supplies browse and exportRun. cmdExportClick checks the selection,
 * normalises the path through txtPathLostFocus and then calls exportRun. While running_ is set,
 * setRunning keeps the controls locked and closeEvent and reject refuse to close, so every run
 * must clear running_ before it returns.
 */
#include "archive/frmViewMedia.h"

#include "archive/ExportRows.h"
#include "archive/MediaExport.h"
#include "core/Session.h"
#include "core/fields/FieldLists.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "platform/ui/Twips.h"
#include "windowhost/Outcomes.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirl::archive {

namespace {

// Prefixed to each node's folder key in its UserRole data; nodeFolders accepts only keys with this
// prefix and strips its four characters with mid(4).
const QString kKeyPrefix = QStringLiteral("Key-");

// Reports an error from the disc export in the same source, number and description form that the
// other handlers in this file use.
void showRunError(const MirlError& e) {
    ui::MsgBox(sourceNumberDescription(e));
}

} // namespace

// Widgets are built before the menu, and signals are connected last, because connectControls needs
// the buttons and actions that the two build steps create.
FolderExportWindow::FolderExportWindow(core::Session& s, const QString& name, const QString& caption,
                                       const QString& pathCaption, QWidget* parent)
    : QDialog(parent), s_(s) {
    setObjectName(name);
    setWindowTitle(caption);
    buildFrame(pathCaption);
    buildMenu();
    // 7000 x 5000 twips, grown to what the texts need.
    resize(QSize(ui::twipsToPixels(7000), ui::twipsToPixels(5000)).expandedTo(sizeHint()));
    connectControls();
}

// The folder list, the path with its browse button, the bar and the buttons.
void FolderExportWindow::buildFrame(const QString& pathCaption) {
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // A flat, single-column list sorted ascending, so the order on screen can differ from nodes_,
    // which keeps the order of loading.
    TreeView1 = new QTreeWidget(Frame1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setUniformRowHeights(true);
    // A custom context menu, so a right-click can pop up mnuEdit at the cursor (see
    // connectControls).
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView1->header()->setStretchLastSection(false);
    TreeView1->setSortingEnabled(true);
    TreeView1->sortByColumn(0, Qt::AscendingOrder);
    Label1 = new QLabel(pathCaption, Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(false);
    txtPath = new QLineEdit(Frame1);
    txtPath->setObjectName(QStringLiteral("txtPath"));
    Label1->setBuddy(txtPath);
    cmdBrowse = new QPushButton(QStringLiteral("..."), Frame1);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    cmdBrowse->setToolTip(QStringLiteral("Browse Folder"));
    cmdBrowse->setAutoDefault(false);
    // Keeps the browse button narrow: the width of six dots plus a 16-pixel margin.
    cmdBrowse->setMaximumWidth(cmdBrowse->fontMetrics().horizontalAdvance(QStringLiteral("......")) + 16);
    ProgressBar1 = new QProgressBar(Frame1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The range starts at 1; each run resets it to the node count, or to 1..100 when there is at
    // most one node.
    ProgressBar1->setRange(1, 100);
    ProgressBar1->hide();
    cmdExport = new QPushButton(QStringLiteral("&Export"), Frame1);
    cmdExport->setObjectName(QStringLiteral("cmdExport"));
    // Stays off until a node is checked; TreeView1Click and the select/deselect handlers switch
    // it.
    cmdExport->setEnabled(false);
    // Default, so Enter in the path box triggers Export once it is enabled; Browse and Close have
    // autoDefault off so they never take Enter.
    cmdExport->setDefault(true);
    cmdClose = new QPushButton(QStringLiteral("&Close"), Frame1);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setAutoDefault(false);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(txtPath, 1);
    pathRow->addWidget(cmdBrowse);
    auto* buttons = new QHBoxLayout;
    // While shown, the bar takes the spare width to the left of the buttons.
    buttons->addWidget(ProgressBar1, 1);
    buttons->addStretch(0);
    buttons->addWidget(cmdExport);
    buttons->addWidget(cmdClose);
    auto* frame = new QVBoxLayout(Frame1);
    frame->addWidget(TreeView1, 1);
    frame->addWidget(Label1);
    frame->addLayout(pathRow);
    frame->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
}

// The Edit menu, the tree's own menu too.
void FolderExportWindow::buildMenu() {
    mnuEdit = new QMenu(QStringLiteral("&Edit"), this);
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    mnuSelectAll = mnuEdit->addAction(QStringLiteral("Select &All"));
    mnuSelectAll->setObjectName(QStringLiteral("mnuSelectAll"));
    mnuDeselect = mnuEdit->addAction(QStringLiteral("&Deselect All"));
    mnuDeselect->setObjectName(QStringLiteral("mnuDeselect"));
    mnuEdit->addSeparator();
    // Connected to the same slot as cmdExport, and always enabled or disabled together with it.
    mnuExport = mnuEdit->addAction(QStringLiteral("Export"));
    mnuExport->setObjectName(QStringLiteral("mnuExport"));
    mnuEdit->addSeparator();
    mnuClose = mnuEdit->addAction(QStringLiteral("&Close"));
    mnuClose->setObjectName(QStringLiteral("mnuClose"));
}

void FolderExportWindow::connectControls() {
    connect(mnuSelectAll, &QAction::triggered, this, &FolderExportWindow::mnuSelectAllClick);
    connect(mnuDeselect, &QAction::triggered, this, &FolderExportWindow::mnuDeselectClick);
    connect(mnuExport, &QAction::triggered, this, &FolderExportWindow::cmdExportClick);
    connect(cmdExport, &QPushButton::clicked, this, &FolderExportWindow::cmdExportClick);
    // Both close controls end in QWidget::close, which goes through closeEvent and is therefore
    // refused during a run; the casts pick the right signal for each type.
    for (QObject* o : {static_cast<QObject*>(mnuClose), static_cast<QObject*>(cmdClose)}) {
        if (auto* a = qobject_cast<QAction*>(o)) connect(a, &QAction::triggered, this, &QWidget::close);
        if (auto* b = qobject_cast<QPushButton*>(o)) connect(b, &QPushButton::clicked, this, &QWidget::close);
    }
    // browse is pure virtual here, so the lambda reaches the subclass's version.
    connect(cmdBrowse, &QPushButton::clicked, this, [this] { browse(); });
    connect(txtPath, &QLineEdit::textChanged, this, &FolderExportWindow::txtPathChange);
    ui::selectAllOnFocus(txtPath);
    // The filter catches FocusOut on the path box so that txtPathLostFocus can normalise the text.
    txtPath->installEventFilter(this);
    // Clicks and check-box changes both re-evaluate Export; itemChanged also fires while items are
    // filled or checked in bulk, which loadFolders and the select handlers suppress with
    // QSignalBlocker.
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeView1Click(); });
    connect(TreeView1, &QTreeWidget::itemChanged, this, [this] { TreeView1Click(); });
    connect(TreeView1, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { mnuEdit->popup(TreeView1->viewport()->mapToGlobal(at)); });
}

void FolderExportWindow::loadFolders(const QString& list, std::optional<qint32> mainID) {
    ui::BusyScope busy;
    // Blocks signals so that creating and checking nodes does not call TreeView1Click once per
    // item.
    const QSignalBlocker quiet(TreeView1);
    const QIcon folder = style()->standardIcon(QStyle::SP_DirClosedIcon);
    // One node is there from the start; the first folder fills it.
    auto* first = new QTreeWidgetItem(TreeView1);
    first->setFlags(first->flags() | Qt::ItemIsUserCheckable);
    first->setCheckState(0, Qt::Unchecked);
    // nodes_ restarts with this one node; if the query fails or returns no rows, the tree keeps a
    // single blank, unchecked node, which nodeFolders reports as 0.
    nodes_ = {first};
    try {
        const ExportFolderRows rows = exportFolderRows(s_.link, list, mainID);
        for (int r = 0; r < rows.keys.size(); ++r) {
            // Row 0 reuses the ready-made node; each later row gets a new item, checkable and
            // unchecked, appended so that nodes_ follows row order.
            QTreeWidgetItem* node = r == 0 ? first : new QTreeWidgetItem(TreeView1);
            if (r > 0) {
                node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
                node->setCheckState(0, Qt::Unchecked);
                nodes_ << node;
            }
            node->setText(0, folderNodeText(rows.names, rows.values[r]));
            // Stored with its prefix, so key 12 becomes "Key-12"; nodeFolders reads it back.
            node->setData(0, Qt::UserRole, kKeyPrefix + rows.keys[r]);
            node->setIcon(0, folder);
        }
    } catch (const std::exception& e) {
        // On failure the error is shown, and the tree keeps the nodes filled before the throw.
        ui::MsgBox(sourceNumberDescription(currentError(objectName(), QString::fromLocal8Bit(e.what()))));
    }
}

QList<qint32> FolderExportWindow::nodeFolders() const {
    QList<qint32> out;
    for (QTreeWidgetItem* n : nodes_) {
        const QString key = n->data(0, Qt::UserRole).toString();
        // A checked node whose key lacks the prefix, or whose rest is not a number, also gives 0
        // because toInt fails to 0; a checked "Key-7" gives 7.
        out << (n->checkState(0) == Qt::Checked && key.startsWith(kKeyPrefix) ? key.mid(4).toInt() : 0);
    }
    return out;
}

QString FolderExportWindow::fBrowseForFolder(const QString& prompt) {
    // The folder prompt starts at whatever the path box now holds.
    return ui::prompts().browseForFolder(prompt, txtPath->text());
}

bool FolderExportWindow::Validate() const {
    for (QTreeWidgetItem* n : nodes_)
        if (n->checkState(0) == Qt::Checked) return true;
    return false;
}

// Blocks signals so TreeView1Click does not run for each node; the viewport is repainted by hand
// and the Export controls are set directly, with cmdExport still kept off while running_ is set.
void FolderExportWindow::mnuSelectAllClick() {
    const QSignalBlocker quiet(TreeView1);
    for (QTreeWidgetItem* n : nodes_)
        n->setCheckState(0, Qt::Checked);
    TreeView1->viewport()->update();
    mnuExport->setEnabled(true);
    cmdExport->setEnabled(!running_);
    cmdExport->setDefault(true);
    cmdExport->setFocus();
}

// Unchecks every node and moves the default button and focus to Close, since nothing is left to
// export.
void FolderExportWindow::mnuDeselectClick() {
    const QSignalBlocker quiet(TreeView1);
    for (QTreeWidgetItem* n : nodes_)
        n->setCheckState(0, Qt::Unchecked);
    TreeView1->viewport()->update();
    mnuExport->setEnabled(false);
    cmdExport->setEnabled(false);
    cmdClose->setDefault(true);
    cmdClose->setFocus();
}

void FolderExportWindow::TreeView1Click() {
    // During a run the Export controls belong to setRunning, so clicks in the tree change nothing.
    if (running_) return;
    if (Validate()) {
        mnuExport->setEnabled(true);
        cmdExport->setEnabled(true);
        cmdExport->setDefault(true);
    } else {
        mnuExport->setEnabled(false);
        cmdExport->setEnabled(false);
        cmdClose->setDefault(true);
    }
}

void FolderExportWindow::txtPathChange() {
    // Counts trimmed characters: an empty path disables the tree, more than two enable it, and one
    // or two leave it as it was (for example "C:" changes nothing).
    const int n = int(txtPath->text().trimmed().size());
    if (n == 0)
        TreeView1->setEnabled(false);
    else if (n > 2)
        TreeView1->setEnabled(true);
}

void FolderExportWindow::txtPathLostFocus() {
    // The text is set only when normalising changed it, so textChanged and txtPathChange fire only
    // on a real change.
    const QString path = outputPathText(txtPath->text());
    if (path != txtPath->text()) txtPath->setText(path);
}

bool FolderExportWindow::eventFilter(QObject* watched, QEvent* e) {
    // Only watches for focus-out; the event still goes on to the base filter, so the box behaves
    // as usual.
    if (watched == txtPath && e->type() == QEvent::FocusOut) txtPathLostFocus();
    return QDialog::eventFilter(watched, e);
}

void FolderExportWindow::cmdExportClick() {
    // Reached from both the button and the menu action; a click while a run is going is ignored.
    if (running_) return;
    if (!Validate()) {
        ui::MsgBox(QStringLiteral("No Folder was selected. Please select at least one Folder to export."),
                   ui::vbExclamation, QStringLiteral("Export"));
        return;
    }
    // The run works on the path as the box shows it once left.
    txtPathLostFocus();
    exportRun();
}

// Export is switched off both when a run starts and when it ends; afterwards the caller or a tree
// click turns it back on. Close, the path box, Browse and the menu actions follow the flag.
void FolderExportWindow::setRunning(bool on) {
    running_ = on;
    ui::setBusy(on);
    cmdExport->setEnabled(false);
    cmdClose->setEnabled(!on);
    txtPath->setReadOnly(on);
    cmdBrowse->setEnabled(!on);
    for (QAction* a : {mnuSelectAll, mnuDeselect, mnuExport, mnuClose})
        a->setEnabled(!on);
}

void FolderExportWindow::closeEvent(QCloseEvent* e) {
    // No unloading in the middle of a run.
    if (running_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Escape goes through reject, so it is ignored during a run as well.
void FolderExportWindow::reject() {
    if (!running_) QDialog::reject();
}

// ---------------------------------------------------------------------------

frmViewMedia::frmViewMedia(core::Session& s, QWidget* parent)
    : FolderExportWindow(s, QStringLiteral("frmViewMedia"), QStringLiteral("Viewer Media"),
                         QStringLiteral("Output Folder:"), parent) {
    // Only this window gets a menu bar; the same mnuEdit also serves as the tree's context menu.
    menuBar = new QMenuBar(this);
    menuBar->addMenu(mnuEdit);
    layout()->setMenuBar(menuBar);
    // Set through setText, so textChanged runs txtPathChange and sets the tree's enabled state
    // from the default path's length.
    txtPath->setText(defaultOutputPath());
    QString list;
    // If the field list query fails, the error is shown and loadFolders still runs with an empty
    // list.
    try {
        list = core::GetFolderFieldList(s_.link);
    } catch (const std::exception& e) {
        ui::MsgBox(sourceNumberDescription(currentError(objectName(), QString::fromLocal8Bit(e.what()))));
    }
    // No main ID is passed, so every folder is listed.
    loadFolders(list);
}

void frmViewMedia::OpenConnection(const QString& path) {
    // Opens the media connection that exportRun hands to MediaExport.
    archive::OpenConnection(MediaConn, path);
}

void frmViewMedia::browse() {
    const QString picked = fBrowseForFolder(QStringLiteral("Output Folder"));
    // A cancelled prompt returns empty and leaves the path as it was.
    if (!picked.isEmpty()) txtPath->setText(outputPathText(picked));
}

void frmViewMedia::exportRun() {
    // The run writes through MediaConn, which is closed below on success.
    MediaExport run(s_, txtPath->text(), &MediaConn);
    const int total = int(nodes_.size());
    // run.run gets the checked folder numbers and three callbacks (start, progress and idle), and
    // its result is passed to windowhost::settle; processEvents in each callback keeps the window
    // painting during the synchronous run.
    windowhost::settle(run.run(
        nodeFolders(),
        [&] {
            setRunning(true);
            // With more than one node the bar runs 1..total, so 8 nodes give 1..8; otherwise it
            // runs 1..100.
            ProgressBar1->setRange(1, total > 1 ? total : 100);
            ProgressBar1->setValue(1);
            ProgressBar1->show();
            QCoreApplication::processEvents();
        },
        [&](int done) {
            // done is clamped to the bar's minimum of 1.
            ProgressBar1->setValue(qMax(1, done));
            QCoreApplication::processEvents();
        },
        [] { QCoreApplication::processEvents(); }));
    const MediaExport::Ended outcome = run.ended();
    // running_ is set only in the start callback, so a run that ended before starting has nothing
    // to unlock.
    const bool wasRunning = running_;
    if (wasRunning) setRunning(false);
    ProgressBar1->hide();
    switch (outcome) {
    case MediaExport::Ended::Done:
        ui::MsgBox(QStringLiteral("Export to Viewer Media successful."), ui::vbInformation,
                   QStringLiteral("Successful"));
        // The connection is closed before accept closes the dialog.
        if (MediaConn.isOpen()) MediaConn.close();
        accept();
        return;
    case MediaExport::Ended::BadSyntax:
        // A path with bad syntax sends focus back to the path box with its text selected for
        // correction.
        txtPath->setFocus();
        txtPath->selectAll();
        return;
    case MediaExport::Ended::Declined:
        // If the user declined after the run had started, TreeView1Click re-enables Export when a
        // node is still checked.
        if (wasRunning) TreeView1Click();
        return;
    case MediaExport::Ended::Failed:
        // The failure text is shown only when the run gave one.
        if (!run.failure().isEmpty()) ui::MsgBox(run.failure());
        // As after any failed run: a click in the tree brings Export back.
        cmdExport->setEnabled(false);
        cmdClose->setEnabled(false);
        return;
    }
}

// ---------------------------------------------------------------------------

frmActiveDisk::frmActiveDisk(core::Session& s, QWidget* parent)
    : FolderExportWindow(s, QStringLiteral("frmActiveDisk"), QStringLiteral("Iomega Radiva Raze"),
                         QStringLiteral("Where is your removable media path  (Zip, Jazz, etc...)?"), parent) {
    // Same field list query as frmViewMedia, but loadFolders gets the session's current main ID,
    // so only that folder is listed.
    QString list;
    try {
        list = core::GetFolderFieldList(s_.link);
    } catch (const std::exception& e) {
        ui::MsgBox(sourceNumberDescription(currentError(objectName(), QString::fromLocal8Bit(e.what()))));
    }
    // Lists only the folder whose ID is the session's CurrentMainID.
    loadFolders(list, s_.handover.CurrentMainID);
    try {
        // Keeps the folder columns for CompareDB; if this query fails, they stay empty.
        folderColumns_ = exportFolderColumns(s_.link, list);
    } catch (const std::exception&) {
        // Shown by the loading above.
    }
}

bool frmActiveDisk::CompareDB(const QString& path) {
    try {
        // Compares the disc database at path against the folder and document columns; any
        // exception is shown and counts as no match.
        return archive::CompareDB(path, folderColumns_, exportDocumentColumns(s_.link));
    } catch (const std::exception& e) {
        ui::MsgBox(sourceNumberDescription(currentError(objectName(), QString::fromLocal8Bit(e.what()))));
    }
    return false;
}

void frmActiveDisk::browse() {
    const QString picked = fBrowseForFolder(QStringLiteral("Output Folder"));
    if (picked.isEmpty()) return;
    // The root of the removable medium the folder lies on.
    const QStorageInfo volume(picked);
    // If Export is enabled after the path changes, it gets focus and becomes the default so Enter
    // starts the export.
    txtPath->setText(outputPathText(volume.isValid() ? volume.rootPath() : picked));
    if (cmdExport->isEnabled()) {
        cmdExport->setFocus();
        cmdExport->setDefault(true);
    }
}

void frmActiveDisk::exportRun() {
    // An empty path is reported as a path-not-found error before anything touches the disk.
    if (txtPath->text().trimmed().isEmpty()) {
        ui::MsgBox(sourceNumberDescription(
            MirlError(err::PathNotFound, objectName(), QStringLiteral("Path not found"))));
        return;
    }
    // Keeps the busy cursor through the checks and the run; it is released on every return.
    ui::BusyScope busy;
    // The disc database path is derived from the output path and must exist as a file.
    const QString disc = discDatabasePath(txtPath->text());
    if (!QFileInfo(disc).isFile()) {
        ui::MsgBox(QStringLiteral("Please insert an MirlXP AD disk or download an evaluation version from "
                                  "https://mirlxp-ad.example/."),
                   ui::vbExclamation, QStringLiteral("Path Not Found"));
        // Export and Close are switched back on so the user can change the path and try again.
        cmdExport->setEnabled(true);
        cmdClose->setEnabled(true);
        return;
    }
    if (!CompareDB(disc)) {
        ui::MsgBox(QStringLiteral("Database fields does not match. Cannot export to Radiva Raze."), ui::vbExclamation,
                   ui::programTitle());
        cmdExport->setEnabled(true);
        cmdClose->setEnabled(true);
        return;
    }
    // The window is locked only after both checks have passed.
    setRunning(true);
    const int total = int(nodes_.size());
    ProgressBar1->setRange(1, total > 1 ? total : 100);
    ProgressBar1->setValue(1);
    ProgressBar1->show();
    try {
        // Progress arrives through the callback, clamped to 1, with processEvents keeping the bar
        // painted.
        exportToDisc(s_, txtPath->text(), nodeFolders(), [&](int done) {
            ProgressBar1->setValue(qMax(1, done));
            QCoreApplication::processEvents();
        });
    } catch (const std::exception& e) {
        // Undoes the lock by hand: the flag, the cursor, the menu actions, Browse and the path box
        // come back, while Export and Close stay disabled; a tree click brings Export back.
        running_ = false;
        ui::setBusy(false);
        for (QAction* a : {mnuSelectAll, mnuDeselect, mnuExport, mnuClose})
            a->setEnabled(true);
        cmdBrowse->setEnabled(true);
        txtPath->setReadOnly(false);
        cmdClose->setEnabled(false);
        showRunError(currentError(objectName(), QString::fromLocal8Bit(e.what())));
        return;
    }
    // On success the window is unlocked, the bar is hidden, the user is told and the dialog closes
    // with accept.
    setRunning(false);
    ProgressBar1->hide();
    ui::MsgBox(QStringLiteral("Export to Radiva Raze successful."), ui::vbInformation, QStringLiteral("Successful"));
    accept();
}

} // namespace mirl::archive
