/*
 * The data-source log-in dialog. Load fills the source list through Logon, restores a remembered
 * log-in and picks a sole source, and Login stays enabled only while a source is chosen and,
 * unless passwordless, a name and password are filled in. cmdOKClick runs in a fixed order:
 * disable the inputs, open the connection on the chosen entry's string, look the user up under the
 * accounts lock, match the password (through ui::workAside when candidates are found by password),
 * then refuse or call accepted. passwordless, findUser, accepted, loading, loaded, tell and
 * fromViewerDisc are supplied outside this file.
 */
#include "login/LogonForm.h"

#include "core/Recordsets.h"
#include "core/Session.h"
#include "core/accounts/AccountsLock.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "platform/ui/WorkAside.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <optional>

namespace mirl::login {
namespace {

// Called only from catch blocks here, to turn the exception in flight into a MirlError with "Mirl"
// and "Unknown failure" as defaults.
MirlError logonFormFailure() {
    return currentError(QStringLiteral("Mirl"), QStringLiteral("Unknown failure"));
}

} // namespace

LogonForm::LogonForm(core::Session& session, LogonPolicy policy, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      session_(session), policy_(std::move(policy)), logon_(session) {
    setObjectName(QStringLiteral("frmODBCLogon"));
    setWindowTitle(QStringLiteral("Login"));

    // Created in tab order; the subclass places them.
    lblStep3 = new QLabel(QStringLiteral("Data Source:"), this);
    lblStep3->setObjectName(QStringLiteral("lblStep3"));
    cboDSNList = new QComboBox(this);
    cboDSNList->setObjectName(QStringLiteral("cboDSNList"));
    btn = new QToolButton(this);
    btn->setObjectName(QStringLiteral("btn"));
    btn->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btn->setToolTip(QStringLiteral("Refresh Data Source List"));
    Label1 = new QLabel(QStringLiteral("User Name:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtUserName = new QLineEdit(this);
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    Label2 = new QLabel(QStringLiteral("Password:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    txtPwd = new QLineEdit(this);
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    txtPwd->setEchoMode(QLineEdit::Password);
    Check1 = new QCheckBox(QStringLiteral("Remember my Login/Password"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    // Login runs cmdOKClick, and Cancel runs cmdExitClick, which rejects the dialog.
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { cmdOKClick(); }, [this] { cmdExitClick(); },
                                                      {.okCaption = QStringLiteral("&Login"),
                                                       .cancelCaption = QStringLiteral("&Cancel"),
                                                       .cancelName = QStringLiteral("cmdExit"),
                                                       .autoDefault = false});
    cmdOK = okCancel.ok;
    cmdExit = okCancel.cancel;

    // The user manager's rule: names and passwords hold no blanks, typed or
    // pasted.
    for (QLineEdit* box : {txtUserName, txtPwd}) {
        ui::selectAllOnFocus(box);
        if (policy_.trimOnLeave) ui::trimOnFocusOut(box);
        // Each box gets its own validator, parented to the box, that refuses blanks, with 32767 as
        // its limit.
        box->setValidator(new accounts::NoBlanksValidator(32767, box));
    }
    connect(txtUserName, &QLineEdit::textChanged, this, [this] { updateLoginButton(); });
    // Any change, pasting included, makes the box a password to check as typed.
    connect(txtPwd, &QLineEdit::textChanged, this, [this] {
        session_.rights.PwdTyped = true;
        updateLoginButton();
    });
    // currentIndexChanged also fires for changes made in code; activated fires only when the user
    // picks an entry, so code that chooses a source calls dataSourceChosen itself.
    connect(cboDSNList, &QComboBox::currentIndexChanged, this, [this] { updateLoginButton(); });
    connect(cboDSNList, &QComboBox::activated, this, [this] { dataSourceChosen(); });
    connect(btn, &QToolButton::clicked, this, [this] { btnClick(); });
}

LogonForm::~LogonForm() = default;

void LogonForm::Load() {
    // Login waits for a data source, a name and a password.
    updateLoginButton();
    loading();
    CheckDSNDB();
    GetDSNs();
    if (!session_.settings.DataSource.isEmpty()) {
        // The list's own search: the first entry that begins with the name,
        // without case.
        const int at = cboDSNList->findText(session_.settings.DataSource, Qt::MatchStartsWith);
        if (at >= 0) {
            cboDSNList->setCurrentIndex(at);
            dataSourceChosen();
        }
    }
    // Runs after the saved source, so the sole source is chosen only when the saved one was not
    // found.
    chooseOnlySource();
    if (session_.settings.RememberUser == QLatin1String("1")) {
        txtUserName->setText(session_.settings.LoginUserName);
        txtPwd->setText(session_.settings.LoginPassword);
        Check1->setChecked(true);
        // The setText above fired textChanged, which set PwdTyped; clearing it afterwards marks
        // the box as the remembered log-in, so Logon::password deciphers it.
        session_.rights.PwdTyped = false;
    } else {
        Check1->setChecked(false);
    }
    loaded();
    updateLoginButton();
}

void LogonForm::done(int r) {
    // The store is released on every accept or reject, since both end in done.
    logon_.closeStore();
    QDialog::done(r);
}

void LogonForm::updateLoginButton() {
    // For example, with a source chosen but the password box empty, Login stays off unless
    // passwordless() holds.
    cmdOK->setEnabled(!cboDSNList->currentText().isEmpty() &&
                      (passwordless() || (!txtUserName->text().isEmpty() && !txtPwd->text().isEmpty())));
}

// ---------------------------------------------------------------------------
// The data-source store

void LogonForm::CheckDSNDB() {
    // The store is fitted for access except when the program runs from the viewer disc.
    tell(Logon::CheckDSNDB(!fromViewerDisc()));
}

void LogonForm::GetDSNs() {
    const ui::BusyScope busy;
    const core::Result<std::optional<QStringList>> names = logon_.GetDSNs(policy_.closeMissingStore);
    // With no store file the list keeps its old entries and nothing is told. A failed read gives
    // an empty list, so the list is cleared and the failure told.
    if (!names.value) return;
    cboDSNList->clear();
    tell(names.outcome);
    cboDSNList->addItems(*names.value);
    // Nothing is left chosen; callers pick again through reselect, the saved source or
    // chooseOnlySource.
    cboDSNList->setCurrentIndex(-1);
}

void LogonForm::btnClick() {
    // Taken before GetDSNs clears the list.
    const QString chosen = cboDSNList->currentText();
    GetDSNs();
    reselect(chosen);
}

void LogonForm::reselect(const QString& chosen) {
    // The chosen data source stays chosen while the store still lists it;
    // one that is gone leaves nothing chosen, unless one alone is left.
    if (!chosen.isEmpty()) {
        // MatchFixedString is an exact match without case. When the source is gone,
        // dataSourceChosen still runs so it sees the empty choice.
        const int at = cboDSNList->findText(chosen, Qt::MatchFixedString);
        if (at >= 0)
            cboDSNList->setCurrentIndex(at);
        else
            dataSourceChosen();
    }
    chooseOnlySource();
    updateLoginButton();
}

void LogonForm::chooseOnlySource() {
    // With one source there is nothing to choose.
    if (cboDSNList->currentIndex() < 0 && cboDSNList->count() == 1) {
        cboDSNList->setCurrentIndex(0);
        dataSourceChosen();
    }
}

core::DSNEntry LogonForm::chosenEntry() {
    return logon_.entry(cboDSNList->currentText());
}

QString LogonForm::resolveDataSource() {
    return chosenEntry().DSNStr;
}

// A failure is shown under the policy's resolve tag, and the caller gets an empty string.
QString LogonForm::GetDSNStr() {
    const ui::BusyScope busy;
    try {
        return resolveDataSource();
    } catch (const std::exception& e) {
        ui::showError(policy_.resolveTag, e);
        return {};
    }
}

// ---------------------------------------------------------------------------
// The connection

bool LogonForm::TestConnection(const QString& ConnectionString) {
    const ui::BusyScope busy;
    core::Result<bool> connected = logon_.TestConnection(ConnectionString);
    tell(std::move(connected.outcome));
    return connected.value;
}

void LogonForm::DisableControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{cboDSNList, btn, txtUserName, txtPwd, cmdOK, cmdExit})
        w->setEnabled(false);
    // Check1 is left as it was when there is no password.
    if (!passwordless()) Check1->setEnabled(false);
}

void LogonForm::EnableControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{cboDSNList, btn, cmdExit})
        w->setEnabled(true);
    // Without a password the hidden boxes stay as they are.
    if (!passwordless()) {
        for (QWidget* w : std::initializer_list<QWidget*>{txtUserName, txtPwd, Check1})
            w->setEnabled(true);
    }
    updateLoginButton();
    if (!passwordless() && policy_.focusNameOnEnable) txtUserName->setFocus();
}

// ---------------------------------------------------------------------------
// Login

void LogonForm::refuse(const QString& text, const QString& title) {
    // With busyOverRefusals the busy cursor stays up over the box; either way it is cleared at the
    // end.
    if (!policy_.busyOverRefusals) ui::setBusy(false);
    ui::MsgBox(text, ui::vbOKOnly | ui::vbExclamation, title);
    EnableControls();
    txtUserName->setFocus();
    ui::setBusy(false);
}

void LogonForm::cmdOKClick() {
    if (cboDSNList->currentText().isEmpty()) return;
    ui::setBusy(true);
    try {
        DisableControls();
        // TestConnection has already told its failure, so the inputs only need to come back.
        if (!TestConnection(GetDSNStr())) {
            EnableControls();
            ui::setBusy(false);
            return;
        }
        // What was typed here is checked as typed; only a box still holding
        // the remembered log-in is deciphered first. A retry after a refusal
        // (a corrected name) checks the box as typed.
        const QString password = logon_.password(txtPwd->text());

        // Open recordsets on the link are closed before the accounts are read.
        core::CloseRS(session_.link);
        // The accounts are read once another station's change of them is
        // over: the wait shows, and can be left.
        struct Found {
            std::optional<UserLookup> user;
            std::optional<MirlError> error;
        };
        // The work runs under the accounts lock and turns any exception into a Found, so failures
        // of the look-up reach the second callback; the third callback gets a failure of the lock
        // or wait itself.
        db::runLocked(
            session_.link.sharedConn(), accounts::accountsReadLock(this),
            [this] {
                try {
                    return Found{findUser(), {}};
                } catch (...) {
                    return Found{{}, logonFormFailure()};
                }
            },
            [this, password](const Found& found) {
                // A look-up error stops here; otherwise the password check continues.
                if (found.error) return loginFailed(*found.error);
                matchPassword(*found.user, password);
            },
            [this](const MirlError& e) {
                // Left by the user: the inputs come back, as before the click.
                if (e.number() != err::DialogCancelled)
                    tell(core::Outcome::failed(
                        e, {QStringLiteral("TestConnection: ") + sourceNumberDescription(e), ui::vbOKOnly}));
                EnableControls();
                ui::setBusy(false);
            });
    } catch (...) {
        // Catches what is thrown before or while runLocked starts, such as a failure to disable
        // the controls or to read the entry.
        loginFailed(logonFormFailure());
    }
}

void LogonForm::loginFailed(const MirlError& e) {
    ui::showError(policy_.loginTag, e);
    // Once the dialog has been accepted, the inputs stay disabled.
    if (result() != QDialog::Accepted) EnableControls();
}

void LogonForm::matchPassword(UserLookup found, const QString& password) {
    const auto check = [this, password](const UserLookup& lookup) {
        try {
            checkUser(lookup, password);
        } catch (...) {
            loginFailed(logonFormFailure());
        }
    };
    // Without candidates found by password the user is already known, and the check runs at once.
    if (!found.byPassword) return check(found);
    // Checking a password takes a moment (a hash of it for each account).
    auto matched = std::make_shared<std::optional<accounts::UserRow>>();
    ui::workAside(
        this,
        [matched, candidates = *found.byPassword, password] {
            *matched = accounts::passwordMatch(candidates, password);
        },
        [this, found, matched, check](const std::optional<MirlError>& e) mutable {
            if (e) return loginFailed(*e);
            // No match leaves the user empty, which checkUser refuses as an invalid name or
            // password.
            found.user = *matched;
            check(found);
        });
}

void LogonForm::checkUser(const UserLookup& found, const QString& password) {
    tell(found.outcome);
    // An outcome that already told the user ends the log-in here, with the inputs back.
    if (found.told) {
        EnableControls();
        ui::setBusy(false);
        return;
    }
    // An unknown or disabled account is refused; any other goes on to accepted with the password
    // that was checked.
    if (const std::optional<ui::Box> no = Logon::refusal(found.user)) return refuse(no->text, no->title);
    accepted(*found.user, password);
}

void LogonForm::cmdExitClick() {
    reject();
}

} // namespace mirl::login
