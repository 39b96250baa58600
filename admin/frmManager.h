#pragma once
// The administration console "Administration": a tree of the areas an
// administrator manages under a root naming the data source, a list of the
// selected area's entries, a splitter between them, and the File and Edit
// menus. The Edit menu is also the context menu of the tree and the list,
// so its items show the same state wherever they appear.
//
// The console's dialogs are modal and run through the modal service. A
// command that acts on one kind of entry (a user, a group, a folder type)
// acts only on a selected entry of that kind and does nothing otherwise.
// Closing the console writes the log-out row (when both switches ask for
// it), saves the settings and releases the connection.

#include "admin/Console.h"
#include "admin/ConsoleMenus.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QAction;
class QDialog;
class QMenu;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirl::admin {

class AdminSession;
class ConsoleList;
class EntryModel;
class HistoryModel;
class frmUser;
struct ListColumn;

class frmManager : public QMainWindow {
    Q_OBJECT
public:
    // Constructing the console is its loading.
    explicit frmManager(AdminSession& session, QWidget* parent = nullptr);
    ~frmManager() override;

    // ---- Controls ----------------------------------------------------------
    QWidget* Picture1; // the tree pane
    QTreeWidget* tvw1;
    QSplitter* Picture2; // the splitter between the panes
    ConsoleList* lvw1;

    QMenu* mnuFile;
    QAction* mnuClose;
    QMenu* mnuEdit;
    QAction* mnuUsers; // submenu
    QAction* mnuNewUser;
    QAction* mnuEditUser;
    QAction* mnuDelUser;
    QAction* mnuGroups; // submenu
    QAction* mnuNewGrp;
    QAction* mnuEditGrp;
    QAction* mnuDelGrp;
    QAction* mnuLogging;
    QAction* mnuAuth;
    QAction* mnuRet;
    QAction* mnuViewHist;
    QAction* mnuSort; // submenu
    QAction* mnuUserID;
    QAction* mnuStationID;
    QAction* mnuFunct;
    QAction* mnuFolID;
    QAction* mnuDocID;
    QAction* mnuDate;
    QAction* mnuExpList;

    // ---- Public operations -------------------------------------------------
    void ChangeIcons();
    void ChangeCols(const QString& set);
    void RefreshList(const QString& find);
    void EnableMenus();
    void EditUser();
    void PopulateList(frmUser& dlg, int grpID);
    void EditGrp();
    void GetFolTypes();
    void EditLog();
    void ViewHist(const QString& SortBy);
    void SortUsers(const QString& SortBy);
    void SortGrps(const QString& SortBy);
    void ShowRet();
    void EditRet();
    void EditAuth();
    // Writes the list to a comma-separated file in the report folder.
    void ExportList();
    // The folder the export proposes: "Reports" below the program folder.
    static QString reportFolder();

    // ---- Events ------------------------------------------------------------
    void tvw1MouseDown(Qt::MouseButton button, const QPoint& pos); // viewport position
    void tvw1DblClick();
    void lvw1MouseDown(Qt::MouseButton button, const QPoint& pos); // viewport position
    void lvw1DblClick();
    void lvw1ColumnClick(int column);
    void mnuNewUserClick();
    void mnuEditUserClick();
    void mnuDelUserClick();
    void mnuNewGrpClick();
    void mnuEditGrpClick();
    void mnuDelGrpClick();

    // ---- What the tree and list show --------------------------------------
    QTreeWidgetItem* node(const QString& key) const;
    QString nodeImage(const QString& key) const;
    QString selectedNode() const;
    int listCount() const;
    QString listKey(int row) const;
    QString listText(int row) const;
    QVariant listTag(int row) const;
    QString listCell(int row, int column) const; // column 0 is the text
    QString listIcon(int row) const;
    QString listToolTip(int row) const;
    QStringList listHeaders() const;
    bool multipleSelection() const;
    // The list's selected entry (the current one when it is selected); -1.
    int selectedEntry() const;
    QList<int> selectedEntries() const;
    // Makes the entry the only selected one.
    void selectEntry(int row);
    // The selected entry when its key begins with `kind` ('U', 'G', 'R'); -1.
    int selectedEntryOf(QChar kind) const;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildTree();
    void setNodeImage(QTreeWidgetItem* item, const QString& image);
    void setMultiSelect(bool on);
    void applyMenuRow(const console::MenuRow* row);
    // Edit Group and Delete Group on while a group entry is selected.
    void groupCommandsFollowSelection();
    // Widens the columns whose design width cuts what they now show.
    void fitColumns();
    void runEditCommand();
    void showContextMenu(const QPoint& viewportPos, QWidget* from);
    QModelIndex listIndex(int row, int column = 0) const;

    // Runs a deletion the user confirmed once the accounts' lock is had,
    // then refreshes the list; `failed` words the lock not had.
    void deleteLocked(std::function<core::Outcome()> deletion, core::Outcome (*failed)(const MirlError&));
    // Shows a listing's entries under the columns of `set`.
    void showEntries(const QList<ListEntry>& entries, const QString& set);

    AdminSession& s_;
    Console console_;
    EntryModel* entries_;
    HistoryModel* history_;
};

} // namespace mirl::admin
