/*
 * Builds the account dialog (five text rows, a disabled box and a group list above OK and Close)
 * and hands every check and save to UserEditor. open fills it for a new or a stored account. OK
 * checks the entries, hashes a typed password through hashAside, then runs the validation and the
 * save under the accounts' lock. saved applies what the editor decided about selection, focus,
 * closing and clearing. The session flag PwdTyped tells whether the password box was edited since
 * it was last filled or cleared, and any way of closing refreshes the console's list once.
 */
#include "admin/frmUser.h"

#include "admin/Module1.h"
#include "admin/frmManager.h"
#include "core/accounts/AccountsLock.h"
#include "platform/base/MirlError.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/SelectOnFocus.h"
#include "windowhost/HashAside.h"
#include "windowhost/Outcomes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace mirl::admin {
namespace {

// What the password boxes show while an account's stored password stands.
const QString kStoredPassword = QStringLiteral("********");

} // namespace

frmUser::frmUser(AdminSession& session, frmManager* console, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(session), console_(console), editor_(session) {
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(QStringLiteral("User..."));

    // Makes one labelled row: the box becomes the label's buddy and selects its whole text when it
    // takes the focus.
    const auto row = [this](QLabel*& label, QLineEdit*& box, const char* labelName, const char* caption,
                            const char* name) {
        label = new QLabel(QString::fromLatin1(caption), this);
        label->setObjectName(QString::fromLatin1(labelName));
        box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        label->setBuddy(box);
        ui::selectAllOnFocus(box);
    };
    row(Label1, txtUserName, "Label1", "User Name:", "txtUserName");
    row(Label2, txtFullName, "Label2", "Full Name:", "txtFullName");
    row(Label3, txtDesc, "Label3", "Description:", "txtDesc");
    row(Label4, txtPwd, "Label4", "Password:", "txtPwd");
    row(Label5, txtConfirmPwd, "Label5", "Confirm Password:", "txtConfirmPwd");
    // Typing limits; a name or password never holds a blank.
    txtUserName->setValidator(new accounts::NoBlanksValidator(20, txtUserName));
    txtFullName->setMaxLength(50);
    txtDesc->setMaxLength(50);
    for (QLineEdit* pwd : {txtPwd, txtConfirmPwd}) {
        pwd->setEchoMode(QLineEdit::Password);
        pwd->setValidator(new accounts::NoBlanksValidator(32, pwd));
    }
    // The password boxes are left out, so a password keeps its text exactly as typed.
    for (QLineEdit* box : {txtUserName, txtFullName, txtDesc})
        ui::trimOnFocusOut(box);

    chkDisabled = new QCheckBox(QStringLiteral("Account is disabled."), this);
    chkDisabled->setObjectName(QStringLiteral("chkDisabled"));
    Label6 = new QLabel(QStringLiteral("Group:"), this);
    Label6->setObjectName(QStringLiteral("Label6"));
    cboMemOf = new QComboBox(this);
    cboMemOf->setObjectName(QStringLiteral("cboMemOf"));
    cboMemOf->setEditable(false);
    Label6->setBuddy(cboMemOf);

    const ui::OkCancel okCancel = ui::okCancelButtons(
        this, [this] { cmdCreateClick(); }, [this] { cmdCloseClick(); },
        {.okCaption = QStringLiteral("&OK"),
         .cancelCaption = QStringLiteral("&Close"),
         .okName = QStringLiteral("cmdCreate"),
         .cancelName = QStringLiteral("cmdClose"),
         .autoDefault = false});
    cmdCreate = okCancel.ok;
    // OK starts disabled; updateOK enables it once the required boxes hold text.
    cmdCreate->setEnabled(false);
    cmdClose = okCancel.cancel;

    auto* grid = new QGridLayout;
    int r = 0;
    for (auto [label, box] : {std::pair{Label1, txtUserName}, std::pair{Label2, txtFullName},
                              std::pair{Label3, txtDesc}, std::pair{Label4, txtPwd},
                              std::pair{Label5, txtConfirmPwd}}) {
        grid->addWidget(label, r, 0);
        grid->addWidget(box, r++, 1);
    }
    grid->addWidget(chkDisabled, r++, 1);
    grid->addWidget(Label6, r, 0);
    grid->addWidget(cboMemOf, r++, 1);
    grid->setColumnMinimumWidth(1, 220);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(okCancel.row());
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The description is optional, so its edits never change whether OK is enabled.
    for (QLineEdit* box : {txtUserName, txtFullName, txtPwd, txtConfirmPwd})
        connect(box, &QLineEdit::textChanged, this, [this] { updateOK(); });
    // Any edit of the password box, pasting and deleting included, makes it a
    // password to hash; the confirmation box only confirms it.
    connect(txtPwd, &QLineEdit::textEdited, this, [this] { s_.rights.PwdTyped = true; });
}

// All four of user name, full name, password and confirmation must be non-empty; with the
// confirmation empty, OK stays disabled.
void frmUser::updateOK() {
    cmdCreate->setEnabled(!txtUserName->text().isEmpty() && !txtFullName->text().isEmpty() &&
                          !txtPwd->text().isEmpty() && !txtConfirmPwd->text().isEmpty());
}

// After settle has shown the box of any outcome other than Done, it returns false with nothing
// filled. For 0 no group matches, so the list shows no choice. For a stored ID whose account comes
// back empty, nothing is filled and no groups are listed, yet it returns true.
bool frmUser::open(int userID) {
    const core::Result<UserEditor::Opened> r = editor_.open(userID);
    if (windowhost::settle(r.outcome) != core::Outcome::Kind::Done) return false;
    if (userID == 0) {
        listGroups(r.value.groups, 0);
    } else if (const std::optional<accounts::Account>& a = r.value.account) {
        showAccount(a->UserID, a->UserName, a->FullName, a->UserDesc, a->AcctStat);
        listGroups(r.value.groups, a->GrpID);
    }
    return true;
}

void frmUser::showAccount(int userID, const QString& userName, const QString& fullName, const QString& desc,
                          int acctStat) {
    // The editor learns which account is edited before the boxes change.
    editor_.edit(userID, userName);
    txtUserName->setText(userName);
    txtPwd->setText(kStoredPassword);
    txtConfirmPwd->setText(kStoredPassword);
    txtFullName->setText(fullName);
    txtDesc->setText(desc);
    // Any status other than kActive shows as disabled.
    chkDisabled->setChecked(acctStat != accounts::kActive);
    // The index is cleared so that listGroups, which starts from the current index, chooses only a
    // group that is found.
    cboMemOf->setCurrentIndex(-1);
    // setText never raises textEdited, so this reset drops an edit made before the account was
    // shown.
    s_.rights.PwdTyped = false;
}

// A grpID that matches no group keeps the current index, -1 when nothing was chosen. The empty
// entry, data 0, always comes last. For groups A(3) and B(7) with grpID 7, the items are A, B, ""
// and index 1 is chosen.
void frmUser::listGroups(const QList<accounts::Group>& groups, int grpID) {
    int chosen = cboMemOf->currentIndex();
    for (const accounts::Group& g : groups) {
        cboMemOf->addItem(g.GrpName, g.GrpID);
        if (g.GrpID == grpID) chosen = cboMemOf->count() - 1;
    }
    cboMemOf->addItem(QString(), 0);
    cboMemOf->setCurrentIndex(chosen);
}

UserEditor::Entries frmUser::entries() const {
    return {txtUserName->text(), txtFullName->text(), txtDesc->text(), txtPwd->text(), txtConfirmPwd->text()};
}

bool frmUser::Validate() {
    return settleCheck(editor_.Validate(entries()));
}

// The Field value indexes this table, so its order must match: 0 moves the focus nowhere, 1 to 4
// go to user name, full name, password and confirmation.
bool frmUser::settleCheck(const core::Result<UserEditor::Field>& r) {
    if (windowhost::settle(r.outcome) == core::Outcome::Kind::Done) return true;
    QLineEdit* const focus[] = {nullptr, txtUserName, txtFullName, txtPwd, txtConfirmPwd};
    if (QLineEdit* box = focus[int(r.value)]) box->setFocus();
    return false;
}

void frmUser::AddUpdateUser() {
    // The blank entry, or no choice at all, gives group 0; otherwise the chosen item's GrpID is
    // used.
    const int group = cboMemOf->currentText().isEmpty() ? 0 : cboMemOf->currentData().toInt();
    saved(editor_.AddUpdateUser(entries(), group, chkDisabled->isChecked()));
}

// The outcome's box comes first, then the editor's flags in this order: select, focus, close,
// clear.
void frmUser::saved(const core::Result<UserEditor::SaveEnd>& r) {
    windowhost::settle(r.outcome);
    if (r.value.selectName) txtUserName->selectAll();
    if (r.value.focusName) txtUserName->setFocus();
    if (r.value.close) accept();
    if (r.value.clear) ClrFields();
}

// Resets the editor and every entry for the next account; clearing the boxes also ends any
// password edit, so PwdTyped goes back to false.
void frmUser::ClrFields() {
    editor_.clear();
    for (QLineEdit* box : {txtUserName, txtFullName, txtDesc, txtPwd, txtConfirmPwd})
        box->clear();
    s_.rights.PwdTyped = false;
    chkDisabled->setChecked(false);
    cboMemOf->setCurrentIndex(-1);
    Label6->hide();
    cmdCreate->setEnabled(false);
    txtUserName->setFocus();
}

void frmUser::cmdCreateClick() {
    // The entries are checked first; the name and the save once another
    // station's change of the accounts is over, the accounts' lock held from
    // the name's check through the save. A typed password is hashed before
    // the lock, aside, as hashing takes a moment.
    const UserEditor::Entries e = entries();
    // Checking first means a wrong entry is refused before any hashing.
    if (!settleCheck(editor_.checkEntries(e))) return;
    const int group = cboMemOf->currentText().isEmpty() ? 0 : cboMemOf->currentData().toInt();
    const bool disabled = chkDisabled->isChecked();
    // Without a typed password nothing is hashed, and the empty hash keeps the stored one.
    const std::optional<QString> typed = editor_.passwordToHash(e);
    if (!typed) return save(e, group, disabled, {});
    // The lambda keeps copies of the entries, group and disabled state taken at the click, so
    // edits made while the hash is computed are not saved. A failed hash is reported as a failure
    // of AUUser.
    windowhost::hashAside(
        this, *typed, [this, e, group, disabled](const QString& hash) { save(e, group, disabled, hash); },
        [](const MirlError& failed) { windowhost::settle(core::Outcome::failed(QStringLiteral("AUUser"), failed)); });
}

// The work runs Validate again, now under the lock, and calls AddUpdateUser only when it passed;
// otherwise the second result stays default. Afterwards saved runs only if settleCheck passes the
// validation result.
void frmUser::save(const UserEditor::Entries& e, int group, bool disabled, const QString& hash) {
    using Saved = std::pair<core::Result<UserEditor::Field>, core::Result<UserEditor::SaveEnd>>;
    db::runLocked(
        s_.link.sharedConn(), accounts::accountsLock(this),
        [this, e, group, disabled, hash] {
            Saved r{editor_.Validate(e), {}};
            if (r.first.outcome.isDone()) r.second = editor_.AddUpdateUser(e, group, disabled, hash);
            return r;
        },
        [this](const Saved& r) {
            if (settleCheck(r.first)) saved(r.second);
        },
        [](const MirlError& error) {
            // Left by the user: the entries stay as they were, to save again.
            if (error.number() != err::DialogCancelled)
                windowhost::settle(core::Outcome::failed(QStringLiteral("AUUser"), error));
        });
}

void frmUser::cmdCloseClick() {
    reject();
}

// closing_ makes the cleanup run only once even if done is reached again. NewRecord is cleared,
// and a console that is present refreshes its list with the name in the box.
void frmUser::done(int r) {
    if (!closing_) {
        closing_ = true;
        s_.NewRecord = false;
        if (console_) console_->RefreshList(txtUserName->text());
    }
    QDialog::done(r);
}

} // namespace mirl::admin
