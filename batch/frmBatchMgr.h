#pragma once
// "Document Manager": every batch of every queue in one list, reloaded on a
// timer. Administrators change a batch's state (Ready / On Hold, within its
// own queue) and its priority in place, users with the scan or index right
// delete batches, and a double click hands a batch to the indexing station.
//
// The in-place editor is an item delegate, so it follows its cell when the
// list scrolls and leaves sight with it. Changes are conditional on what the
// list showed: a row another station changed meanwhile is not overwritten,
// the user is told and the list reloads. Reloads keep the selected batch and
// the scroll place.

#include "batch/BatchQueue.h"
#include "windowhost/ChildWindows.h"

#include <QDialog>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirl::core {
class Session;
}

namespace mirl::batch {

class frmBatchMgr;

// The drop-down laid over a Status or Priority cell.
class BatchCellEditor : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit BatchCellEditor(frmBatchMgr& owner);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    frmBatchMgr& owner_;
};

class frmBatchMgr : public QWidget, public windowhost::MenuBarOwner {
    Q_OBJECT
public:
    // Hands a batch to the indexing station: its number and its name.
    using OpenIndexing = std::function<void(qint32 batchID, const QString& name)>;

    // Constructing is loading: place, list, refresh rate and timer.
    frmBatchMgr(core::Session& session, OpenIndexing openIndexing, QWidget* parent = nullptr);
    ~frmBatchMgr() override;

    // Columns of lvw1, from 0.
    enum Column { colName, colDocuments, colQueue, colStatus, colPriority, colUserID, colStationID, colDesc };
    // Item data of column 0.
    static constexpr int BatchIDRole = Qt::UserRole;
    static constexpr int StatusRole = Qt::UserRole + 1;
    static constexpr int PriorityRole = Qt::UserRole + 2;
    // The station as stored, and whether the program that claimed the batch
    // no longer runs.
    static constexpr int StationRole = Qt::UserRole + 3;
    static constexpr int ClaimerGoneRole = Qt::UserRole + 4;

    // ---- Controls ------------------------------------------------------------
    QTreeWidget* lvw1;
    QStatusBar* StatusBar1;
    // 1 "RefreshRate", 2 "TimeLeft", 3 Caps Lock, 4 Num Lock, 5 date, 6 time.
    QLabel* panel(int n) const;
    QTimer* Timer1;
    QMenu* mnuMyPopup;
    QAction* mnuDelete;
    QAction* mnuRefreshRate;
    QAction* mnuRefresh;
    QAction* mnuClose;
    QList<QMenu*> menuBarMenus() const override;

    // Reload period in seconds: the refresh rate (minutes) x 60.
    qint16 iMinutes = 0;
    int tickCounter() const { return ticks_; }
    // 1000 while the list reloads itself, 0 while it does not.
    int timerInterval() const;
    void setTimerInterval(int ms);

    // ---- Operations ------------------------------------------------------------
    void LoadDocs();
    // Applies a Status or Priority choice to a row, as the editor does when it
    // closes, once another station's change of the batches is over (the
    // window shows the wait). False when the choice has nothing to write.
    bool ChangeStatus(QTreeWidgetItem* item, const QString& choice);
    bool ChangePriority(QTreeWidgetItem* item, const QString& choice);
    // Opens the drop-down over a cell when the user may edit it.
    bool editCell(QTreeWidgetItem* item, int column);
    bool mayEdit(int column) const;
    // Whether a cell's drop-down is open.
    bool editing() const { return editing_; }
    void mnuDelete_Click();
    void lvw1_DblClick();
    // Shows the right-button menu; `popUp` false only sets its states.
    void lvw1_RightClick(const QPoint& globalPos, bool popUp = true);
    void ShowRefreshRate();
    // One tick of Timer1 (tests fire it by hand).
    void Timer1_Timer();
    QTreeWidgetItem* itemOf(qint32 batchID) const;
    QTreeWidgetItem* selectedItem() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class BatchCellEditor;
    // The constructor's parts.
    void buildList();
    void buildStatusBar();
    void buildMenu();
    QWidget* outer();
    void placeWindow();
    static BatchQueue::Shown shownOf(const QTreeWidgetItem* item);
    // Shows what a change ended with (a change made meanwhile reloads the
    // list); true when it was written.
    bool settleChange(core::Result<QueueChange> change);
    // Runs a change of batch `batchID` under `lock`; once written, `shown`
    // shows it in the batch's row with the value `change` gave it to show;
    // `failed` gives the box of a lock not had.
    void runChange(qint32 batchID, const db::CommandLock& lock,
                   std::function<core::Result<QueueChange>(int& shownValue)> change,
                   std::function<void(QTreeWidgetItem& row, int shownValue)> shown,
                   core::Result<QueueChange> (*failed)(const MirlError&));
    void updateClock();
    void updateLockKeys();
    void fitPanels();

    core::Session& s_;
    BatchQueue queue_;
    OpenIndexing openIndexing_;
    QList<QLabel*> panels_;
    int ticks_ = 0;
    bool editing_ = false;
    // Changes waiting for another station's lock.
    int waiting_ = 0;
    bool placed_ = false;
};

// "Refresh Rate": the manager's reload period, 0 (off) to 60 minutes.
class frmRefreshRate : public QDialog {
    Q_OBJECT
public:
    // Opening reads the stored rate. `manager` (may be null) takes the new
    // rate when the dialog closes.
    frmRefreshRate(core::Session& session, frmBatchMgr* manager, QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Text1;
    QToolButton* upButton;
    QToolButton* downButton;
    QLabel* Label2;
    QPushButton* cmdOK;
    int UpDown1 = 0; // the up-down value, 0 .. 60

    // Stores the box's text as the rate and applies it to the manager. A box
    // that holds no number stores "0"; above 60 the user is told and nothing
    // is stored (false).
    bool SaveRate();
    // Leaving the box: empty becomes "0", above 60 is refused (false).
    bool Text1_LostFocus();

protected:
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setUpDown(int v);
    core::Session& s_;
    frmBatchMgr* manager_;
    bool saved_ = false;
};

} // namespace mirl::batch
