#pragma once
// The two folder-export windows: "Viewer Media" (frmViewMedia), which builds
// a medium the viewer edition runs from, and the removable-disc export
// (frmActiveDisk), which appends the workspace's folder to a disc database.
// Both pick folders in a check-box tree and an output path; the runs are in
// MediaExport.h.

#include "platform/db/Connection.h"

#include <QDialog>
#include <QList>

#include <optional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirl::core {
class Session;
}

namespace mirl::archive {

class FolderExportWindow : public QDialog {
    Q_OBJECT
public:
    FolderExportWindow(core::Session& s, const QString& name, const QString& caption, const QString& pathCaption,
                       QWidget* parent);

    QGroupBox* Frame1;
    QTreeWidget* TreeView1;
    QLabel* Label1;
    QLineEdit* txtPath;
    QPushButton* cmdBrowse;
    QPushButton* cmdExport;
    QPushButton* cmdClose;
    QProgressBar* ProgressBar1;
    QMenu* mnuEdit;
    QAction* mnuSelectAll;
    QAction* mnuDeselect;
    QAction* mnuExport;
    QAction* mnuClose;

    QString fBrowseForFolder(const QString& prompt);
    // True when a node is checked.
    bool Validate() const;
    void mnuSelectAllClick();
    void mnuDeselectClick();
    void TreeView1Click();
    void txtPathChange();
    void txtPathLostFocus();
    void cmdExportClick();

    // Folder numbers of the nodes in the order they were added, 0 for a node
    // that is not checked (or has no folder).
    QList<qint32> nodeFolders() const;
    bool running() const { return running_; }
    void reject() override;

protected:
    // Fills the tree with every folder, or only folder `mainID`; `list` is
    // the folder field list.
    void loadFolders(const QString& list, std::optional<qint32> mainID = std::nullopt);
    virtual void browse() = 0;
    virtual void exportRun() = 0;
    void setRunning(bool on);
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    core::Session& s_;
    QList<QTreeWidgetItem*> nodes_; // in the order added
    bool running_ = false;

private:
    void buildFrame(const QString& pathCaption);
    void buildMenu();
    void connectControls();
};

class frmViewMedia : public FolderExportWindow {
    Q_OBJECT
public:
    explicit frmViewMedia(core::Session& s, QWidget* parent = nullptr);

    QMenuBar* menuBar;
    // The media database's connection while a run writes it.
    db::Connection MediaConn;

    void OpenConnection(const QString& path);

protected:
    void browse() override;
    void exportRun() override;
};

class frmActiveDisk : public FolderExportWindow {
    Q_OBJECT
public:
    // Lists the folder the workspace shows (s.CurrentMainID).
    explicit frmActiveDisk(core::Session& s, QWidget* parent = nullptr);

    bool CompareDB(const QString& path);

protected:
    void browse() override;
    void exportRun() override;

private:
    QStringList folderColumns_;
};

} // namespace mirl::archive
