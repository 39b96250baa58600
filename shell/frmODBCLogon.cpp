/*
 * Fills in the LogonForm hooks for the main program's log-in. It builds the dialog around the
 * form's shared controls, resolves the chosen data source to a connection string and an image
 * folder, reads the database's authentication mode under a lock, and runs the session start once
 * the form has accepted a user. GetAuthMode may have to wait for the lock: modeWaited_ marks that
 * wait, and showAuthMode clears it and re-enables the controls only then. The window title is
 * shared state: it records which mode is shown, and passwordless reads it back.
 */
#include "shell/frmODBCLogon.h"

#include "core/Session.h"
#include "core/accounts/AccountsLock.h"
#include "core/settings/DSNStore.h"
#include "login/LoginRules.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/odbc/OdbcSources.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "shell/Startup.h"
#include "windowhost/Artwork.h"
#include "windowhost/Edition.h"
#include "windowhost/Errors.h"
#include "windowhost/Log.h"
#include "windowhost/MainCommands.h"
#include "windowhost/Outcomes.h"
#include "windowhost/WindowRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace mirl::shell {
namespace {

// The two titles double as the mode flag: showAuthMode and cboDSNListClick set one of them, and
// passwordless compares the current title with kWindowsCaption.
const QString kOwnCaption = QStringLiteral("Login - Mirl Authentication");
const QString kWindowsCaption = QStringLiteral("Login - Windows Authentication");

const login::LogonPolicy kPolicy{.resolveTag = QStringLiteral("GetDSNs"),
                                 .loginTag = QStringLiteral("ODBC_OK"),
                                 .busyOverRefusals = true,
                                 .focusNameOnEnable = true,
                                 .trimOnLeave = true};

} // namespace

// cboDSNList, txtUserName, txtPwd, Check1, cmdOK, cmdExit and their labels come from LogonForm.
// This constructor adds the picture, the frame and two hidden widgets, places everything, and
// calls Load last, so every control exists when the load runs.
frmODBCLogon::frmODBCLogon(windowhost::WindowContext& ctx, QWidget* parent)
    : LogonForm(ctx.session, kPolicy, parent), s_(ctx.session), main_(ctx.main), start_(ctx.session) {
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(windowhost::productPicture(360, 90, ui::programTitle()));

    fraStep3 = new QFrame(this);
    fraStep3->setObjectName(QStringLiteral("fraStep3"));
    fraStep3->setFrameShape(QFrame::StyledPanel);
    cboDSNList->setMinimumWidth(200);
    lblChangePwd = new QLabel(QStringLiteral("Change Password..."), fraStep3);
    lblChangePwd->setObjectName(QStringLiteral("lblChangePwd"));
    lblChangePwd->setToolTip(QStringLiteral("Change Password"));
    lblChangePwd->hide();
    // txtDecrypt never shows; resolveDataSource and showAuthMode use its text as scratch space for
    // the image folder or the domain.
    txtDecrypt = new QLineEdit(QStringLiteral("Used for decryption"), this);
    txtDecrypt->setObjectName(QStringLiteral("txtDecrypt"));
    txtDecrypt->hide();

    auto* grid = new QGridLayout(fraStep3);
    grid->addWidget(lblStep3, 0, 0);
    grid->addWidget(cboDSNList, 0, 1);
    grid->addWidget(btn, 0, 2);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(txtUserName, 1, 1, 1, 2);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(txtPwd, 2, 1, 1, 2);
    grid->addWidget(Check1, 3, 1, 1, 2);
    grid->addWidget(lblChangePwd, 4, 1, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Image2);
    layout->addWidget(fraStep3);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Load();
}

frmODBCLogon::~frmODBCLogon() = default;

void frmODBCLogon::loading() {
    // The temporary folder comes first: the viewer's working copy of the
    // remembered data source goes there.
    CheckTempFolder(s_.link);
}

void frmODBCLogon::loaded() {
    GetAuthMode();
}

void frmODBCLogon::dataSourceChosen() {
    cboDSNListClick();
}

bool frmODBCLogon::passwordless() const {
    return windowTitle() == kWindowsCaption;
}

bool frmODBCLogon::fromViewerDisc() const {
    return windowhost::isViewer();
}

void frmODBCLogon::setInputsVisible(bool visible) {
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, txtUserName, Label2, txtPwd, Check1})
        w->setVisible(visible);
}

void frmODBCLogon::CreateDSNDB(QString& FilePath) {
    windowhost::settle(core::CreateDSNDB(FilePath));
}

QString frmODBCLogon::resolveDataSource() {
    QString result;
    if (!windowhost::isViewer()) {
        const core::DSNEntry e = chosenEntry();
        result = e.DSNStr;
        txtDecrypt->setText(e.ImagePath);
        s_.link.ImageStoragePath = e.ImagePath;
    } else {
        // The disc's own database and images; the store's strings are ignored.
        result = login::makeViewerCopy(s_.link, s_.link.SystemTempPath);
        txtDecrypt->setText(QDir(folders::programFolder()).filePath(QStringLiteral("Images")));
    }
    // If the folder exists and ImageStoragePath has no trailing slash, the path becomes the folder
    // plus '/'; a path already ending in '/' is left as it is. A folder that does not exist
    // empties the path. Example: "D:/Img" exists and the path is "D:/Img", so it becomes
    // "D:/Img/".
    if (QFileInfo(txtDecrypt->text()).isDir()) {
        if (!s_.link.ImageStoragePath.endsWith(QLatin1Char('/')))
            s_.link.ImageStoragePath = txtDecrypt->text() + QLatin1Char('/');
    } else {
        s_.link.ImageStoragePath.clear();
    }
    return result;
}

void frmODBCLogon::GetDSNsAndDriversZZZZZZZZZ() {
    try {
        cboDSNList->clear();
        bool ok = false;
        const QList<odbc::DataSource> sources = odbc::dataSources(&ok);
        if (ok) {
            // Names that are blank after trimming are skipped, and one empty entry is appended
            // after the sources so the blank choice exists.
            for (const odbc::DataSource& d : sources)
                if (!d.name.trimmed().isEmpty()) cboDSNList->addItem(d.name);
            cboDSNList->addItem(QString());
        }
        // When ok is false the list stays empty, and selecting index 0 then selects nothing.
        cboDSNList->setCurrentIndex(0);
    } catch (...) {
        // Errors are ignored here: the list stays as far as it was filled,
        // and the name may still be typed.
        qCWarning(lcShell) << "data sources not listed:" << windowhost::currentError().description();
    }
}

// ---------------------------------------------------------------------------
// The mode of the chosen database

void frmODBCLogon::GetAuthMode() {
    // With no data source chosen there is no mode to read, and the controls keep their state.
    if (cboDSNList->currentText().isEmpty()) return;
    // Asked again while it waits (the load asks twice): the wait tells.
    if (modeWaited_) return;
    // The chosen connection string must test successfully before the lock is asked for; a failed
    // test ends here with nothing changed.
    if (!TestConnection(GetDSNStr())) return;
    // runLocked returns true when it has to wait for the lock, and the reply then arrives later
    // through the second or third lambda. When it runs at once, showAuthMode still sees
    // modeWaited_ as false, so it does not re-enable controls that were never disabled.
    modeWaited_ = db::runLocked(
        s_.link.sharedConn(), accounts::authModeReadLock(this), [this] { return start_.GetAuthMode(); },
        [this](const core::Result<SessionStart::AuthChoice>& mode) { showAuthMode(mode); },
        [this](const MirlError& e) {
            // A cancelled wait becomes a cancelled outcome and any other error becomes a failed
            // one tagged GetAuthMode, so both kinds of reply go through showAuthMode.
            showAuthMode(
                {SessionStart::AuthChoice{}, e.number() == err::DialogCancelled
                                                 ? core::Outcome::cancelled()
                                                 : core::Outcome::failed(QStringLiteral("GetAuthMode"), e)});
        });
    // The dialog takes nothing meanwhile, also once it shows modally.
    if (modeWaited_) DisableControls();
}

void frmODBCLogon::showAuthMode(const core::Result<SessionStart::AuthChoice>& mode) {
    // exchange reads and clears the wait flag in one step, so the controls are re-enabled once per
    // wait and a later GetAuthMode may ask again. An outcome other than Done leaves the inputs as
    // they were.
    const bool waited = std::exchange(modeWaited_, false);
    if (windowhost::settle(mode.outcome) != core::Outcome::Kind::Done) {
        if (waited) EnableControls();
        return;
    }
    if (mode.value.ownLogin) {
        // Own log-in. Inputs hidden by a Windows-mode source show again;
        // boxes already shown keep what they hold (a remembered log-in).
        if (!txtUserName->isVisibleTo(this)) {
            setInputsVisible(true);
            txtUserName->clear();
            txtPwd->clear();
            Check1->setChecked(false);
        }
        // A refused Windows-mode log-in left them disabled.
        for (QWidget* w : std::initializer_list<QWidget*>{txtUserName, txtPwd, Check1})
            w->setEnabled(true);
        setWindowTitle(kOwnCaption);
    } else {
        // Windows mode hides and empties the inputs, because the running account is used. The
        // domain passes through txtDecrypt into AuthDomain, which findUser reads.
        setInputsVisible(false);
        txtUserName->clear();
        txtPwd->clear();
        Check1->setChecked(false);
        setWindowTitle(kWindowsCaption);
        txtDecrypt->setText(mode.value.domain);
        AuthDomain = txtDecrypt->text();
    }
    if (waited) EnableControls();
    // Reached on every successful path, so the log-in button is re-evaluated after the inputs are
    // shown or hidden.
    updateLoginButton();
}

// A real source reads its mode. The blank entry resets to the own-log-in title with the inputs
// hidden and Login disabled.
void frmODBCLogon::cboDSNListClick() {
    if (!cboDSNList->currentText().isEmpty()) {
        GetAuthMode();
        return;
    }
    setWindowTitle(kOwnCaption);
    setInputsVisible(false);
    txtUserName->clear();
    txtPwd->clear();
    Check1->setChecked(false);
    cmdOK->setEnabled(false);
}

void frmODBCLogon::clearPassword() {
    txtPwd->clear();
}

// ---------------------------------------------------------------------------
// Login

login::LogonForm::UserLookup frmODBCLogon::findUser() {
    // The chosen source is stored in the settings first, on both paths.
    s_.settings.DataSource = cboDSNList->currentText();
    // With a password, the typed name goes to ownAccounts, and the lookup carries no directory
    // user and no outcome.
    if (!passwordless()) return {std::nullopt, false, {}, start_.ownAccounts(txtUserName->text())};
    // The running account's name as the system holds it, judged by the rule
    // of account names; a name refused, unknown to the directory, one that
    // counts as one with another account, or a directory that fails, is
    // told once the accounts' lock is let go.
    core::Result<SessionStart::Found> found = start_.findDirectoryUser(AuthDomain);
    return {found.value.user, found.value.told, std::move(found.outcome)};
}

void frmODBCLogon::tell(core::Outcome outcome) {
    windowhost::settle(std::move(outcome));
}

void frmODBCLogon::accepted(const accounts::UserRow& user, const QString& password) {
    StartSession(user.UserID, user.GrpID, password);
}

// admit runs first, with the remember box. If settle reports failure, the dialog is made usable
// again, the busy cursor is cleared and false is returned, so no other part of the session starts.
bool frmODBCLogon::StartSession(int UserID, int GrpID, const QString& password) {
    if (!windowhost::settle(start_.admit(UserID, GrpID, Check1->isChecked()))) {
        EnableControls();
        ui::setBusy(false);
        return false;
    }
    // Every permission-driven command follows this user's flags, off as well
    // as on, whoever was logged in before.
    main_.ApplyPermissions();
    // enter receives the typed name, the password, the remember flag, whether the log-in was
    // passwordless and whether this is the viewer.
    windowhost::settle(start_.enter({txtUserName->text(), password, Check1->isChecked(), passwordless(),
                                     windowhost::isViewer()}));
    ui::setBusy(true);
    // Unloaded: hidden, with the store closed; the session start goes on.
    accept();
    // Runs after accept, so the main window's common commands change once the dialog is hidden.
    DisableMainControls();
    main_.ShowSearch();
    openWindows();
    return true;
}

// Example: an administrator outside the viewer, with an archive due and expired retention, has the
// archive, then frmRet, then the admin panel asked for in that order. The viewer asks for none of
// these, and frmSearch is asked for last, only when ReLogin is set.
void frmODBCLogon::openWindows() {
    if (!windowhost::isViewer() && s_.rights.PermAdmin) {
        if (start_.archiveDue()) main_.ShowArchive();
        if (windowhost::settle(start_.fieldsUndefined())) main_.ShowModal(QStringLiteral("frmDesign"));
        if (RetExpired()) main_.ShowModal(QStringLiteral("frmRet"));
    }
    if (!windowhost::isViewer()) main_.ShowAdmin();
    if (s_.rights.ReLogin) main_.ShowWindow(QStringLiteral("frmSearch"));
}

bool frmODBCLogon::RetExpired() {
    return windowhost::settle(start_.RetExpired());
}

// A MirlError from enabling is shown as a message and the busy cursor is cleared; any other
// exception passes on.
void frmODBCLogon::DisableMainControls() {
    try {
        main_.EnableCommonCommands();
    } catch (const MirlError& e) {
        ui::MsgBox(sourceNumberDescription(e));
        ui::setBusy(false);
    }
}

} // namespace mirl::shell
