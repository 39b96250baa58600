/*
 * Builds the older account dialog and saves what it holds through UserManager::saveAccount(). The
 * text boxes and option pairs call updateOK() on each change. That enables Create, and makes it
 * the default, only when all four boxes hold text and both Permission and Status are recorded.
 * showAccount() fills the dialog and remembers the options it showed, so a save marks the group or
 * state as chosen only when the options differ from those. A typed password is hashed aside before
 * save() runs, and Close hands over to a fresh frmAccounts.
 */
#include "shell/frmAddUser.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/SelectOnFocus.h"

#include "platform/ui/Busy.h"
#include "windowhost/HashAside.h"
#include "shell/AccountEntries.h"
#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace mirl::shell {

frmAddUser::frmAddUser(windowhost::WindowContext& ctx, QWidget* parent)
    : AccountForm(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ctx_(ctx), manager_(ctx.session) {
    setObjectName(QStringLiteral("frmAddUser"));
    setWindowTitle(QStringLiteral("User Account"));

    Frame1 = new QGroupBox(QStringLiteral("User Information:"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* grid = new QGridLayout(Frame1);
    // Each box goes into the next free row of the grid, with its label in column 0. It re-checks
    // Create on every change, including the setText calls from showAccount().
    const auto box = [this, grid](QLineEdit*& edit, const char* name, const char* caption) {
        edit = new QLineEdit(Frame1);
        edit->setObjectName(QString::fromLatin1(name));
        ui::selectAllOnFocus(edit);
        connect(edit, &QLineEdit::textChanged, this, [this] { updateOK(); });
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(QString::fromLatin1(caption), Frame1), row, 0);
        grid->addWidget(edit, row, 1);
    };
    box(txtUserName, "txtUserName", "User Name:");
    box(txtFullName, "txtFullName", "Full Name:");
    box(txtPassword, "txtPassword", "Password:");
    box(txtConfirm, "txtConfirm", "Confirm Password:");
    // Names and passwords hold no blanks, as at log-in; the limits bind typing
    // only, so a stored password hash still shows.
    txtUserName->setValidator(new accounts::NoBlanksValidator(15, txtUserName));
    txtFullName->setMaxLength(50);
    for (QLineEdit* pwd : {txtPassword, txtConfirm}) {
        pwd->setEchoMode(QLineEdit::Password);
        pwd->setValidator(new accounts::NoBlanksValidator(15, pwd));
        // textEdited fires only on typing, not on setText. Filling the boxes with a stored hash
        // therefore leaves PwdTyped false, while any keystroke marks the password as new.
        connect(pwd, &QLineEdit::textEdited, this, [this] { PwdTyped = true; });
    }
    // The hidden box carries the edited account's UserID as text into accountForm(); it is empty
    // for a new account.
    txtID = new QLineEdit(Frame1);
    txtID->setObjectName(QStringLiteral("txtID"));
    txtID->hide();

    // Builds a titled pair of radio buttons in one button group with ids 0 and 1. Each button
    // records the choices when turned on, and reports focus through this dialog's event filter.
    const auto options = [this](QGroupBox*& frame, std::array<QRadioButton*, 2>& opts, const char* frameName,
                                const char* caption, const char* arrayName, const char* first,
                                const char* second) {
        frame = new QGroupBox(QString::fromLatin1(caption), this);
        frame->setObjectName(QString::fromLatin1(frameName));
        auto* row = new QHBoxLayout(frame);
        auto* group = new QButtonGroup(frame);
        int i = 0;
        for (const char* text : {first, second}) {
            opts[i] = new QRadioButton(QString::fromLatin1(text), frame);
            opts[i]->setObjectName(QString::fromLatin1(arrayName) + QString::number(i));
            opts[i]->installEventFilter(this);
            connect(opts[i], &QRadioButton::toggled, this, [this](bool on) {
                if (on) record();
            });
            group->addButton(opts[i], i);
            row->addWidget(opts[i]);
            ++i;
        }
    };
    options(Frame2, Option1, "Frame2", "Permissions:", "Option1", "User", "Administrator");
    Option1[0]->setToolTip(QStringLiteral("User has the ability to Add/View documents"));
    Option1[1]->setToolTip(QStringLiteral("Administrator has complete and unrestricted access."));
    options(Frame3, Option2, "Frame3", "Status", "Option2", "Active", "Disabled");

    // The default follows the entries (see updateOK).
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { cmdOKClick(); }, [this] { cmdCloseClick(); },
                                                      {.okCaption = QStringLiteral("&Create"),
                                                       .cancelCaption = QStringLiteral("&Close"),
                                                       .cancelName = QStringLiteral("cmdClose"),
                                                       .defaultButton = ui::OkCancelOptions::Default::None,
                                                       .autoDefault = false});
    cmdOK = okCancel.ok;
    // Create starts disabled because the boxes start empty and no option is recorded yet.
    cmdOK->setEnabled(false);
    cmdClose = okCancel.cancel;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addWidget(Frame2);
    layout->addWidget(Frame3);
    layout->addLayout(okCancel.row());
    // The fixed size constraint keeps the dialog at exactly its layout's size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool frmAddUser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // An option that is already checked emits no toggled signal when it gains focus, so
        // record() is called here directly. The event is always passed on.
        if (auto* option = qobject_cast<QRadioButton*>(watched)) {
            // Entering an option chooses it, as a click does.
            if (option->isChecked()) record();
            updateOK();
        }
    }
    return AccountForm::eventFilter(watched, event);
}

// Sets Permission and Status from whichever options are checked. A pair with nothing checked
// leaves its value as it was, so values cleared by ClrFields() stay empty until an option in that
// pair is chosen.
void frmAddUser::record() {
    if (Option1[0]->isChecked()) Permission = QStringLiteral("1");
    if (Option1[1]->isChecked()) Permission = QStringLiteral("2");
    if (Option2[0]->isChecked()) Status = QStringLiteral("0");
    if (Option2[1]->isChecked()) Status = QStringLiteral("1");
    updateOK();
}

// Example: all four boxes filled and User chosen, but no Status, gives ready = false, so Create is
// off and Close is the default. trimmed() makes a box holding only blanks count as empty.
void frmAddUser::updateOK() {
    const bool ready = !txtUserName->text().trimmed().isEmpty() && !txtFullName->text().trimmed().isEmpty() &&
                       !txtPassword->text().trimmed().isEmpty() && !txtConfirm->text().trimmed().isEmpty() &&
                       !Permission.isEmpty() && !Status.isEmpty();
    cmdOK->setEnabled(ready);
    if (ready)
        cmdOK->setDefault(true);
    else
        cmdClose->setDefault(true);
}

// Each setChecked below fires toggled and so record(), which sets Permission and Status before
// they are copied as the shown choices; that order must be kept.
void frmAddUser::showAccount(const accounts::Account& a, bool adminGroup) {
    txtID->setText(QString::number(a.UserID));
    txtUserName->setText(a.UserName.trimmed());
    txtFullName->setText(a.FullName.trimmed());
    // Both password boxes get the stored hash, so the confirmation matches unless the user types.
    txtPassword->setText(a.Pwd);
    txtConfirm->setText(a.Pwd);
    txtUserName->setEnabled(true);
    txtFullName->setEnabled(true);
    Option1[adminGroup ? 1 : 0]->setChecked(true);
    Option2[a.AcctStat == accounts::kActive ? 0 : 1]->setChecked(true);
    PwdTyped = false;
    shownPermission_ = Permission;
    shownStatus_ = Status;
}

void frmAddUser::ClrFields() {
    for (QLineEdit* edit : {txtUserName, txtFullName, txtPassword, txtConfirm, txtID})
        edit->clear();
    // Radio buttons in an exclusive group cannot all be unchecked, so exclusivity is switched off
    // while unchecking and back on afterwards. The toggled(false) signals this causes are ignored
    // by the connected lambda.
    for (auto* opts : {&Option1, &Option2}) {
        QButtonGroup* group = (*opts)[0]->group();
        group->setExclusive(false);
        for (QRadioButton* o : *opts)
            o->setChecked(false);
        group->setExclusive(true);
    }
    // No option shows, so none counts as chosen.
    Permission.clear();
    Status.clear();
    // The shown choices are cleared too, so on the next save any option picked counts as chosen.
    shownPermission_.clear();
    shownStatus_.clear();
    PwdTyped = false;
    cmdOK->setEnabled(false);
    cmdClose->setDefault(true);
}

// Locks the entries and both buttons while a save is under way; the option pairs are left as they
// are.
void frmAddUser::DisableControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{txtUserName, txtFullName, txtPassword, txtConfirm,
                                                      txtID, cmdOK, cmdClose})
        w->setEnabled(false);
}

// Re-enables the boxes and Close only. Create stays as it is until updateOK() or the caller turns
// it on.
void frmAddUser::EnableControls() {
    for (QLineEdit* edit : {txtUserName, txtFullName, txtPassword, txtConfirm, txtID})
        edit->setEnabled(true);
    txtUserName->setFocus();
    cmdClose->setEnabled(true);
    cmdClose->setDefault(true);
}

void frmAddUser::AddUpdateUser() {
    const AccountEntries entries{txtUserName, txtFullName, txtPassword, txtConfirm};
    // Entries that fail checkAccountEntries() end here, before anything is locked.
    if (checkAccountEntries(entries, QStringLiteral("No User Name...")) != accounts::Check::Ok) return;

    DisableControls();
    accounts::AccountForm f = accountForm(entries, txtID->text(), PwdTyped);
    // Example: an account shown as User and saved with User still chosen gives groupChosen =
    // false, so its stored group is kept; choosing Administrator instead gives true.
    f.groupChosen = Permission != shownPermission_;
    f.AcctStat = Status == QLatin1String("0") ? accounts::kActive : accounts::kDisabled;
    f.stateChosen = Status != shownStatus_;
    // A typed password is hashed first, aside, as hashing takes a moment.
    const std::optional<QString> typed = accounts::passwordToHash(f);
    if (!typed) return save(f);
    // The form is copied into the success callback, which fills passwordHash and saves. On a
    // hashing failure the save-failure box is settled and the entries are unlocked.
    windowhost::hashAside(
        this, *typed,
        [this, f](const QString& hash) mutable {
            f.passwordHash = hash;
            save(f);
        },
        [this](const MirlError&) {
            windowhost::settle(UserManager::saveAccountFailed());
            EnableControls();
            updateOK();
        });
}

// There are three endings. No value means nothing was saved, and the entries are unlocked for
// correction. A value with an outcome other than Done keeps the entries, except that an account
// deleted meanwhile (Gone) empties the dialog. Done empties the dialog for the next account.
void frmAddUser::save(const accounts::AccountForm& f) {
    ui::BusyScope busy;
    const core::Result<std::optional<accounts::SaveResult>> saved =
        manager_.saveAccount(f, Permission == QLatin1String("2"));
    const core::Outcome::Kind told = windowhost::settle(saved.outcome);
    if (!saved.value) {
        // The user may correct the entry or close the dialog.
        EnableControls();
        updateOK();
        return;
    }
    if (told != core::Outcome::Kind::Done) {
        if (*saved.value == accounts::SaveResult::Gone) {
            ClrFields();
            EnableControls();
            return;
        }
        EnableControls();
        txtUserName->selectAll();
        // When f.UserID is zero, Create is turned on and made the default directly, so the entry
        // can be corrected and sent again. Otherwise updateOK() decides.
        if (f.UserID) {
            updateOK();
        } else {
            cmdOK->setEnabled(true);
            cmdOK->setDefault(true);
        }
        return;
    }
    ClrFields();
    EnableControls();
}

void frmAddUser::cmdOKClick() {
    AddUpdateUser();
}

void frmAddUser::cmdCloseClick() {
    // Closing returns to a new account list, whose constructor loads the accounts again.
    handOver(new frmAccounts(ctx_, parentWidget()));
}

} // namespace mirl::shell
