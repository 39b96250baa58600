#pragma once
// "Add/Update Folders": the record form of one folder. Loading reads folder
// CurrentMainID as stored and shows its fields read-only. "Edit" (the edit
// right, never in the viewer edition) opens the rows for entry; "&Update"
// saves them, unloads the form and shows the "Select" tree rebuilt, so the
// folder's new text is listed; "Cancel" shows the stored values again, read-
// only. "&Close" and the close box unload the form without saving. The
// folder's expiry, owner and retention rows stay as they are.

#include "records/FolderUpdate.h"

#include <QDialog>
#include <QVariantList>

class QPushButton;

namespace mirl::core {
class Session;
}
namespace mirl::windowhost {
class MainCommands;
struct WindowContext;
} // namespace mirl::windowhost

namespace mirl::records {

class DocumentRows;

class frmFolders : public QDialog {
    Q_OBJECT
public:
    // Failures are thrown (MirlError); a folder that is not there is
    // db::err::RowDeleted.
    frmFolders(core::Session& s, windowhost::MainCommands& main, QWidget* parent = nullptr);
    // The form as the main window loads it: a failure is shown and no form
    // opens (nullptr).
    static QWidget* load(windowhost::WindowContext& ctx);

    DocumentRows* Frame1;
    QPushButton* cmdUpdate; // "Edit", while editing "&Update"
    QPushButton* cmdClose;  // "&Close", while editing "Cancel"

    qint32 folderNumber() const { return mainID_; }
    bool editing() const { return editing_; }

    void cmdUpdateClick();
    void cmdCloseClick();
    // Writes the rows into the folder once another station's change of the
    // folders is over (the form shows the wait, which can be left); saved,
    // the form goes and the tree lists the folder anew, else it shows why.
    void UpdateRecords();

private:
    void readFolder();
    void setEditing(bool on);
    // What the form does after a save that ended with `saved`.
    void settleSave(core::Result<FolderSave> saved);
    // Unloads the form (through the main window when it loaded it).
    void unload();

    core::Session& s_;
    windowhost::MainCommands& main_;
    qint32 mainID_ = 0;
    bool editing_ = false;
    FolderUpdate update_;
    FolderRecord shown_; // the row as read, column by column
};

} // namespace mirl::records
