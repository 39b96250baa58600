#pragma once
// "User Account": an older list of the program's own accounts with new, edit
// and delete, and its companion dialog frmAddUser. The live account window
// is the user manager (frmUsers); these two are kept for completeness and
// only showAccounts() opens them, which nothing in the program calls.
//
// The two forms hand over to each other: one closes and asks for the other
// to be shown modally next. showAccounts() runs that chain one form after the
// other, so no modal loop nests inside another.

#include "shell/UserManager.h"

#include <QDialog>
#include <QPointer>

class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QAction;

namespace mirl::windowhost {
struct WindowContext;
}

namespace mirl::shell {

// A form of the chain: closing it with a follow-up shows that one next.
class AccountForm : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    ~AccountForm() override;
    // The form to show after this one closed; ownership passes to the caller.
    AccountForm* takeFollowUp();

protected:
    // Closes this form and names the one to show next (owned until taken).
    void handOver(AccountForm* next);

private:
    AccountForm* next_ = nullptr;
};

// Shows frmAccounts modally, owned by `owner`, and then every form the chain
// asks for until one closes without a follow-up.
void showAccounts(windowhost::WindowContext& ctx, QWidget* owner);

class frmAccounts : public AccountForm {
    Q_OBJECT
public:
    explicit frmAccounts(windowhost::WindowContext& ctx, QWidget* parent = nullptr);

    QGroupBox* Frame2;  // "All Users:"
    QListWidget* List1; // names; each entry carries its UserID
    QPushButton* cmdAdd;
    QPushButton* cmdEdit;
    QPushButton* cmdDelete;
    QPushButton* cmdExit;
    QMenu* mnuMenu1;
    QAction* mnuDelete;
    QAction* mnuEdit;

    void PopulateListBox();

    void List1Click();
    void cmdAddClick();
    void cmdEditClick();
    void cmdDeleteClick();
    void cmdExitClick();
    // Places the controls for the window's size, or sets the window back to
    // its smallest size (1625 by 1400 twips).
    void FormResize();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QListWidgetItem* selectedEntry() const;

    windowhost::WindowContext& ctx_;
    UserManager manager_;
    int top_ = 0; // of the list and the first button in the frame, in pixels
};

} // namespace mirl::shell
