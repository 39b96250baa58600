#pragma once
// The Field Manager: the folder and document fields in two lists, the
// commands that add, edit, delete, rename and reorder them, and the rewrite
// of both definition tables in list order whenever the window loads and
// unloads. The database work is UserFields'.

#include "designer/FieldManager.h"
#include "designer/FieldRows.h"
#include "designer/FieldRules.h"

#include <QDialog>

#include <functional>

class QAction;
class QFrame;
class QMenu;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace mirl::core {
class Session;
}
namespace mirl::windowhost {
class MainCommands;
}

namespace mirl::designer {

class frmDesign : public QDialog {
    Q_OBJECT
public:
    // Constructing is loading: both lists are filled and the definitions
    // rewritten. `commands` are the main window's, whose File > New > Folder
    // row ("mnuNew") the field dialog switches (may be null).
    explicit frmDesign(core::Session& session, windowhost::MainCommands* commands = nullptr,
                       QWidget* parent = nullptr);
    ~frmDesign() override;

    QTabWidget* SSTab1; // 0 "Folder Fields", 1 "Document Fields"
    QFrame* Frame1;
    QTreeWidget* lvwDesign; // folder fields
    QFrame* Frame3;
    QTreeWidget* lvwDocs; // document fields
    QFrame* Frame2;
    QPushButton* cmdNew;
    QPushButton* cmdEdit;
    QPushButton* cmdDelete;
    QPushButton* cmdClose;
    QMenu* mnuMyPopup;
    QAction* mnuAdd;
    QAction* mnuDelete;
    QAction* mnuEdit;

    // Read by the field dialog: the size of the Text field being edited
    // (0 for another type), and its type word while the type may change.
    qint16 FieldSize = 0;
    QString OrigDType;

    void LoadListView();
    void LoadDocFields();
    // Upper-cases `name` in place; true when it holds only blanks, A-Z, 0-9 and "_".
    bool CheckValidChars(QString& name);
    // Trims `name` in place; false, after a warning, when it is longer than 18.
    bool CheckFieldLength(QString& name);
    // Rewrites the definitions from the lists once another station's change
    // of them is over, the window showing the wait.
    void UpdateDefinitions();
    // End of an in-place edit of a folder field's label: renames the field,
    // or sets `cancel` so that the row keeps its label. `newName` becomes
    // the name as stored.
    void UpdateFolderField(bool& cancel, QString& newName);
    // The same for a document field.
    void UpdateDocField(bool& cancel, QString& newName);
    bool DBEmpty();
    bool DocEmpty();
    void CheckTab();
    void DeleteAll();

    // The commands.
    void AddClick();
    void EditClick();
    void DeleteClick();
    // Drop of row `dragged` on row `target` of `list` (-1: below the rows).
    void DropRow(QTreeWidget* list, int dragged, int target);

    // The list of the showing tab.
    QTreeWidget* currentList() const;
    static QList<FieldRow> rowsOf(const QTreeWidget* list);

    core::Session& session() { return s_; }

protected:
    void done(int r) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class LabelDelegate;
    friend class FieldList;
    QTreeWidget* makeList(QWidget* parent, const char* name);
    void fillList(QTreeWidget* list, const QList<FieldRow>& rows);
    // An in-place edit begins or ends; the end answers whether the row takes `text`.
    void labelEditStarts(QTreeWidget* list);
    bool labelEditEnds(QTreeWidget* list, const QModelIndex& at, QString& text);
    // An in-place rename of the level's field OrigFieldName.
    void renameField(Level level, bool& cancel, QString& newName);
    // The level's field `name` dropped after the Yes, the lists read again.
    void dropField(Level level, const QString& name);
    bool mayUnload();
    void unloaded();
    // The rows' definitions written under their lock, the wait shown under
    // `owner`; `written` follows the boxes, `refused` (else `written`) a
    // lock not had. Touches no window, so that one gone meanwhile is no matter.
    static void writeDefinitions(core::Session& s, const QList<FieldRow>& folders,
                                 const QList<FieldRow>& docs, QObject* owner, std::function<void()> written,
                                 std::function<void()> refused = {});

    core::Session& s_;
    FieldManager manager_;
    windowhost::MainCommands* commands_;
    bool unloaded_ = false;
    bool closing_ = false; // the close waits to write the definitions
    bool shown_ = false;
    bool loadWaiting_ = false; // the loading's rewrite waits
    int dragged_ = -1;
};

} // namespace mirl::designer
