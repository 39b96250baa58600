/*
 * Implements the "Document Manager" window, its in-place cell editor and its refresh-rate dialog.
 * frmBatchMgr lists the batches in lvw1, one row per batch, keeping each batch's ID, status,
 * priority, station and gone-claimer flag as data on the name column; shownOf reads these back for
 * every status, priority or delete request, which BatchQueue carries out under a database lock
 * through db::runLocked. BatchCellEditor opens a drop-down on a selected row's Status or Priority
 * cell for administrators and applies only a choice the user actually makes. Timer1 ticks once a
 * second while a refresh rate is set, counts down in the status bar and reloads the list, except
 * while an edit is open (editing_) or a locked change is pending (waiting_). frmRefreshRate edits
 * the rate, saves it on any way of closing and updates the manager's timer, countdown and panels.
 */
#include "batch/frmBatchMgr.h"

#include "batch/BatchRecords.h"
#include "core/Session.h"
#include "core/settings/AppSettings.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/LockKeys.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/StoredGeometry.h"
#include "platform/ui/Twips.h"
#include "windowhost/Outcomes.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace mirl::batch {

namespace {

// The least width and height, in twips, of the outer window, enforced by placeWindow and
// resizeEvent.
constexpr int kMinTwips = 2000;
// Set on a cell's drop-down once the user has chosen from it.
constexpr const char* kPicked = "picked";

using ui::px;
using ui::tw;

// A column's header text and its base width in twips; buildList widens a column whose header would
// not fit.
struct ColumnDef {
    const char* header;
    int twips;
};
constexpr ColumnDef kColumns[] = {{"Batch Name", 2400}, {"Documents", 1100},  {"Queue", 1100},
                                  {"Status", 1200},     {"Priority", 650},    {"User ID", 1100},
                                  {"Station ID", 1100}, {"Description", 1600}};

// The rate as the settings hold it, read as whole minutes (0 for no number).
int rateMinutes(const QString& text) {
    // Example: " 5 " gives 5, while "abc", "" and "-3" give 0, which the callers read as no timed
    // reload.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok && v > 0 ? v : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// The in-place editor

BatchCellEditor::BatchCellEditor(frmBatchMgr& owner) : QStyledItemDelegate(&owner), owner_(owner) {}

// Returns no editor when mayEdit refuses, so non-administrators and other columns never get a
// drop-down.
QWidget* BatchCellEditor::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
    if (!owner_.mayEdit(index.column())) return nullptr;
    auto* cbo = new QComboBox(parent);
    // Cleared by buildList's closeEditor connection; while it is set, Timer1_Timer holds off the
    // reload.
    owner_.editing_ = true;
    cbo->setObjectName(QStringLiteral("cboList"));
    // Status offers only "Ready" and "On Hold"; priority offers 1 to 5.
    if (index.column() == frmBatchMgr::colStatus)
        cbo->addItems({QStringLiteral("Ready"), QStringLiteral("On Hold")});
    else
        cbo->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                       QStringLiteral("5")});
    // Only a choice the user makes is applied, at once. Leaving the editor
    // otherwise (Escape, Enter, a click elsewhere) writes nothing: what it
    // shows before a choice is only where the list starts.
    connect(cbo, &QComboBox::activated, this, [this, cbo] {
        // The mark is what setModelData checks, so only this path writes; the commit goes first,
        // then the editor closes.
        cbo->setProperty(kPicked, true);
        // createEditor is const, but emitting the delegate's signals needs a non-const object.
        emit const_cast<BatchCellEditor*>(this)->commitData(cbo);
        emit const_cast<BatchCellEditor*>(this)->closeEditor(cbo);
    });
    return cbo;
}

void BatchCellEditor::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* cbo = static_cast<QComboBox*>(editor);
    const QString shown = index.data().toString();
    // The current state or priority; a state other than the two starts at "Ready".
    const int at = cbo->findText(shown);
    // Example: a status shown as something other than the two choices starts at "Ready" (index 0);
    // a priority not in the list leaves nothing current (-1).
    cbo->setCurrentIndex(at >= 0 ? at : (index.column() == frmBatchMgr::colStatus ? 0 : -1));
}

void BatchCellEditor::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
    // An editor closed without a user's choice writes nothing.
    if (!editor->property(kPicked).toBool()) return;
    const QString choice = static_cast<QComboBox*>(editor)->currentText();
    // The list is flat, so the index's row is also the top-level item's position.
    QTreeWidgetItem* item = owner_.lvw1->topLevelItem(index.row());
    if (!item || choice.isEmpty()) return;
    if (index.column() == frmBatchMgr::colStatus)
        owner_.ChangeStatus(item, choice);
    else if (index.column() == frmBatchMgr::colPriority)
        owner_.ChangePriority(item, choice);
}

// ---------------------------------------------------------------------------
// The window

frmBatchMgr::frmBatchMgr(core::Session& session, OpenIndexing openIndexing, QWidget* parent)
    : QWidget(parent), s_(session), queue_(session), openIndexing_(std::move(openIndexing)) {
    setWindowTitle(QStringLiteral("Document Manager"));
    // Holds the busy state through construction, including the first LoadDocs.
    ui::BusyScope busy;

    buildList();
    buildStatusBar();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, &frmBatchMgr::Timer1_Timer);

    buildMenu();
    connect(lvw1, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int column) { editCell(item, column); });
    connect(lvw1, &QTreeWidget::itemDoubleClicked, this, [this] { lvw1_DblClick(); });
    connect(lvw1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { lvw1_RightClick(lvw1->viewport()->mapToGlobal(p)); });

    LoadDocs();
    panels_[0]->setText(QStringLiteral("Refresh Rate: ") + s_.settings.RefreshRate +
                        QStringLiteral(" min(s)"));
    const int minutes = rateMinutes(s_.settings.RefreshRate);
    // Timer1 ticks every second only when a rate is set; iMinutes holds the rate in seconds, so 5
    // minutes gives 300.
    setTimerInterval(minutes != 0 ? 1000 : 0);
    iMinutes = qint16(minutes * 60);
}

// The batch list, its columns and its cell editor.
void frmBatchMgr::buildList() {
    lvw1 = new QTreeWidget(this);
    lvw1->setObjectName(QStringLiteral("lvw1"));
    lvw1->setRootIsDecorated(false);
    lvw1->setUniformRowHeights(true);
    lvw1->setAllColumnsShowFocus(true);
    lvw1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells open for editing only through editCell, on a click, never through the view's own
    // triggers.
    lvw1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvw1->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* editor = new BatchCellEditor(*this);
    lvw1->setItemDelegate(editor);
    // Every editor close, chosen or not, ends the edit hold on the timed reload.
    connect(editor, &QAbstractItemDelegate::closeEditor, this, [this] { editing_ = false; });
    QStringList headers;
    for (const auto& c : kColumns)
        headers << QString::fromLatin1(c.header);
    lvw1->setHeaderLabels(headers);
    const QFontMetrics fm = lvw1->header()->fontMetrics();
    // Example: 2400 twips, converted by px, stays unless the header text plus two text heights is
    // wider.
    for (int i = 0; i < int(std::size(kColumns)); ++i)
        lvw1->setColumnWidth(
            i, std::max(px(kColumns[i].twips), fm.horizontalAdvance(headers[i]) + fm.height() * 2));
    // A station is an address, also one whose program is gone.
    const QFontMetrics items = lvw1->fontMetrics();
    // Room for the "(gone) " prefix before the longest dotted address.
    lvw1->setColumnWidth(
        colStationID,
        std::max(lvw1->columnWidth(colStationID),
                 items.horizontalAdvance(QStringLiteral("(gone) 255.255.255.255")) + items.height()));
    // Both the list and its viewport are filtered, so F5, Delete and lock-key releases reach
    // eventFilter.
    lvw1->installEventFilter(this);
    lvw1->viewport()->installEventFilter(this);
}

// The status bar: the refresh rate, the time left, the lock keys and the clock.
void frmBatchMgr::buildStatusBar() {
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    const QStringList tips{QStringLiteral("Click to change Refresh Rate"),
                           QStringLiteral("Time left before list is refreshed"),
                           QString(),
                           QString(),
                           QString(),
                           QString()};
    // Six panels: rate, time left, Caps, Num, date and time; only the first two stretch with the
    // bar.
    for (int i = 0; i < 6; ++i) {
        auto* l = new QLabel(StatusBar1);
        l->setToolTip(tips[i]);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        panels_ << l;
        StatusBar1->addWidget(l, i < 2 ? 1 : 0);
    }
    panels_[0]->setObjectName(QStringLiteral("RefreshRate"));
    panels_[1]->setObjectName(QStringLiteral("TimeLeft"));
    panels_[1]->setText(QStringLiteral("Time Left"));
    panels_[2]->setObjectName(QStringLiteral("CapsLock"));
    panels_[3]->setObjectName(QStringLiteral("NumLock"));
    // A click on the rate panel opens the refresh-rate dialog (see eventFilter).
    panels_[0]->installEventFilter(this);
    updateClock();
    fitPanels();
    // A one-second clock keeps the date, the time and the lock indicators current.
    auto* clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this, &frmBatchMgr::updateClock);
    clock->start(1000);
}

// The File menu, which is also the list's pop-up menu.
void frmBatchMgr::buildMenu() {
    // The same menu serves as the window's menu-bar menu (menuBarMenus) and the list's pop-up.
    mnuMyPopup = new QMenu(QStringLiteral("&File"), this);
    mnuDelete = mnuMyPopup->addAction(QStringLiteral("Delete"));
    mnuDelete->setEnabled(false);
    mnuMyPopup->addSeparator();
    mnuRefreshRate = mnuMyPopup->addAction(QStringLiteral("Refresh Rate..."));
    mnuMyPopup->addSeparator();
    mnuRefresh = mnuMyPopup->addAction(QStringLiteral("&Refresh"));
    // F5 also reaches LoadDocs through eventFilter while the list has the focus.
    mnuRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    mnuMyPopup->addSeparator();
    mnuClose = mnuMyPopup->addAction(QStringLiteral("Close Document Manager"));
    connect(mnuDelete, &QAction::triggered, this, &frmBatchMgr::mnuDelete_Click);
    connect(mnuRefreshRate, &QAction::triggered, this, &frmBatchMgr::ShowRefreshRate);
    connect(mnuRefresh, &QAction::triggered, this, &frmBatchMgr::LoadDocs);
    // Closes the MDI sub-window when there is one, so closeEvent saves that frame's geometry.
    connect(mnuClose, &QAction::triggered, this, [this] { outer()->close(); });
}

frmBatchMgr::~frmBatchMgr() {
    // The list closes an open cell editor as it goes, which this window
    // hears: it goes while the window is whole.
    delete lvw1;
}

QLabel* frmBatchMgr::panel(int n) const {
    // Panels are numbered from 1; a number out of range gives a null pointer rather than failing.
    return panels_.value(n - 1);
}

QList<QMenu*> frmBatchMgr::menuBarMenus() const {
    return {mnuMyPopup};
}

int frmBatchMgr::timerInterval() const {
    // Reports 0 whenever the timer is stopped, whatever interval it last held.
    return Timer1->isActive() ? Timer1->interval() : 0;
}

void frmBatchMgr::setTimerInterval(int ms) {
    // Zero or less stops the timer, which is how a rate of 0 switches the reload off.
    if (ms > 0)
        Timer1->start(ms);
    else
        Timer1->stop();
}

void frmBatchMgr::updateClock() {
    updateLockKeys();
    const QDateTime now = QDateTime::currentDateTime();
    panels_[4]->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
    panels_[5]->setText(QLocale().toString(now.time(), QLocale::ShortFormat));
}

void frmBatchMgr::updateLockKeys() {
    // Shown dimmed while the key is off; empty where the desktop does not
    // tell the state.
    const ui::LockKeys keys = ui::lockKeys();
    const struct {
        QLabel* panel;
        const char* text;
        bool on;
    } indicators[] = {{panels_[2], "CAPS", keys.capsLock}, {panels_[3], "NUM", keys.numLock}};
    for (const auto& i : indicators) {
        // When the lock-key state is unknown, both indicators are blank and disabled.
        i.panel->setText(keys.known ? QString::fromLatin1(i.text) : QString());
        i.panel->setEnabled(keys.known && i.on);
    }
}

void frmBatchMgr::fitPanels() {
    // Wide enough for the longest texts they show, at the font in force.
    const QStringList widest{QStringLiteral("Refresh Rate: 60 min(s)."), QStringLiteral("Time Left: 3600")};
    for (int i = 0; i < 2; ++i)
        panels_[i]->setMinimumWidth(panels_[i]->fontMetrics().horizontalAdvance(widest[i]) +
                                    2 * panels_[i]->frameWidth() +
                                    panels_[i]->fontMetrics().averageCharWidth());
    // The indicators, date and time: 1440 twips each, or their text's width.
    for (int i = 2; i < 6; ++i) {
        const QString text = i == 2   ? QStringLiteral("CAPS")
                             : i == 3 ? QStringLiteral("NUM")
                                      : panels_[i]->text();
        // Each of these is at least 1440 twips wide; the date and time panels use the text they
        // currently show.
        panels_[i]->setMinimumWidth(std::max(px(1440), panels_[i]->fontMetrics().horizontalAdvance(text) +
                                                           2 * panels_[i]->frameWidth() +
                                                           panels_[i]->fontMetrics().averageCharWidth()));
        panels_[i]->setAlignment(Qt::AlignCenter);
    }
    // The window's least width is the sum of each panel's larger of minimum and natural width,
    // plus one average character.
    int bar = 0;
    for (QLabel* l : panels_)
        bar += std::max(l->minimumWidth(), l->sizeHint().width()) + l->fontMetrics().averageCharWidth();
    setMinimumWidth(bar);
}

void frmBatchMgr::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // A new font changes text widths, so the panels and the window's least width are measured
    // again.
    if (e->type() == QEvent::FontChange) fitPanels();
}

QWidget* frmBatchMgr::outer() {
    // The enclosing MDI sub-window when there is one, otherwise this widget; all geometry handling
    // goes through it.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) return sub;
    return this;
}

QSize frmBatchMgr::sizeHint() const {
    int w = 0;
    for (int i = 0; i < lvw1->columnCount(); ++i)
        w += lvw1->columnWidth(i);
    // Tall enough for 18 rows, the header and the status bar.
    const int rows = lvw1->fontMetrics().height() * 18;
    // Never narrower than the status bar's panels need.
    return {std::max(w + lvw1->verticalScrollBar()->sizeHint().width() + 8, minimumWidth()),
            rows + lvw1->header()->sizeHint().height() + StatusBar1->sizeHint().height()};
}

void frmBatchMgr::placeWindow() {
    placed_ = true;
    // The stored place; a manager never placed before opens at its own size.
    const bool never = s_.settings.DMWidth.isEmpty() || (s_.settings.DMWidth == QStringLiteral("3500") &&
                                                         s_.settings.DMHeight == QStringLiteral("1000"));
    const QSize size = never ? sizeHint()
                             : QSize(px(ui::storedTwips(s_.settings.DMWidth, 3500)),
                                     px(ui::storedTwips(s_.settings.DMHeight, 1000)));
    QWidget* o = outer();
    // Left and top fall back to 600 twips when not stored.
    const QPoint at(px(ui::storedTwips(s_.settings.DMLeft, 600)),
                    px(ui::storedTwips(s_.settings.DMTop, 600)));
    ui::applyStoredGeometry(*o, QRect(at, size),
                            QSize(px(kMinTwips), px(kMinTwips)).expandedTo(o->minimumSizeHint()), sizeHint());
}

void frmBatchMgr::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Placed only once, on the first resize after the window has a parent.
    if (!placed_ && parentWidget()) placeWindow();
    QWidget* o = outer();
    // Enforces the kMinTwips square on the outer window, then the status bar's least width below.
    if (o->width() < px(kMinTwips) || o->height() < px(kMinTwips))
        o->resize(std::max(o->width(), px(kMinTwips)), std::max(o->height(), px(kMinTwips)));
    // A stored place narrower than the status panels need (a larger font
    // since) widens to them, frame and all.
    const int least = o == this ? minimumWidth() : o->minimumSizeHint().width();
    if (o->width() < least) o->resize(least, o->height());
    const int bar = StatusBar1->sizeHint().height();
    // Laid out by hand: the list fills everything above the status bar.
    lvw1->setGeometry(0, 0, width(), std::max(0, height() - bar));
    StatusBar1->setGeometry(0, height() - bar, width(), bar);
}

void frmBatchMgr::closeEvent(QCloseEvent* e) {
    // Saves the outer window's place and size in twips, then stops the timed reload.
    const QRect r = outer()->geometry();
    s_.settings.DMLeft = QString::number(tw(r.left()));
    s_.settings.DMTop = QString::number(tw(r.top()));
    s_.settings.DMWidth = QString::number(tw(r.width()));
    s_.settings.DMHeight = QString::number(tw(r.height()));
    Timer1->stop();
    e->accept();
}

// ---------------------------------------------------------------------------
// The list

QTreeWidgetItem* frmBatchMgr::selectedItem() const {
    const auto items = lvw1->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

// A linear search by batch ID; nullptr when the batch is no longer listed.
QTreeWidgetItem* frmBatchMgr::itemOf(qint32 batchID) const {
    for (int i = 0; i < lvw1->topLevelItemCount(); ++i)
        if (lvw1->topLevelItem(i)->data(colName, BatchIDRole).toInt() == batchID)
            return lvw1->topLevelItem(i);
    return nullptr;
}

void frmBatchMgr::LoadDocs() {
    ui::BusyScope busy;
    // The user's place survives the reload: the selected batch and the scroll.
    const QTreeWidgetItem* sel = selectedItem();
    // Items are rebuilt on reload, so the selection is kept by batch ID (0 for none).
    const qint32 selected = sel ? sel->data(colName, BatchIDRole).toInt() : 0;
    const int vpos = lvw1->verticalScrollBar()->value();
    const int hpos = lvw1->horizontalScrollBar()->value();
    core::Result<QList<BatchRow>> listed = queue_.batches();
    // Any outcome but Done leaves the current list as it is.
    if (windowhost::settle(std::move(listed.outcome)) != core::Outcome::Kind::Done) return;
    const QList<BatchRow>& rows = listed.value;
    lvw1->setUpdatesEnabled(false);
    lvw1->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const BatchRow& b : rows) {
        auto* item = new QTreeWidgetItem;
        // Items must be editable for editItem to open the cell editor.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setText(colName, b.name);
        // A batch with no document count shows a blank cell.
        item->setText(colDocuments, b.docCount ? QString::number(*b.docCount) : QString());
        item->setText(colQueue, queueName(b.status));
        item->setText(colStatus, stateName(b.status));
        item->setText(colPriority, QString::number(b.priority));
        item->setText(colUserID, b.userID);
        // A claim whose program no longer runs locks nothing: shown so.
        item->setText(colStationID, b.claimerGone ? QStringLiteral("(gone) ") + b.stationID : b.stationID);
        if (b.claimerGone)
            item->setToolTip(colStationID,
                             QStringLiteral("The station that took this batch is no longer running. "
                                            "It is offered to that station and user again when they "
                                            "next index, or it can be set Ready here."));
        item->setText(colDesc, b.description);
        // The row's raw values live in roles on the name column; shownOf reads them back for each
        // change.
        item->setData(colName, StationRole, b.stationID);
        item->setData(colName, ClaimerGoneRole, b.claimerGone);
        item->setData(colName, BatchIDRole, b.batchID);
        item->setData(colName, StatusRole, b.status);
        item->setData(colName, PriorityRole, b.priority);
        items << item;
    }
    lvw1->addTopLevelItems(items);
    // Reselects the batch only if it is still listed after the reload.
    if (QTreeWidgetItem* again = selected ? itemOf(selected) : nullptr) {
        lvw1->setCurrentItem(again, colName, QItemSelectionModel::ClearAndSelect);
    }
    // A station's cell shows whole, whatever it names.
    QStyleOptionViewItem cell;
    // Measures every row's station cell through the delegate and widens the column to the widest,
    // never narrowing it.
    cell.initFrom(lvw1->viewport());
    int station = lvw1->columnWidth(colStationID);
    for (int r = 0; r < lvw1->topLevelItemCount(); ++r)
        station = std::max(
            station, lvw1->itemDelegate()->sizeHint(cell, lvw1->model()->index(r, colStationID)).width());
    lvw1->setColumnWidth(colStationID, station);
    // Scroll positions are restored after the rows and widths are set, so they land on the same
    // place.
    lvw1->verticalScrollBar()->setValue(vpos);
    lvw1->horizontalScrollBar()->setValue(hpos);
    lvw1->setUpdatesEnabled(true);
    // Delete is offered only while the list has rows.
    mnuDelete->setEnabled(!rows.isEmpty());
}

bool frmBatchMgr::mayEdit(int column) const {
    // Only administrators may edit, and only the Status and Priority columns.
    return s_.rights.PermAdmin && (column == colStatus || column == colPriority);
}

bool frmBatchMgr::editCell(QTreeWidgetItem* item, int column) {
    // The row must already be selected, so a click on another row selects it without opening an
    // editor.
    if (!item || !mayEdit(column) || !item->isSelected()) return false;
    if (column == colPriority) {
        // The list can only open on a priority it holds.
        bool ok = false;
        const int priority = item->text(colPriority).trimmed().toInt(&ok);
        // Example: a priority shown as "7" or "x" gives an error and no editor opens.
        if (!ok || priority < 1 || priority > 5) {
            ui::showError(
                QStringLiteral("MseUp"),
                MirlError(err::InvalidPropertyValue, QStringLiteral("cboList"),
                          QStringLiteral("Invalid property value: the priority \"%1\" is not 1 to 5")
                              .arg(item->text(colPriority))),
                ui::ErrorForm::SourceNumberDescription);
            return false;
        }
    }
    lvw1->editItem(item, column);
    // True only if createEditor actually made an editor.
    return editing_;
}

// The batch as last loaded, handed to the queue with every change or removal.
BatchQueue::Shown frmBatchMgr::shownOf(const QTreeWidgetItem* item) {
    BatchQueue::Shown b;
    b.id = item->data(colName, BatchIDRole).toInt();
    b.name = item->text(colName);
    b.status = item->data(colName, StatusRole).toInt();
    b.priority = item->data(colName, PriorityRole).toInt();
    b.station = item->data(colName, StationRole).toString();
    b.claimerGone = item->data(colName, ClaimerGoneRole).toBool();
    return b;
}

bool frmBatchMgr::settleChange(core::Result<QueueChange> change) {
    // Meanwhile: the batch changed elsewhere, so a reload is queued; only Done lets the caller
    // update the row.
    windowhost::settle(std::move(change.outcome));
    // Not from inside the editor's own commit: the list is rebuilt once it has closed.
    if (change.value == QueueChange::Meanwhile)
        QMetaObject::invokeMethod(this, &frmBatchMgr::LoadDocs, Qt::QueuedConnection);
    return change.value == QueueChange::Done;
}

bool frmBatchMgr::ChangeStatus(QTreeWidgetItem* item, const QString& choice) {
    const BatchQueue::Shown shown = shownOf(item);
    // A choice the queue says writes nothing ends here without a lock.
    if (!BatchQueue::statusWrites(shown, choice)) return false;
    const core::Box locked = queue_.lockedElsewhere(shown);
    // A non-empty warning means the batch is taken elsewhere; anything but Yes cancels the change.
    if (!locked.text.isEmpty() && ui::MsgBox(locked.text, locked.style) != ui::vbYes) return false;
    runChange(
        shown.id, BatchQueue::changeLock(this),
        [this, shown, choice](int& code) { return queue_.changeStatus(shown, choice, code); },
        [](QTreeWidgetItem& row, int code) {
            row.setText(colStatus, stateName(code));
            row.setData(colName, StatusRole, code);
        },
        &BatchQueue::statusFailed);
    return true;
}

bool frmBatchMgr::ChangePriority(QTreeWidgetItem* item, const QString& choice) {
    if (!BatchQueue::priorityWrites(choice)) return false;
    const BatchQueue::Shown shown = shownOf(item);
    // priorityWrites has accepted the choice, so it is read as a number here.
    const int priority = choice.toInt();
    runChange(
        shown.id, BatchQueue::changeLock(this),
        [this, shown, choice](int&) { return queue_.changePriority(shown, choice); },
        [priority](QTreeWidgetItem& row, int) {
            row.setText(colPriority, QString::number(priority));
            row.setData(colName, PriorityRole, priority);
        },
        &BatchQueue::priorityFailed);
    return true;
}

void frmBatchMgr::runChange(qint32 batchID, const db::CommandLock& lock,
                            std::function<core::Result<QueueChange>(int& shownValue)> change,
                            std::function<void(QTreeWidgetItem& row, int shownValue)> shown,
                            core::Result<QueueChange> (*failed)(const MirlError&)) {
    // Written once another station's change of the batches is over: the
    // window shows the wait, which can be left; the list is not reloaded
    // meanwhile.
    ++waiting_;
    using Changed = std::pair<core::Result<QueueChange>, int>;
    db::runLocked(
        s_.link.sharedConn(), lock,
        [change] {
            const ui::BusyScope busy;
            Changed c;
            c.first = change(c.second);
            return c;
        },
        [this, batchID, shown](Changed&& c) {
            --waiting_;
            if (!settleChange(std::move(c.first))) return;
            // The row is found again by ID, since it may be gone by the time the change lands.
            if (QTreeWidgetItem* row = itemOf(batchID)) shown(*row, c.second);
        },
        [this, failed](const MirlError& e) {
            --waiting_;
            // Leaving the wait writes nothing and reports nothing.
            if (e.number() != err::DialogCancelled) settleChange(failed(e));
        });
}

void frmBatchMgr::mnuDelete_Click() {
    QTreeWidgetItem* item = selectedItem();
    // Only users with scan or index rights may delete.
    if (!item || !(s_.rights.PermScan || s_.rights.PermIndex)) return;
    const QString name = item->text(colName);
    if (ui::MsgBox(QStringLiteral("Delete ") + name + QStringLiteral("?"), ui::vbYesNo | ui::vbExclamation,
                   QStringLiteral("Delete Batch")) != ui::vbYes)
        return;
    // Deleted once another station's change of the batches is over, as a change is.
    const BatchQueue::Shown shown = shownOf(item);
    // Shared by success and failure: it releases the wait hold, drops the row only if the batch
    // was removed, reports the outcome and updates Delete.
    const auto told = [this, id = shown.id](core::Result<bool> removed) {
        --waiting_;
        if (removed.value) delete itemOf(id);
        windowhost::settle(std::move(removed.outcome));
        mnuDelete->setEnabled(lvw1->topLevelItemCount() > 0);
    };
    ++waiting_;
    db::runLocked(
        s_.link.sharedConn(), BatchQueue::removalLock(this),
        [this, shown] {
            const ui::BusyScope busy;
            return queue_.remove(shown);
        },
        told,
        [this, told](const MirlError& e) {
            // A failure other than leaving the wait is reported through told; leaving the wait
            // only releases the hold.
            if (e.number() != err::DialogCancelled) return told(BatchQueue::removalFailed(e));
            --waiting_;
        });
}

void frmBatchMgr::lvw1_DblClick() {
    QTreeWidgetItem* item = selectedItem();
    // Opening a batch for indexing needs index rights, a named row and a callback.
    if (!item || item->text(colName).isEmpty() || !s_.rights.PermIndex || !openIndexing_) return;
    openIndexing_(item->data(colName, BatchIDRole).toInt(), item->text(colName));
}

void frmBatchMgr::lvw1_RightClick(const QPoint& globalPos, bool popUp) {
    // Updates Delete before showing the menu: it needs scan or index rights and a selected row.
    mnuDelete->setEnabled((s_.rights.PermScan || s_.rights.PermIndex) && selectedItem());
    if (popUp) mnuMyPopup->popup(globalPos);
}

void frmBatchMgr::ShowRefreshRate() {
    // The manager is passed in so that saving the rate resets this window's timer and panels.
    frmRefreshRate dlg(s_, this, this);
    ui::execModal(dlg);
}

void frmBatchMgr::Timer1_Timer() {
    // Example: at 1 minute, iMinutes is 60 and the panel counts 60 down to 0; the next tick
    // reloads and restarts the count at 0.
    if (ticks_ > iMinutes) {
        // An open edit is not thrown away, nor is the list under a change
        // that waits: the reload waits until it is closed or done.
        if (editing_ || waiting_ > 0) return;
        LoadDocs();
        ticks_ = 0;
    } else {
        panels_[1]->setText(QStringLiteral("Time Left: ") + QString::number(iMinutes - ticks_));
        ++ticks_;
    }
}

bool frmBatchMgr::eventFilter(QObject* watched, QEvent* event) {
    // The click is consumed so nothing else handles it.
    if (watched == panels_[0] && event->type() == QEvent::MouseButtonRelease) {
        ShowRefreshRate();
        return true;
    }
    if (event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Any filtered object's key release refreshes the indicators at once, without waiting for
        // the clock.
        if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock) updateLockKeys();
    }
    if (watched == lvw1 && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        // F5 and Delete act only while the list has the focus.
        if (k->key() == Qt::Key_F5) {
            LoadDocs();
            return true;
        }
        if (k->key() == Qt::Key_Delete) {
            mnuDelete_Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// The refresh-rate dialog

frmRefreshRate::frmRefreshRate(core::Session& session, frmBatchMgr* manager, QWidget* parent)
    : QDialog(parent), s_(session), manager_(manager) {
    setWindowTitle(QStringLiteral("Refresh Rate"));
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    Label1 = new QLabel(QStringLiteral("Refresh rate in minutes (60 max.)"), frame);
    Text1 = new QLineEdit(frame);
    Text1->setObjectName(QStringLiteral("Text1"));
    // Four characters, enough for the 60-minute maximum.
    Text1->setMaxLength(4);
    Text1->setFixedWidth(Text1->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 16);
    upButton = new QToolButton(frame);
    upButton->setArrowType(Qt::UpArrow);
    downButton = new QToolButton(frame);
    downButton->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {upButton, downButton}) {
        b->setAutoRepeat(true);
        b->setFixedSize(Text1->sizeHint().height(), Text1->sizeHint().height() / 2);
    }
    Label2 = new QLabel(QStringLiteral("Enter a zero to disable."), frame);
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setDefault(true);

    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    arrows->addWidget(upButton);
    arrows->addWidget(downButton);
    auto* entry = new QHBoxLayout;
    entry->addWidget(Text1);
    entry->addLayout(arrows);
    entry->addStretch();
    auto* inner = new QVBoxLayout(frame);
    inner->addWidget(Label1);
    inner->addLayout(entry);
    inner->addWidget(Label2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(frame);
    outer->addLayout(buttons);

    // Reads the stored rate into the settings before the box shows it.
    core::GetRefreshRate(s_.settings);
    Text1->setText(s_.settings.RefreshRate);
    // The arrow count, kept from 0 to 60 whatever text is stored.
    UpDown1 = std::clamp(rateMinutes(s_.settings.RefreshRate), 0, 60);
    Text1->selectAll();
    Text1->installEventFilter(this);

    // Typed values up to 60 move the arrow count; larger ones are left for the focus-out check and
    // SaveRate.
    connect(Text1, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) return;
        const int v = text.toInt();
        if (v <= 60) setUpDown(v);
    });
    // The arrows step by one and stop at 0 and at 60.
    connect(upButton, &QToolButton::clicked, this, [this] { setUpDown(std::min(60, UpDown1 + 1)); });
    connect(downButton, &QToolButton::clicked, this, [this] { setUpDown(std::max(0, UpDown1 - 1)); });
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}

void frmRefreshRate::setUpDown(int v) {
    // Returns early when nothing changes; setting the text only when it differs keeps textChanged
    // from looping back here.
    if (v == UpDown1 && Text1->text() == QString::number(v)) return;
    UpDown1 = v;
    const QString text = QString::number(v);
    if (Text1->text() != text) Text1->setText(text);
}

bool frmRefreshRate::Text1_LostFocus() {
    // An empty box counts as 0, which switches the reload off.
    if (Text1->text().isEmpty()) Text1->setText(QStringLiteral("0"));
    // Over 60 keeps the focus in the box with its text selected and reports failure to SaveRate's
    // caller.
    if (Text1->text().toInt() > 60) {
        ui::MsgBox(QStringLiteral("Please enter a number between 0 and 60."), ui::vbExclamation);
        Text1->setFocus();
        Text1->selectAll();
        return false;
    }
    return true;
}

bool frmRefreshRate::SaveRate() {
    bool ok = false;
    // Not a number makes ok false; trimming lets " 5" count as 5.
    const int minutes = Text1->text().trimmed().toInt(&ok);
    // An over-limit number is refused and the dialog stays open.
    if (ok && minutes > 60) {
        Text1_LostFocus();
        return false;
    }
    // Whatever is not a number of minutes switches the reload off.
    s_.settings.RefreshRate = ok && minutes >= 0 ? QString::number(minutes) : QStringLiteral("0");
    core::SaveRefreshRate(s_.settings);
    if (manager_) {
        // panel(1) is the rate panel and panel(2) the time-left panel, numbered from 1.
        manager_->setTimerInterval(s_.settings.RefreshRate != QStringLiteral("0") ? 1000 : 0);
        manager_->iMinutes = qint16(rateMinutes(s_.settings.RefreshRate) * 60);
        manager_->panel(1)->setText(QStringLiteral("Refresh Rate: ") + s_.settings.RefreshRate +
                                    QStringLiteral(" min(s)."));
        manager_->panel(2)->setText(QStringLiteral("Time Left:"));
    }
    return true;
}

void frmRefreshRate::done(int r) {
    // Every way of leaving, OK, Escape or the close box, passes through done, so the rate is saved
    // once; a refused rate keeps the dialog open.
    if (!saved_) {
        if (!SaveRate()) return;
        saved_ = true;
    }
    QDialog::done(r);
}

bool frmRefreshRate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text1) {
        if (event->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(event);
            const QString t = k->text();
            // Printable non-digit keys are swallowed with a beep; Backspace and control keys pass
            // through.
            if (k->key() != Qt::Key_Backspace && !t.isEmpty() && t.at(0).isPrint() &&
                !(t.at(0) >= QLatin1Char('0') && t.at(0) <= QLatin1Char('9'))) {
                QApplication::beep();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            // Queued, so the selection is made after the focus change has finished.
            QTimer::singleShot(0, Text1, &QLineEdit::selectAll);
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the box checks the range straight away.
            Text1_LostFocus();
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace mirl::batch
