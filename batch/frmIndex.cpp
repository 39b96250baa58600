/*
 * An indexing window: the user picks a waiting batch from a list, the station object (station_)
 * claims it and hands out its documents one at a time, each shown in a page viewer beside a panel
 * of field rows built from the station's columns. Commit or Delete moves on to the next document.
 * When the batch runs out, the list is reloaded. Choosing another batch, Refresh and closing all
 * hand the claimed batch back first. A commit waits for a database lock and finishes in callbacks.
 * A shared depth counter (operating_) marks running work so that the viewer losing its page
 * meanwhile is not reported. A draggable bar, measured in twips, divides the panel from the
 * viewer.
 */
#include "batch/frmIndex.h"

#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/PageDocument.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "platform/ui/Twips.h"
#include "platform/ui/WindowKeys.h"
#include "platform/ui/WorkerProgress.h"
#include "windowhost/Outcomes.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace mirl::batch {

namespace {

constexpr int kBar = 120;      // splitter bar width, twips
constexpr int kMinPane = 1500; // the pane and the viewer keep at least this much, twips
constexpr int kPanelRows = 17; // rows the panel always has

using ui::px;

// Creates a button owned by parent, with the object name and tooltip set.
QPushButton* pushButton(QWidget* parent, const char* name, const QString& caption, const QString& tip) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    return b;
}

// Formats the viewer's position, e.g. page 3 of a 7-page file gives "3 of 7". Most callers prefix
// it with "Pages: ".
QString pagesText(const imaging::PageDocument& d) {
    return QStringLiteral("%1 of %2").arg(d.page()).arg(d.pageCount());
}

// Shows what an outcome holds; whether it ended done.
bool settled(core::Outcome o) {
    return windowhost::settle(std::move(o)) == core::Outcome::Kind::Done;
}

// Marks an operation that decides itself what the viewer shows next. A
// commit that waits keeps its mark in the wait, which may end after the
// window: the count is held by a handle that knows when it is gone.
class Operating {
public:
    // Raises the shared depth for as long as this mark lives; shownPageLost stays silent while the
    // depth is above zero.
    explicit Operating(const std::shared_ptr<int>& depth) : depth_(depth) { ++*depth; }
    ~Operating() {
        // When the counter is already gone (its owner destroyed), the lock yields null and nothing
        // is decremented.
        if (const std::shared_ptr<int> depth = depth_.lock()) --*depth;
    }
    Operating(const Operating&) = delete;
    Operating& operator=(const Operating&) = delete;

private:
    // Weak, so a mark held by a pending commit never keeps the counter alive after the window.
    std::weak_ptr<int> depth_;
};

} // namespace

// ---------------------------------------------------------------------------
// Construction and loading

frmIndex::frmIndex(core::Session& session, QWidget* parent)
    : QWidget(parent), s_(session), station_(session) {
    setObjectName(QStringLiteral("frmIndex"));
    setWindowTitle(QStringLiteral("Index"));
    // Order matters: buildPanel, run from Form_Load, fills rows_ made by buildPane, and Form_Load
    // disables buttons built here, so Form_Load comes last.
    buildPane();
    buildViewer();
    buildPopUp();
    connectControls();
    Form_Load();
}

// The left pane: the batch list, the document count, the field rows and
// the Commit, Delete and Cancel buttons.
void frmIndex::buildPane() {
    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    lblBatches = new QLabel(QStringLiteral("Available Batches:"), Picture1);
    lblBatches->setObjectName(QStringLiteral("lblBatches"));
    cboBatches = new QComboBox(Picture1);
    cboBatches->setObjectName(QStringLiteral("cboBatches"));
    cmdRefresh = new QToolButton(Picture1);
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    cmdRefresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    cmdRefresh->setToolTip(QStringLiteral("Refresh Batch List"));
    Label2 = new QLabel(QStringLiteral("Total Docs:"), Picture1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(QStringLiteral("0"), Picture1);
    Label3->setObjectName(QStringLiteral("Label3"));
    cmdSubmit =
        pushButton(Picture1, "cmdSubmit", QStringLiteral("Commit"), QStringLiteral("Commit To Database"));
    // As the default button, Commit is what Enter in a field row presses.
    cmdSubmit->setDefault(true);
    ui::useWindowKeys(this);
    cmdDelete =
        pushButton(Picture1, "cmdDelete", QStringLiteral("&Delete"), QStringLiteral("Delete Document"));
    cmdCancel =
        pushButton(Picture1, "cmdCancel", QStringLiteral("&Cancel"), QStringLiteral("Cancel Indexing"));

    auto* pane = new QVBoxLayout(Picture1);
    pane->addWidget(lblBatches);
    auto* list = new QHBoxLayout;
    list->addWidget(cboBatches, 1);
    list->addWidget(cmdRefresh);
    pane->addLayout(list);
    auto* total = new QHBoxLayout;
    total->addWidget(Label2);
    total->addWidget(Label3);
    total->addStretch(1);
    pane->addLayout(total);
    // Filled by buildPanel; column 1 holds the entry widgets and takes the spare width.
    rows_ = new QGridLayout;
    rows_->setColumnStretch(1, 1);
    pane->addLayout(rows_);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    for (QPushButton* b : {cmdSubmit, cmdDelete, cmdCancel}) {
        // Each action button is at least 1000 twips wide, converted to pixels.
        b->setMinimumWidth(px(1000));
        actions->addWidget(b);
    }
    actions->addStretch(1);
    pane->addSpacing(px(150));
    pane->addLayout(actions);
    pane->addStretch(1);
}

// The splitter bar, the page viewer in its frame and the page buttons.
void frmIndex::buildViewer() {
    Picture2 = new QFrame(this);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->setFrameShape(QFrame::StyledPanel);
    // Picture2 is the splitter bar; this window filters its mouse events in eventFilter to drag
    // it.
    Picture2->setCursor(Qt::SplitHCursor);
    Picture2->installEventFilter(this);

    Frame1 = new QGroupBox(QStringLiteral("Pages: 0 of 0"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // Owned by this window; the viewer only shows it, and every page command below goes through
    // document_.
    document_ = new imaging::PageDocument(this);
    ImgEdit1 = new imageview::PageView(*document_, Frame1);
    ImgEdit1->setObjectName(QStringLiteral("ImgEdit1"));
    // Outside the tab order: the focus that leaves a control the window
    // switches off never lands on the page (which would read it again).
    ImgEdit1->setFocusPolicy(Qt::ClickFocus);
    (new QVBoxLayout(Frame1))->addWidget(ImgEdit1);

    cmdFirstPage = pushButton(this, "cmdFirstPage", QStringLiteral("|<<"), QStringLiteral("First Page"));
    cmdPreviousPage =
        pushButton(this, "cmdPreviousPage", QStringLiteral("<"), QStringLiteral("Previous Page"));
    cmdNextPage = pushButton(this, "cmdNextPage", QStringLiteral(">"), QStringLiteral("Next Page"));
    cmdLastPage = pushButton(this, "cmdLastPage", QStringLiteral(">>|"), QStringLiteral("Last Page"));
    // The page buttons start disabled and never become the default button, so Commit keeps that
    // role; EnableAll turns them on when a document is shown.
    for (QPushButton* b : {cmdFirstPage, cmdPreviousPage, cmdNextPage, cmdLastPage}) {
        b->setAutoDefault(false);
        b->setEnabled(false);
    }
}

// The viewer's right-click menu.
void frmIndex::buildPopUp() {
    mnuPopUp1 = new QMenu(QStringLiteral("PopUp1"), this);
    mnuPopUp1->setObjectName(QStringLiteral("mnuPopUp1"));
    // Adds a captioned action to the pop-up and names it so it can be found by object name.
    const auto item = [this](const char* name, const QString& caption) {
        QAction* a = mnuPopUp1->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mnuZoomIn = item("mnuZoomIn", QStringLiteral("Zoom In"));
    mnuZoomOut = item("mnuZoomOut", QStringLiteral("Zoom Out"));
    mnuPopUp1->addSeparator();
    mnuRotLeft = item("mnuRotLeft", QStringLiteral("Rotate Left"));
    mnuRotRight = item("mnuRotRight", QStringLiteral("Rotate Right"));
    mnuFlip = item("mnuFlip", QStringLiteral("Flip"));
    mnuPopUp1->addSeparator();
    mnuDelPage = item("mnuDelPage", QStringLiteral("Delete Current Page"));
    mnuPopUp1->addSeparator();
    mnuClose = item("mnuClose", QStringLiteral("Close"));
}

void frmIndex::connectControls() {
    // Closes the hosting MDI subwindow when there is one, otherwise this widget itself.
    const auto closeWindow = [this] {
        auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
        (sub ? static_cast<QWidget*>(sub) : this)->close();
    };
    // activated fires only on the user's choice, not on setCurrentIndex, so programmatic
    // selections call CheckBatch themselves (see Form_Activate).
    connect(cboBatches, &QComboBox::activated, this, [this](int index) {
        if (index != -1) CheckBatch();
    });
    connect(cmdRefresh, &QToolButton::clicked, this, [this] {
        // The held batch goes back to the queue before the list is read again.
        UpdateBatchStatus();
        LoadBatches();
    });
    connect(cmdDelete, &QPushButton::clicked, this, &frmIndex::DeleteDoc);
    connect(cmdSubmit, &QPushButton::clicked, this, &frmIndex::Commit);
    connect(cmdCancel, &QPushButton::clicked, this, closeWindow);
    connect(mnuClose, &QAction::triggered, this, closeWindow);
    connect(cmdFirstPage, &QPushButton::clicked, this, &frmIndex::FirstPage);
    connect(cmdPreviousPage, &QPushButton::clicked, this, &frmIndex::PreviousPage);
    connect(cmdNextPage, &QPushButton::clicked, this, &frmIndex::NextPage);
    connect(cmdLastPage, &QPushButton::clicked, this, &frmIndex::LastPage);
    connect(mnuZoomIn, &QAction::triggered, this, &frmIndex::ZoomIn);
    connect(mnuZoomOut, &QAction::triggered, this, &frmIndex::ZoomOut);
    connect(mnuRotLeft, &QAction::triggered, this, &frmIndex::RotLeft);
    connect(mnuRotRight, &QAction::triggered, this, &frmIndex::RotRight);
    connect(mnuFlip, &QAction::triggered, this, &frmIndex::Flip);
    connect(mnuDelPage, &QAction::triggered, this, &frmIndex::DelPage);
    connect(ImgEdit1, &imageview::PageView::rightButtonPressed, this, &frmIndex::ImgEdit1_MouseDown);
    connect(ImgEdit1, &imageview::PageView::pageDoubleClicked, this, [this] {
        if (!document_->isOpen()) return;
        ImgEdit1->fitTo(imaging::FitBest);
        // A double-click refits the page to the viewer and opens it again.
        document_->open();
    });
    connect(ImgEdit1, &imageview::PageView::selectionRectDrawn, this, [this](const QRect& r) {
        // A rectangle of total width plus height at most 1 is a click without a drag and is
        // ignored.
        if (document_->isOpen() && r.width() + r.height() > 1) ImgEdit1->zoomToRect(r);
    });
    // Saved elsewhere meanwhile: the caption follows the file as it is now.
    connect(document_, &imaging::PageDocument::reloadedFromDisk, this,
            [this] { Frame1->setTitle(QStringLiteral("Pages: ") + pagesText(*document_)); });
    connect(ImgEdit1, &imageview::PageView::pageLost, this, &frmIndex::shownPageLost);
}

frmIndex::~frmIndex() = default;

void frmIndex::Form_Load() {
    ui::BusyScope busy;
    // Starts at 10000 by 8695 twips, the same size sizeHint reports.
    resize(px(10000), px(8695));
    // Columns that cannot be read leave the rows empty; the queue still works.
    windowhost::settle(station_.loadColumns());
    buildPanel();
    LoadBatches();
    // Until a batch is chosen, only the list, Refresh and Cancel work.
    DisableAll();
    cmdRefresh->setEnabled(true);
    cboBatches->setEnabled(true);
    cmdCancel->setEnabled(true);
}

void frmIndex::buildPanel() {
    // Each list starts with a null so that row i sits at index i; rows are counted from 1.
    Text1_ = {nullptr};
    Combo1_ = {nullptr};
    Label1_ = {nullptr};
    const QList<core::FieldRow>& columns = station_.columns();
    // At least kPanelRows rows: with 5 columns there are 17 rows, 12 of them unused; with 20
    // columns there are 20.
    const int rows = std::max<int>(kPanelRows, int(columns.size()));
    for (int i = 1; i <= rows; ++i) {
        auto* label = new QLabel(Picture1);
        label->setObjectName(QStringLiteral("Label1_%1").arg(i));
        auto* text = new QLineEdit(Picture1);
        text->setObjectName(QStringLiteral("Text1_%1").arg(i));
        ui::selectAllOnFocus(text);
        auto* combo = new QComboBox(Picture1);
        combo->setObjectName(QStringLiteral("Combo1_%1").arg(i));
        label->hide();
        text->hide();
        combo->hide();
        rows_->addWidget(label, i, 0);
        rows_->addWidget(text, i, 1);
        // The text and the combo share one grid cell; at most one of them is shown per row.
        rows_->addWidget(combo, i, 1);
        // Typing in a row clears its combo's choice.
        connect(text, &QLineEdit::textChanged, combo, [combo] { combo->setCurrentIndex(-1); });
        Text1_ << text;
        Combo1_ << combo;
        Label1_ << label;
        // Rows past the last column stay hidden, unlabelled and empty.
        if (i > columns.size()) continue;
        const core::FieldRow& column = columns.at(i - 1);
        label->setText(column.name);
        if (column.dropDown()) {
            combo->addItems(column.items);
            combo->setCurrentIndex(-1);
        } else {
            // A column length of zero or less still gives a one-character field.
            text->setMaxLength(std::max(1, column.maxLength));
        }
        // Rows 1 and 2 are never shown; row 2's text carries the target folder number that
        // CheckBatch writes and Commit reads.
        if (i > 2) {
            label->show();
            (column.dropDown() ? static_cast<QWidget*>(combo) : text)->show();
        }
    }
    // Tab order: the rows, then the buttons, then the page buttons.
    QList<QWidget*> chain;
    // Every row joins the chain, taking its combo where that is the visible widget and its text
    // otherwise, hidden rows included.
    for (int i = 1; i <= rows; ++i)
        chain << (Combo1_.at(i)->isVisibleTo(Picture1) ? static_cast<QWidget*>(Combo1_.at(i)) : Text1_.at(i));
    chain << cmdSubmit << cmdDelete << cmdCancel << cmdFirstPage << cmdPreviousPage << cmdNextPage
          << cmdLastPage;
    for (int i = 1; i < chain.size(); ++i)
        setTabOrder(chain.at(i - 1), chain.at(i));
}

QString frmIndex::rowText(int row) const {
    // A row out of range gives an empty string; otherwise the value comes from whichever widget is
    // visible.
    if (row < 1 || row > rowCount()) return {};
    return Combo1_.at(row)->isVisibleTo(Picture1) ? Combo1_.at(row)->currentText() : Text1_.at(row)->text();
}

// ---------------------------------------------------------------------------
// Panel states

void frmIndex::ClearFields() {
    // Starts at row 3, so rows 1 and 2, including the folder number in row 2, survive a clear.
    for (int i = 3; i <= rowCount(); ++i) {
        Text1_.at(i)->clear();
        Combo1_.at(i)->setCurrentIndex(-1);
    }
}

void frmIndex::EnableFields() {
    for (int i = 1; i <= rowCount(); ++i) {
        Text1_.at(i)->setEnabled(true);
        Combo1_.at(i)->setEnabled(true);
    }
}

void frmIndex::DisableFields() {
    for (int i = 1; i <= rowCount(); ++i) {
        Text1_.at(i)->setEnabled(false);
        Combo1_.at(i)->setEnabled(false);
    }
}

void frmIndex::DisableAll() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{cmdSubmit, cmdDelete, cmdCancel, cboBatches, cmdRefresh,
                                         cmdFirstPage, cmdPreviousPage, cmdNextPage, cmdLastPage})
        w->setEnabled(false);
    DisableFields();
    // The document count is reset too; Commit puts its saved value back after calling this.
    Label3->setText(QStringLiteral("0"));
}

void frmIndex::EnableAll() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{cmdSubmit, cmdDelete, cmdCancel, cboBatches, cmdRefresh,
                                         cmdFirstPage, cmdPreviousPage, cmdNextPage, cmdLastPage})
        w->setEnabled(true);
    EnableFields();
}

// Just enough to choose another batch, refresh the list or leave.
void frmIndex::enableListing() {
    cboBatches->setEnabled(true);
    cmdRefresh->setEnabled(true);
    cmdCancel->setEnabled(true);
}

// ---------------------------------------------------------------------------
// The queue

qint32 frmIndex::selectedBatch() const {
    // Gives 0 when nothing is selected, otherwise the batch id stored as the item's data; callers
    // treat 0 as no batch.
    return cboBatches->currentIndex() < 0 ? 0 : cboBatches->currentData().toInt();
}

void frmIndex::LoadBatches() {
    // Marked so that a page lost while the viewer is cleared is not reported.
    const Operating operating(operating_);
    ui::BusyScope busy;
    // The window is emptied and disabled before the queue is read, so a failed read leaves an
    // empty list.
    cboBatches->clear();
    ClearFields();
    DisableAll();
    ClearImage();
    core::Result<QList<BatchRow>> batches = station_.waitingBatches();
    if (!settled(std::move(batches.outcome))) return;
    for (const BatchRow& b : batches.value)
        cboBatches->addItem(b.name.trimmed(), b.batchID);
    // No selection, and so no claim: the user or Form_Activate has to choose.
    cboBatches->setCurrentIndex(-1);
    lblBatches->setText(QStringLiteral("Available Batches:(%1)").arg(batches.value.size()));
    enableListing();
}

void frmIndex::noLongerAvailable(core::Outcome told) {
    // The station has let go of whatever it held of that batch.
    enableListing();
    // The folder number in row 2 goes with the batch.
    Text1(2)->clear();
    windowhost::settle(std::move(told));
    LoadBatches();
}

void frmIndex::CheckBatch() {
    const Operating operating(operating_);
    ui::BusyScope busy;
    const qint32 id = selectedBatch();
    // Nothing selected: nothing to claim.
    if (id == 0) return;
    if (station_.claimed() != 0 && station_.claimed() != id) {
        // One batch at a time: the one held so far goes back to the queue
        // before the new choice is looked at, so a refused choice leaves no
        // document of it to commit or delete.
        UpdateBatchStatus();
        ClearImage();
        ClearFields();
        DisableAll();
        enableListing();
    }
    // The station decides from the id and shown name; each refusal kind below leaves the window
    // differently.
    core::Result<Choice> chosen = station_.choose(id, cboBatches->currentText());
    switch (chosen.value) {
    case Choice::Gone:
        return noLongerAvailable(std::move(chosen.outcome));
    case Choice::NoFolder:
        windowhost::settle(std::move(chosen.outcome));
        // A batch without a folder is dropped from the list and the count is redrawn from what is
        // left.
        cboBatches->removeItem(cboBatches->currentIndex());
        cboBatches->setCurrentIndex(-1);
        cboBatches->setEnabled(true);
        cmdRefresh->setEnabled(true);
        lblBatches->setText(QStringLiteral("Available Batches:(%1)").arg(cboBatches->count()));
        ClearImage();
        return;
    case Choice::Refused:
        windowhost::settle(std::move(chosen.outcome));
        // A refused batch stays listed but deselected.
        cboBatches->setCurrentIndex(-1);
        ClearImage();
        return;
    case Choice::Failed:
        windowhost::settle(std::move(chosen.outcome));
        return;
    case Choice::Claimed:
        break;
    }
    // Stores the target folder in hidden row 2, where Commit reads it as the main id.
    Text1(2)->setText(QString::number(station_.targetFolder()));
    GetDocs();
    if (station_.claimed() == 0) return; // it had no document and ended
    // The list stays locked while a batch is held; enableListing unlocks it.
    cboBatches->setEnabled(false);
    core::Result<std::optional<int>> left = station_.documentsLeft(QStringLiteral("CheckBatch"));
    // The count is shown only when the station could tell it; the outcome is settled either way.
    if (left.value) Label3->setText(QString::number(*left.value));
    windowhost::settle(std::move(left.outcome));
}

void frmIndex::GetDocs() {
    const Operating operating(operating_);
    ui::BusyScope busy;
    // Rows 3 and up are emptied before the next document fills them.
    ClearFields();
    core::Result<Next> next = station_.nextDocument();
    windowhost::settle(std::move(next.outcome));
    switch (next.value) {
    case Next::Shown:
        // DisplayImage shows the file only if this path is the one the station judged.
        DisplayImage(station_.current()->docPath);
        EnableAll();
        // Focus lands on row 3, the first visible row, in whichever of its widgets is shown.
        if (rowCount() >= 3) {
            QWidget* first = Combo1(3)->isVisibleTo(Picture1) ? static_cast<QWidget*>(Combo1(3)) : Text1(3);
            first->setFocus();
        }
        return;
    case Next::Ended:
        ClearImage();
        ClearFields();
        DisableAll();
        enableListing();
        // The batch is used up: the list is read again without it.
        LoadBatches();
        return;
    case Next::Failed:
        // Failed: the panel is left as it was; the outcome was already settled above.
        return;
    }
}

void frmIndex::UpdateBatchStatus() {
    // Does nothing with no claim, so Refresh, batch switching and closing can call it
    // unconditionally.
    if (station_.claimed() == 0) return;
    ui::BusyScope busy;
    windowhost::settle(station_.release());
}

void frmIndex::DeleteDoc() {
    if (!station_.current()) return;
    const Operating operating(operating_);
    ui::BusyScope busy;
    // The viewer lets go of the file before it is deleted.
    document_->close();
    // The viewer is also given an empty image, so it keeps nothing of the file.
    document_->setImage(QString());
    core::Result<Step> deleted = station_.deleteDocument();
    switch (deleted.value) {
    case Step::Gone:
        return noLongerAvailable(std::move(deleted.outcome));
    case Step::Refused:
        windowhost::settle(std::move(deleted.outcome));
        return;
    case Step::Done:
        break;
    }
    // Done: the next document of the batch is shown, or the batch ends.
    GetDocs();
}

// ---------------------------------------------------------------------------
// Validation and the commit

QList<IndexEntry> frmIndex::panelEntries() const {
    QList<IndexEntry> entries;
    // Stops at the shorter of the panel and the column list. Entry 0 is row 1, and each entry
    // carries both the text and the combo choice for the station to sort out.
    for (int row = 1; row <= rowCount() && row <= station_.columns().size(); ++row)
        entries.append({Text1(row)->text(), Combo1(row)->currentText()});
    return entries;
}

void frmIndex::putBack(const QList<IndexEntry>& entries) {
    // Entry i belongs to row i + 1.
    for (int i = 0; i < entries.size(); ++i) {
        QLineEdit* text = Text1(i + 1);
        QComboBox* combo = Combo1(i + 1);
        // The text goes first: setting it fires textChanged, which clears the combo. The combo is
        // then chosen again below. Unchanged values are not written, so no clear is fired for
        // them.
        if (text->text() != entries.at(i).text) text->setText(entries.at(i).text);
        // A date chosen from the list is shown month first when the list has it so.
        if (combo->currentText() != entries.at(i).choice) {
            // A choice the list does not hold leaves the combo as it is.
            const int same = combo->findText(entries.at(i).choice);
            if (same >= 0) combo->setCurrentIndex(same);
        }
    }
}

bool frmIndex::checkEntries(QList<core::DocumentField>* fields) {
    QList<IndexEntry> entries = panelEntries();
    // The station checks the values; showCheck puts the station's form of them back and reports.
    core::Result<EntryCheck> checked = station_.checkEntries(entries);
    return showCheck(entries, std::move(checked), fields);
}

bool frmIndex::showCheck(const QList<IndexEntry>& entries, core::Result<EntryCheck> checked,
                         QList<core::DocumentField>* fields) {
    // The entries come back before the outcome's box, so the box shows over the values that were
    // checked.
    putBack(entries);
    windowhost::settle(std::move(checked.outcome));
    const EntryCheck& c = checked.value;
    if (c.accepted) {
        if (fields) *fields = c.fields;
        return true;
    }
    // Commit disabled everything; a correctable refusal gives the panel back for editing.
    if (c.correctable) EnableAll();
    if (c.entry >= 0) {
        // c.entry is 0-based: entry 0 is row 1. onList says whether the offending value lives in
        // the combo or in the text.
        QWidget* entry = c.onList ? static_cast<QWidget*>(Combo1(c.entry + 1)) : Text1(c.entry + 1);
        entry->setFocus();
        if (!c.onList) Text1(c.entry + 1)->selectAll();
    }
    return false;
}

bool frmIndex::ValidateData() {
    // Checks only; the accepted fields are not collected.
    return checkEntries(nullptr);
}

void frmIndex::Commit() {
    if (!station_.current()) return;
    // Both last until the commit has ended, however long it waits.
    auto operating = std::make_shared<Operating>(operating_);
    auto busy = std::make_shared<ui::BusyScope>();
    // The count is saved because DisableAll resets it to 0.
    const QString left = Label3->text();
    DisableAll();
    // The count stays as it is while the entries are checked (a refusal's
    // box shows over it) and the document is committed.
    Label3->setText(left);
    // A refused or failed commit leaves the count as it was.
    const auto giveBack = [this, left] {
        EnableAll();
        Label3->setText(left);
    };
    // A file the station refuses stops the commit before any lock is taken.
    if (!settled(station_.fileRefusal())) return giveBack();
    // The entries are checked against the columns as they are now and the
    // document committed once another station's change of the database is
    // over: the window shows the wait, which can be left. The stamper's
    // boxes come once the commit has ended, not while it holds the lock.
    const qint32 mainID = Text1(2)->text().toInt();
    // Carries the check, the commit result and the stamper's outcomes from the locked work to the
    // callback that shows them.
    struct Committing {
        QList<IndexEntry> entries; // as the check put them
        core::Result<EntryCheck> checked;
        core::Result<IndexStation::Committed> committed;
        std::vector<core::Outcome> stamped;
    };
    db::runLocked(
        s_.link.sharedConn(), commitLock(this),
        [this, entries = panelEntries(), mainID] {
            Committing c{entries, {}, {}, {}};
            c.checked = station_.checkEntries(c.entries);
            if (c.checked.value.accepted)
                c.committed = station_.commit(c.checked.value.fields, mainID,
                                              [&c](core::Outcome o) { c.stamped.push_back(std::move(o)); });
            return c;
        },
        [this, operating, busy, left, giveBack](Committing&& c) {
            // A refused check has already focused the bad entry; only the count is restored.
            if (!showCheck(c.entries, std::move(c.checked), nullptr)) {
                Label3->setText(left);
                return;
            }
            // The stamper's messages come before the commit's own outcome.
            for (core::Outcome& o : c.stamped)
                windowhost::settle(std::move(o));
            switch (c.committed.value.step) {
            case Step::Refused:
                windowhost::settle(std::move(c.committed.outcome));
                return giveBack();
            case Step::Gone:
                return noLongerAvailable(std::move(c.committed.outcome));
            case Step::Done:
                break;
            }
            // The remaining count is shown only when the commit reported one.
            if (c.committed.value.left) Label3->setText(QString::number(*c.committed.value.left));
            windowhost::settle(std::move(c.committed.outcome));
            GetDocs();
        },
        [this, operating, busy, giveBack](const MirlError& e) {
            // Left by the user: the entries stay, to commit again.
            if (e.number() != err::DialogCancelled) windowhost::settle(station_.commitRefused(e));
            giveBack();
        });
}

void frmIndex::preselect(qint32 batchID, const QString& name) {
    BatchID = batchID;
    BatchName = name;
    // When the window is not yet visible, the Show or activation event applies the request through
    // event().
    if (isVisible()) Form_Activate();
}

void frmIndex::Form_Activate() {
    // Nothing pending: an ordinary activation does nothing.
    if (BatchID == 0 && BatchName.isEmpty()) return;
    int index = -1;
    if (BatchID != 0) {
        // An id takes precedence over a name; only when it is 0 is the name matched,
        // case-insensitively, against the trimmed list names, and the first match wins.
        index = cboBatches->findData(BatchID);
    } else {
        for (int i = 0; i < cboBatches->count() && index < 0; ++i)
            if (cboBatches->itemText(i).compare(BatchName.trimmed(), Qt::CaseInsensitive) == 0) index = i;
    }
    // The request is consumed before CheckBatch, so the next activation does not choose it again.
    BatchID = 0;
    BatchName.clear();
    // An unmatched request still clears any current selection.
    cboBatches->setCurrentIndex(index);
    if (index != -1) CheckBatch();
}

// ---------------------------------------------------------------------------
// The page viewer

void frmIndex::DisplayImage(const QString& path) {
    ui::BusyScope busy;
    try {
        // Only the file judged: shown from the opening that was checked, and
        // read again and saved through its batch folder's descriptor.
        const OpenedFilePtr& judged = station_.shownFile();
        // Only a non-empty path equal to the judged file's path is shown; any other path empties
        // the viewer and its caption.
        if (judged && !path.isEmpty() && path == judged->at().path()) {
            // Opens through the judged file's descriptor and always starts at page 1, best fit.
            document_->setImage(judged->at(), judged->fd());
            document_->setPage(1);
            document_->open();
            ImgEdit1->fitTo(imaging::FitBest);
            Frame1->setTitle(QStringLiteral("Pages: ") + pagesText(*document_));
            EnablePage();
        } else {
            document_->setImage(QString());
            document_->close();
            Frame1->setTitle(QString());
        }
    } catch (const std::exception& e) {
        // An exception becomes an error box, and the viewer keeps whatever state it had reached.
        ui::showError(QStringLiteral("DisplayImage"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmIndex::ClearImage() {
    document_->close();
    document_->setImage(QString());
    Frame1->setTitle(QString());
    // With the document closed, this disables the page buttons.
    EnablePage();
}

void frmIndex::EnablePage() {
    // Returns at once while a document is open; otherwise it clears the caption and disables the
    // four page buttons.
    if (document_->isOpen()) return;
    Frame1->setTitle(QString());
    for (QPushButton* b : {cmdFirstPage, cmdPreviousPage, cmdNextPage, cmdLastPage})
        b->setEnabled(false);
}

void frmIndex::pageMoved() {
    document_->open();
    // Opens the page set just before and redraws the caption.
    Frame1->setTitle(pagesText(*document_));
}

void frmIndex::FirstPage() {
    if (!document_->isOpen()) return;
    document_->setPage(1);
    pageMoved();
}

void frmIndex::LastPage() {
    if (!document_->isOpen()) return;
    document_->setPage(document_->pageCount());
    pageMoved();
}

void frmIndex::NextPage() {
    // Does nothing on the last page; PreviousPage likewise stops on page 1.
    if (!document_->isOpen() || document_->page() >= document_->pageCount()) return;
    document_->setPage(document_->page() + 1);
    pageMoved();
}

void frmIndex::PreviousPage() {
    if (!document_->isOpen() || document_->page() <= 1) return;
    document_->setPage(document_->page() - 1);
    pageMoved();
}

void frmIndex::ZoomIn() {
    // Steps of 25 with a ceiling of 6500: from 100 zoom reaches 6500 exactly and stops there.
    if (!document_->isOpen() || ImgEdit1->zoom() >= 6500) return;
    ImgEdit1->setZoom(ImgEdit1->zoom() + 25);
    ImgEdit1->refresh();
}

void frmIndex::ZoomOut() {
    // From 100 the steps go 75, 50, 25; then 25 ≤ 27 stops further zooming out.
    if (!document_->isOpen() || ImgEdit1->zoom() <= 27) return;
    ImgEdit1->setZoom(ImgEdit1->zoom() - 25);
    ImgEdit1->refresh();
}

void frmIndex::shownPageLost(bool fileGone) {
    // A reload while the window works (a box closed gives the viewer the
    // focus back): what that work ends with is shown and said.
    if (*operating_ > 0) return;
    // The document's file gone with the document: another station committed
    // or deleted it.
    if (fileGone && !station_.holdsCurrent()) return noLongerAvailable(station_.giveUp());
    // A page that changed keeps the caption, recounted; a file that is gone clears it and disables
    // the page buttons.
    Frame1->setTitle(fileGone ? QString() : QStringLiteral("Pages: ") + pagesText(*document_));
    if (fileGone) EnablePage();
    // The viewer supplies the message for either case and the current image.
    ui::MsgBox(imageview::PageView::lostPageText(fileGone, document_->image()),
               ui::vbOKOnly | ui::vbExclamation);
}

void frmIndex::turn(int degrees, const char* tag) {
    ui::BusyScope busy;
    // The busy cursor is up even when nothing is open.
    if (!document_->isOpen()) return;
    try {
        // Only the page the user saw is turned.
        if (!ImgEdit1->confirmShownPage()) return;
        // Saved at once: the committed document is a copy of this file.
        document_->rotate(degrees);
        // Being saved elsewhere: the turn stays shown, to save with the next.
        if (!windowhost::saveUnlessBusy([this] { document_->save(); })) return;
        Frame1->setTitle(QStringLiteral("Pages: ") + pagesText(*document_));
    } catch (const std::exception& e) {
        // The tag names the command in the error box.
        ui::showError(QString::fromLatin1(tag), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmIndex::RotLeft() {
    // A left turn is 270 degrees clockwise; RotRight is 90 and Flip is 180.
    turn(270, "RotateLeft");
}

void frmIndex::RotRight() {
    turn(90, "RotateRight");
}

void frmIndex::Flip() {
    turn(180, "Flip");
}

void frmIndex::DelPage() {
    // Needs an open document with at least one page.
    if (!document_->isOpen() || document_->pageCount() <= 0) return;
    // Only the page the user saw is deleted.
    if (!ImgEdit1->confirmShownPage() || !document_->isOpen()) return;
    // Deleting the only page deletes the whole document through DeleteDoc.
    if (document_->pageCount() == 1) return DeleteDoc();
    ui::BusyScope busy;
    // The file position is kept to reopen the same file after the page edit.
    const FileAt shown = document_->imageAt();
    try {
        const int page = document_->page();
        // The page shown goes, wherever another window's save has moved it.
        imaging::TiffFile file(document_->snapshot());
        // Removes one page, the one shown, from a copy of the current file, then saves it.
        file.deletePages(page, 1);
        file.save();
        // The page that moved into the deleted one's place, or the new last page.
        document_->setImage(shown);
        const int next = file.pageAfterSave(page);
        // When pageAfterSave gives no page, the new last page is shown, never below 1; e.g. 4
        // pages left gives page 4.
        document_->setPage(next > 0 ? next : std::max(1, file.pageCount()));
        document_->open();
        Frame1->setTitle(QStringLiteral("Pages: ") + pagesText(*document_));
    } catch (const std::exception& e) {
        // After a failure the viewer rereads the file if it changed, so the caption counts what is
        // really on disk.
        ImgEdit1->reloadIfChanged();
        Frame1->setTitle(QStringLiteral("Pages: ") + pagesText(*document_));
        ui::showError(QStringLiteral("DelPage"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmIndex::ImgEdit1_MouseDown(const QPoint& globalPos) {
    // The page commands work only with an open document; Close always stays enabled.
    if (!document_->isOpen())
        for (QAction* a : {mnuZoomIn, mnuZoomOut, mnuRotLeft, mnuRotRight, mnuFlip, mnuDelPage})
            a->setEnabled(false);
    else
        for (QAction* a : {mnuZoomIn, mnuZoomOut, mnuRotLeft, mnuRotRight, mnuFlip, mnuDelPage})
            a->setEnabled(true);
    // A null position sets the item states without opening the menu.
    if (!globalPos.isNull()) mnuPopUp1->popup(globalPos);
}

// ---------------------------------------------------------------------------
// Layout and splitter

void frmIndex::layoutControls() {
    const int w = width();
    const int h = height();
    // The stored pane width, converted to pixels, but never narrower than the pane's layout needs.
    const int pane = std::max(px(paneWidth_), Picture1->layout()->minimumSize().width());
    const int bar = px(kBar);
    Picture1->setGeometry(0, 0, pane, h);
    Picture2->setGeometry(pane, 0, bar, h);
    // Page buttons are at least 500 twips wide, or as wide and tall as the largest of their size
    // hints.
    int buttonW = px(500);
    int buttonH = 0;
    for (QPushButton* b : {cmdFirstPage, cmdPreviousPage, cmdNextPage, cmdLastPage}) {
        buttonW = std::max(buttonW, b->sizeHint().width());
        buttonH = std::max(buttonH, b->sizeHint().height());
    }
    const int frameLeft = pane + bar;
    // A 60-twip right margin; clamped to 0 on very narrow windows.
    const int frameWidth = std::max(0, w - frameLeft - px(60));
    const int frameHeight = std::max(0, h - buttonH - px(150));
    Frame1->setGeometry(frameLeft, 0, frameWidth, frameHeight);
    const int gap = px(20);
    // Previous and First sit left of the frame's centre, Next and Last right of it. With centre
    // 300, button 40 and gap 2: First 218, Previous 260, Next 302, Last 344.
    const int centre = frameLeft + frameWidth / 2;
    const int top = frameHeight + px(60);
    cmdNextPage->setGeometry(centre + gap, top, buttonW, buttonH);
    cmdLastPage->setGeometry(centre + 2 * gap + buttonW, top, buttonW, buttonH);
    cmdPreviousPage->setGeometry(centre - buttonW, top, buttonW, buttonH);
    cmdFirstPage->setGeometry(centre - 2 * buttonW - gap, top, buttonW, buttonH);
    // An open page is refitted to the new frame size.
    if (document_->isOpen()) ImgEdit1->fitTo(imaging::FitBest);
}

QSize frmIndex::sizeHint() const {
    return QSize(px(10000), px(8695)).expandedTo(minimumSizeHint());
}

QSize frmIndex::minimumSizeHint() const {
    const QSize pane = Picture1->layout()->minimumSize();
    // Width fits the current pane, the bar and the smallest viewer, all in twips; height is what
    // the pane layout needs.
    return {px(paneWidth_ + kBar + kMinPane), pane.height()};
}

void frmIndex::Picture2_MouseMove(int xTwips) {
    // The pointer's x on the bar is added to the pane width. The widest pane leaves the bar and a
    // minimum viewer: a 6000-twip window allows 4380, and a 2500-twip window gives 880, raised to
    // 1500, so the pane stays at 1500.
    const int widest = std::max(kMinPane, ui::pixelsToTwips(width()) - kBar - kMinPane);
    paneWidth_ = std::clamp(paneWidth_ + xTwips, kMinPane, widest);
    layoutControls();
}

void frmIndex::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutControls();
}

bool frmIndex::eventFilter(QObject* watched, QEvent* event) {
    // Press starts a drag and release ends it; moves while dragging resize the pane. All three are
    // consumed so the bar handles nothing else.
    if (watched == Picture2) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            splitterMoving_ = true;
            return true;
        case QEvent::MouseButtonRelease:
            splitterMoving_ = false;
            return true;
        case QEvent::MouseMove:
            if (splitterMoving_)
                Picture2_MouseMove(ui::pixelsToTwips(int(static_cast<QMouseEvent*>(event)->position().x())));
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool frmIndex::event(QEvent* e) {
    const bool handled = QWidget::event(e);
    // Runs after the base handling, so a pending preselect is applied whenever the window is shown
    // or activated.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) Form_Activate();
    return handled;
}

void frmIndex::closeEvent(QCloseEvent* e) {
    // A commit waiting for the database ends first; the window closes after.
    if (!closed_ && ui::WorkerProgress::closeAfterWork(this)) return e->ignore();
    // Leaving by any way hands the claimed batch back; closing is never refused.
    if (!closed_ && s_.link.SharedConn && s_.link.SharedConn->isOpen()) UpdateBatchStatus();
    // Marks the window closed so a later close event skips both steps above.
    closed_ = true;
    e->accept();
}

} // namespace mirl::batch
