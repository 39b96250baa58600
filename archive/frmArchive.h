#pragma once
// The "Archive" window: lists the folders whose expiry date has come (all,
// one date, a range), lets the user tick some and either move their
// documents' files into the archive tree or push their expiry dates out.
// The logic without the window is in ArchiveRun.h.

#include "archive/frmCalendar.h"
#include "windowhost/ChildWindows.h"

#include <QDialog>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirl::core {
class Session;
}

namespace mirl::archive {

struct ListedFolder;

class frmArchive : public QDialog, public ExtendTarget, public windowhost::ArchiveWindow {
    Q_OBJECT
public:
    explicit frmArchive(core::Session& s, QWidget* parent = nullptr);

    // Controls under their names.
    QMenuBar* menuBar;
    QMenu* mnuFile;
    QAction* mnuClose;
    QMenu* mnuEdit;
    QAction* mnuExtendAll;
    QAction* mnuCheckAll;
    QAction* mnuUncheck;
    QGroupBox* Frame1;
    QLabel* Label1;
    QLineEdit* txtArchPath;
    QPushButton* cmdBrowse;
    QGroupBox* Frame2;
    QRadioButton* optAll;
    QRadioButton* optSelect;
    QLabel* lblExpires;
    QToolButton* cmdCalendar;
    QRadioButton* optFromTo;
    QLabel* lblFrom;
    QLabel* Label2;
    QLabel* lblTo;
    QToolButton* cmdFromCal;
    QToolButton* cmdToCal;
    QProgressBar* ProgressBar1;
    QTreeWidget* TreeView1;
    QPushButton* cmdArchive;
    QPushButton* cmdExtend;
    QPushButton* cmdRefresh;
    QPushButton* cmdExit;

    // ShowExpired: list every expired folder once at the next activation.
    bool ShowExpired = false;
    void setShowExpired(bool on) override { ShowExpired = on; }
    void selectAllExpired() override;

    // ExtendTarget (read by the calendar's "EXTENDALL" mode).
    int OptSel() const override { return optSel_; }
    QString filterDate() const override;
    QList<qint32> tickedFolders() const override;

    void LoadForm();
    // Lists the pending folders of the current filter (all expired ones
    // when `ShowAll`).
    void RetrieveData(bool ShowAll);
    void CheckUncheckNodes(bool checked);
    void EnableAll();
    QString fBrowseForFolder(const QString& prompt);

    void Archive3();
    void RefreshList();
    void DisableMnus();
    bool IsChecked() const;
    void ExtendDates();

    // Events.
    void optAllClick();
    void optSelectClick();
    void optFromToClick();
    void cmdCalendarClick();
    void cmdFromCalClick();
    void cmdToCalClick();
    void lblDatesChange();
    void cmdBrowseClick();
    void cmdArchiveClick();
    void mnuCheckAllClick();
    void mnuUncheckClick();
    void txtArchPathChange();
    void txtArchPathLostFocus();
    void TreeView1Click();

    // True while an archive run goes on: every command of the window is off.
    bool running() const { return running_; }

    // Escape and the close box run the closing step, which may keep the
    // window open.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildMenus();
    void buildPathFrame();
    void buildShowFrame();
    void buildListAndButtons();
    void connectControls();
    void CheckChildNodes(QTreeWidgetItem* node, bool checked, bool top);
    void nodeChecked(QTreeWidgetItem* node);
    void pickDate(const QString& mode, QLabel* label, QWidget* button);
    void setRunning(bool on);
    // The steps of Archive3, whose failures Archive3 reports.
    void archiveTicked();
    // The list's nodes in order, with their ticks.
    QList<ListedFolder> listedFolders() const;
    void saveWindowPlace();
    QList<QTreeWidgetItem*> nodes() const;

    core::Session& s_;
    int optSel_ = 1;
    bool running_ = false;
    bool checking_ = false;
};

} // namespace mirl::archive
