/*
 * A dialog gathers image files into an ordered list, either from the Open dialog or by dropping
 * files on the list. It previews the clicked file, and lets the user reorder or remove entries or
 * join the selected ones into one document file. The list widget itself holds the order. entries()
 * and selection() read it into two lists of the same length, helpers such as moveUp, moveDown,
 * unselected and selectedEntries turn them into a new list, and refill writes that list back.
 * Create Doc joins the selected files with joinChosen, takes them off the list and opens frmDocs2
 * modally on the joined file kept in built_.
 */
#include "records/frmBatchImport.h"

#include "core/Session.h"
#include "core/viewer/CommonDialog.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/PageDocument.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"
#include "records/DocumentHost.h"
#include "records/DocumentImport.h"
#include "records/ImportList.h"
#include "records/Log.h"
#include "records/frmDocs2.h"
#include "windowhost/Outcomes.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace mirl::records {

namespace {

// The source name passed to currentError when a caught failure is described or logged.
const QString kFrmBatchImportSource = QStringLiteral("frmBatchImport");

MirlError frmBatchImportFailure() {
    return currentError(kFrmBatchImportSource, QStringLiteral("Unknown failure"));
}

// Auto-default is off, so Enter does not press whichever button has focus; only the one made
// default reacts.
QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QString& tip) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
}

void warn(const QString& text, const QString& title) {
    ui::MsgBox(text, ui::vbExclamation | ui::vbOKOnly, title);
}

} // namespace

frmBatchImport::frmBatchImport(core::Session& s, DocumentHost& host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      s_(s), host_(host) {
    setObjectName(QStringLiteral("frmBatchImport"));
    setWindowTitle(QStringLiteral("Create Documents For Currently Selected Folder"));

    cmdSelect =
        button(this, "cmdSelect", QStringLiteral("&Browse"), QStringLiteral("Select files to add to list"));
    // Browse is the default button, so Enter opens the file dialog.
    cmdSelect->setDefault(true);
    cmdNewDoc =
        button(this, "cmdNewDoc", QStringLiteral("&Create Doc"), QStringLiteral("Create New Document"));
    cmdCancel = button(this, "cmdCancel", QStringLiteral("E&xit"), QStringLiteral("Cancel import"));
    cmdRemove = button(this, "cmdRemove", QStringLiteral("&Remove"),
                       QStringLiteral("Remove a selected file from list"));
    cmdClear =
        button(this, "cmdClear", QStringLiteral("C&lear All"), QStringLiteral("Clear all files from list"));
    cmdImport = button(this, "cmdImport", QStringLiteral("&Open"), QStringLiteral("Import files"));
    // The hidden buttons are still connected below, so their handlers remain reachable by calling
    // them.
    for (QPushButton* hidden : {cmdRemove, cmdClear, cmdImport})
        hidden->hide();
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();

    Frame2 = new QGroupBox(this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    List1 = new QListWidget(Frame2);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    List1->setMinimumSize(ui::twipsToPixels(4200), ui::twipsToPixels(4500));
    List1->setContextMenuPolicy(Qt::CustomContextMenu);
    // An item view receives drag events on its viewport, so the drops are handled there through
    // eventFilter.
    List1->viewport()->setAcceptDrops(true);
    List1->viewport()->installEventFilter(this);
    cmdUp = button(Frame2, "cmdUp", QString(), QStringLiteral("Move Up"));
    cmdUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    cmdDown = button(Frame2, "cmdDown", QString(), QStringLiteral("Move Down"));
    cmdDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    moves->addWidget(cmdUp);
    moves->addWidget(cmdDown);
    moves->addStretch();
    auto* listBox = new QHBoxLayout(Frame2);
    listBox->addWidget(List1, 1);
    listBox->addLayout(moves);

    // The page document is a child of the dialog; ImgEdit1 shows whatever file it holds.
    document_ = new imaging::PageDocument(this);
    ImgEdit1 = new imageview::PageView(*document_, this);
    ImgEdit1->setObjectName(QStringLiteral("ImgEdit1"));
    ImgEdit1->setMinimumSize(ui::twipsToPixels(4500), ui::twipsToPixels(4500));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    auto* previewBox = new QVBoxLayout;
    previewBox->addWidget(ImgEdit1, 1);
    previewBox->addWidget(Label1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdSelect);
    buttons->addWidget(cmdNewDoc);
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    auto* panes = new QHBoxLayout;
    panes->addWidget(Frame2, 1);
    panes->addLayout(previewBox, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(buttons);
    all->addLayout(panes, 1);

    mnuMyPopUp = new QMenu(QStringLiteral("myPopup"), this);
    mnuMyPopUp->setObjectName(QStringLiteral("mnuMyPopUp"));
    mnuNewDoc = mnuMyPopUp->addAction(QStringLiteral("&Create Doc..."));
    mnuNewDoc->setObjectName(QStringLiteral("mnuNewDoc"));
    mnuRemove = mnuMyPopUp->addAction(QStringLiteral("&Remove"));
    mnuRemove->setObjectName(QStringLiteral("mnuRemove"));
    mnuRemoveAll = mnuMyPopUp->addAction(QStringLiteral("Remove &ALL"));
    mnuRemoveAll->setObjectName(QStringLiteral("mnuRemoveAll"));

    connect(cmdSelect, &QPushButton::clicked, this, [this] { cmdSelectClick(); });
    connect(cmdNewDoc, &QPushButton::clicked, this, [this] { cmdNewDocClick(); });
    connect(mnuNewDoc, &QAction::triggered, this, [this] { cmdNewDocClick(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(); });
    connect(cmdUp, &QPushButton::clicked, this, [this] { cmdUpClick(); });
    connect(cmdDown, &QPushButton::clicked, this, [this] { cmdDownClick(); });
    connect(cmdRemove, &QPushButton::clicked, this, [this] { cmdRemoveClick(); });
    connect(mnuRemove, &QAction::triggered, this, [this] { cmdRemoveClick(); });
    // A double-click removes every selected entry, not only the one clicked.
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] { cmdRemoveClick(); });
    connect(mnuRemoveAll, &QAction::triggered, this, [this] { mnuRemoveAllClick(); });
    connect(cmdClear, &QPushButton::clicked, this, [this] { cmdClearClick(); });
    connect(cmdImport, &QPushButton::clicked, this, [this] { cmdImportClick(); });
    connect(List1, &QListWidget::itemClicked, this, [this] { List1Click(); });
    // The request position is in viewport coordinates, so it is mapped from the viewport to place
    // the popup.
    connect(List1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { mnuMyPopUp->popup(List1->viewport()->mapToGlobal(at)); });
}

// entries() and selection() walk the same rows, so index i in both lists refers to the same list
// entry.
QStringList frmBatchImport::entries() const {
    QStringList out;
    for (int i = 0; i < List1->count(); ++i)
        out << List1->item(i)->text();
    return out;
}

QList<bool> frmBatchImport::selection() const {
    QList<bool> out;
    for (int i = 0; i < List1->count(); ++i)
        out << List1->item(i)->isSelected();
    return out;
}

void frmBatchImport::refill(const QStringList& entries) {
    // Clearing the widget also drops its selection and current row, so callers that want a row
    // selected must set it afterwards.
    List1->clear();
    List1->addItems(entries);
}

void frmBatchImport::clearPreview() {
    // An empty preview is all that is wanted: a failure to clear leaves the
    // old picture, which the next preview replaces.
    try {
        document_->setImage(QString());
        document_->close();
    } catch (...) {
        qCInfo(lcRecords) << "frmBatchImport: preview not cleared:" << frmBatchImportFailure().description();
    }
    // The path label is cleared even when clearing the document failed.
    Label1->clear();
}

void frmBatchImport::preview(const QString& file) {
    // Each step on its own: an unreadable file leaves the preview empty,
    // and the reason goes to the log once.
    bool logged = false;
    // Each step catches its own failure, so the later steps still run. std::exchange makes sure
    // only the first failure of one preview is logged.
    const auto step = [&](auto&& f) {
        try {
            f();
        } catch (...) {
            if (!std::exchange(logged, true))
                qCInfo(lcRecords) << "frmBatchImport: no preview of" << file << "-"
                                  << frmBatchImportFailure().description();
        }
    };
    // The old file is closed before the new one is set, and the document is opened only after the
    // page and the fit are set.
    step([this] { document_->close(); });
    step([this, &file] { document_->setImage(file); });
    step([this] { document_->setPage(1); });
    step([this] { ImgEdit1->fitTo(0); });
    step([this] { document_->open(); });
}

// ---------------------------------------------------------------------------
// Filling the list

void frmBatchImport::SeparateFiles(const QStringList& chosen) {
    // chosenEntries turns the dialog's result into list entries, which go after the existing ones.
    List1->addItems(chosenEntries(chosen));
}

void frmBatchImport::cmdSelectClick() {
    ui::FileDialogRequest req;
    req.title = QStringLiteral("Select files to import");
    // The filter is written in pipe form and converted by qtFilter into the form Qt's dialogs
    // take.
    req.filter = core::CommonDialog::qtFilter(QStringLiteral("TIF(*.tif)|*.tif;*.tiff"));
    req.multiSelect = true;
    const QStringList chosen = ui::prompts().openFiles(req);
    // An empty choice adds nothing to the list.
    if (!chosen.isEmpty()) SeparateFiles(chosen);
}

void frmBatchImport::List1DragDrop(const QStringList& files) {
    List1->addItems(droppedEntries(files));
}

bool frmBatchImport::eventFilter(QObject* watched, QEvent* event) {
    if (watched == List1->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // QDragEnterEvent derives from QDragMoveEvent, so this cast covers both event types. A
            // drag without URLs falls through to the base filter.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList files;
            // Only local-file URLs become entries; the drop is accepted even when none of them is
            // a local file.
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile()) files << url.toLocalFile();
            List1DragDrop(files);
            drop->acceptProposedAction();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// List operations

void frmBatchImport::List1Click() {
    const int row = List1->currentRow();
    // currentRow is -1 when no row is current, and then there is nothing to preview.
    if (row < 0) return;
    const QString file = List1->item(row)->text();
    preview(file);
    Label1->setText(file);
}

void frmBatchImport::afterMove(int select) {
    // A negative select from the move helpers means there is no row to select.
    if (List1->count() == 0 || select < 0) return;
    // ClearAndSelect leaves exactly this one row selected, and it becomes the current row that the
    // preview reads next.
    List1->setCurrentRow(select, QItemSelectionModel::ClearAndSelect);
    const QString file = List1->currentItem()->text();
    preview(file);
    Label1->setText(file);
}

void frmBatchImport::cmdDownClick() {
    // When m.moved is false, the list widget, its selection and the preview are left untouched.
    const ImportListMove m = moveDown(entries(), selection());
    if (!m.moved) return;
    refill(m.entries);
    afterMove(m.select);
}

void frmBatchImport::cmdUpClick() {
    const ImportListMove m = moveUp(entries(), selection());
    if (!m.moved) return;
    refill(m.entries);
    afterMove(m.select);
}

void frmBatchImport::cmdRemoveClick() {
    // The unselected entries are kept in order, so removing rows 1 and 3 of a, b, c, d leaves b,
    // d.
    refill(unselected(entries(), selection()));
    // The preview is cleared even when the previewed file is still in the list.
    clearPreview();
}

void frmBatchImport::mnuRemoveAllClick() {
    List1->clear();
    clearPreview();
}

void frmBatchImport::cmdClearClick() {
    // Clear All does exactly what Remove ALL does.
    mnuRemoveAllClick();
}

// ---------------------------------------------------------------------------
// Documents

void frmBatchImport::cmdNewDocClick() {
    const QStringList all = entries();
    const QList<bool> chosen = selection();
    // The selected entries are taken in list order, which sets the page order of the joined file.
    const QStringList pages = selectedEntries(all, chosen);
    // built_ is cleared first, so a failed or empty run leaves builtFile() empty.
    built_.clear();
    if (!pages.isEmpty()) {
        core::Result<QString> joined;
        {
            // The busy scope ends before settle, so any message that settle shows appears without
            // the busy state.
            ui::BusyScope busy;
            joined = joinChosen(s_, pages);
        }
        // When the join is not Done, the list keeps its entries and no form opens.
        if (windowhost::settle(std::move(joined.outcome)) != core::Outcome::Kind::Done) {
            ui::setBusy(false);
            return;
        }
        built_ = joined.value;
        // The files taken into the document leave the list.
        refill(unselected(all, chosen));
        // Once the list is empty, no entry is left to preview, so the picture is cleared.
        if (List1->count() == 0) clearPreview();
    }

    // Nothing was built, either because no entry was selected or because the list was empty; the
    // list count picks the message. With three entries and none selected, the user is told to
    // select files; with an empty list, to press Browse.
    if (built_.isEmpty()) {
        if (List1->count() > 0)
            warn(QStringLiteral("Please select image files from the list to create a new document."),
                 QStringLiteral("No files selected..."));
        else
            warn(QStringLiteral("Please press the Browse button to add files to the list."),
                 QStringLiteral("No files in list..."));
        return;
    }
    std::unique_ptr<frmDocs2> form;
    try {
        // The document form gets this dialog and a save bound to the joined file. A failure while
        // building it is shown and nothing opens.
        form = std::make_unique<frmDocs2>(s_, host_, *this, DocumentSave::withFile(s_, built_), this);
    } catch (...) {
        ui::MsgBox(numberDescription(frmBatchImportFailure(), QStringLiteral(" ")), ui::vbOKOnly);
        ui::setBusy(false);
        return;
    }
    ui::execModal(*form);
}

void frmBatchImport::cmdImportClick() {
    const QStringList all = entries();
    if (all.isEmpty()) {
        warn(QStringLiteral("Please select the image files to import"), QStringLiteral("No Files to Import"));
        cmdSelect->setFocus();
        cmdSelect->setDefault(true);
        return;
    }
    // One file gives range 0 to 1 starting at 0; five files give range 0 to 5 starting at 1. The
    // callback then sets the value to the count joined so far.
    ProgressBar1->setRange(0, all.size() == 1 ? 1 : int(all.size()));
    ProgressBar1->setValue(all.size() == 1 ? 0 : 1);
    {
        ui::BusyScope busy;
        // The files are imported into the folder whose number the workspace view shows.
        windowhost::settle(importJoined(s_, host_.view().folderNumberText(), all,
                                        [this](int joined) { ProgressBar1->setValue(joined); }));
    }
    // The busy state is cleared explicitly after the scope has ended.
    ui::setBusy(false);
}

void frmBatchImport::cmdCancelClick() {
    // Leaving clears the session's handover target path before the dialog closes.
    s_.handover.TargetFilePath.clear();
    QDialog::reject();
}

// Escape and the close box come here, so they also clear the handover path.
void frmBatchImport::reject() {
    cmdCancelClick();
}

} // namespace mirl::records
