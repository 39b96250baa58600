#pragma once
// The document panel as the user sees it: the frame "Documents:" with the
// grid of the documents listed and the document buttons. It builds them on
// the workspace window, which lays them out and wires the buttons, and keeps
// the grid on the list's current row: a new list refits the columns, and a
// row the user picks is signalled (a row made current by code is not). The
// document commands (DocumentCommands) work on it: on the folder's own
// expiry, other windows, and the workspace procedures that show the
// documents again.

#include "workspace/WorkspaceHost.h"
#include "workspace/WorkspacePart.h"

#include <QObject>
#include <QString>

class QCheckBox;
class QGroupBox;
class QPoint;
class QPushButton;
class QTableView;
class QWidget;

namespace mirl::windowhost {
class MainCommands;
}

namespace mirl::workspace {

class DocumentGridModel;
class FolderPanelView;

class DocumentCommandsView : public QObject, public WorkspacePart {
    Q_OBJECT
public:
    // The controls are made on `window`.
    DocumentCommandsView(const WorkspaceParts& parts, const FolderPanelView& folder,
                         windowhost::MainCommands& main, QWidget* window);

    QGroupBox* frame() const { return fraDocs_; }
    QTableView* grid() const { return grdDocuments_; }
    // "Add Doc", "Update Doc", "Delete Doc" and the hidden "Doc Search".
    QPushButton* addButton() const { return cmdAddRec_; }
    QPushButton* updateButton() const { return cmdUpdateRec_; }
    QPushButton* deleteButton() const { return cmdDeleteRec_; }
    QPushButton* searchButton() const { return cmdDocSearch_; }

    // The grid's cursor on the list's current row (none when it has none);
    // no row change is signalled.
    void showCurrentRow();
    // The number columns of the list (DocID, MainID) are not shown.
    void hideKeyColumns();

    // The folder's own expiry: checked, it governs the documents.
    QCheckBox* expiresBox() const;
    // Gives the keyboard to a button by its name ("cmdAdd").
    void focusCommand(const QString& name) { host().focusCommand(name); }
    // Shows another window of the program by its name ("frmSearch").
    void showWindow(const QString& name);

    // ---- The workspace's procedures ----
    void CheckAnnotationBox() { host().CheckAnnotationBox(); }
    void RefreshRec() { host().RefreshRec(); }
    void GetAllDocs() { host().GetAllDocs(); }

signals:
    // The user made another row current.
    void rowChosen();
    // The mouse moved over the grid with these buttons held.
    void mouseMoved(Qt::MouseButtons buttons, const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Columns as wide as their heading and the first rows need.
    void fitColumns();

    const FolderPanelView& folder_;
    windowhost::MainCommands& main_;
    DocumentGridModel& docs_;
    // The grid's cursor is moved by code: no row change is the user's.
    bool gridSync_ = false;

    QGroupBox* fraDocs_;
    QTableView* grdDocuments_;
    QPushButton* cmdDocSearch_;
    QPushButton* cmdAddRec_;
    QPushButton* cmdDeleteRec_;
    QPushButton* cmdUpdateRec_;
};

} // namespace mirl::workspace
