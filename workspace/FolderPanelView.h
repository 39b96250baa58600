#pragma once
// The folder record panel as the user sees it: the frame "Folder:" with the
// field rows (names, boxes and drop-downs), the retention folder type, the
// expiry controls and the folder buttons. It builds them on the workspace
// window, which lays them out and wires the buttons. The panel's commands
// (FolderPanel) work on it: on the form, and through it on the workspace
// procedures a folder change sets off. A row that gets the focus is
// signalled; a locked drop-down takes no choice.

#include "windowhost/Edition.h"
#include "workspace/WorkspaceHost.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspacePart.h"

#include <QObject>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace mirl::workspace {

struct FolderForm;

class FolderPanelView : public QObject, public WorkspacePart {
    Q_OBJECT
public:
    // The controls are made on `window`.
    FolderPanelView(const WorkspaceParts& parts, QWidget* window);

    windowhost::Edition edition() const;
    // Twips of the window as pixels.
    int px(float twips) const { return host().px(twips); }

    // ---- The form ----
    QGroupBox* frame() const { return fraFolder_; }
    // Field rows: 0 is the template, 1 the folder number (hidden), 2 up the
    // folder fields.
    QLabel* Label1(int i) const { return label1_.at(i); }
    QLineEdit* Text1(int i) const { return text1_.at(i); }
    QComboBox* Combo1(int i) const { return combo1_.at(i); }
    QLabel* folderTypeLabel() const { return lblFolType_; }
    QComboBox* folderTypeBox() const { return cboFolType_; }
    QCheckBox* expiresBox() const { return chkExpires_; }
    QLabel* expiryDate() const { return lblExpires_; }
    QPushButton* calendarButton() const { return cmdCalendar_; }
    // "&Add" / "Cancel", "&Update" / "Edit", "&Delete", "&Refresh" and the
    // hidden "Search".
    QPushButton* addButton() const { return cmdAdd_; }
    QPushButton* updateButton() const { return cmdUpdate_; }
    QPushButton* deleteButton() const { return cmdDelete_; }
    QPushButton* refreshButton() const { return cmdRefresh_; }
    QPushButton* findButton() const { return cmdFind_; }

    // The rows of the form, locked: their names, drop-down items and
    // lengths, the folder types and, when the form has it, their row; the
    // boxes shown in tab order. Returns the last box shown (nullptr: none).
    QWidget* showForm(const FolderForm& form);

    // ---- The workspace's procedures a folder change sets off ----
    void CheckAnnotationBox() { host().CheckAnnotationBox(); }
    void EnableButtons() { host().EnableButtons(); }
    void DisableButtons() { host().DisableButtons(); }
    void ChangeCaption() { host().ChangeCaption(); }
    void GetAllDocs() { host().GetAllDocs(); }
    void DisableAdd() { host().DisableAdd(); }
    void EnableAdd() { host().EnableAdd(); }
    void EnableAdmin(bool AdminRights) { host().EnableAdmin(AdminRights); }
    void DisableExp() { host().DisableExp(); }

signals:
    // A field row's box or drop-down got the keyboard focus.
    void textRowFocused(int row);
    void listRowFocused(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRows();

    QGroupBox* fraFolder_;
    QComboBox* cboFolType_;
    QCheckBox* chkExpires_;
    QPushButton* cmdCalendar_;
    QPushButton* cmdFind_;
    QPushButton* cmdUpdate_;
    QPushButton* cmdRefresh_;
    QPushButton* cmdDelete_;
    QPushButton* cmdAdd_;
    QLabel* lblFolType_;
    QLabel* lblExpires_;
    std::array<QLabel*, kFieldRows> label1_{};
    std::array<QLineEdit*, kFieldRows> text1_{};
    std::array<QComboBox*, kFieldRows> combo1_{};
};

// A field box that shows its value and takes no change (button-face
// background), or one open for entry (white).
void setBoxLocked(QWidget* box, bool locked);
bool boxLocked(const QWidget* box);

} // namespace mirl::workspace
