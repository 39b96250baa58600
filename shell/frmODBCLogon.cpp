#include "shell/frmODBCLogon.h"

#include "cipher/PassPhrase.h"
#include "core/settings/AppSettings.h"
#include "core/settings/DSNStore.h"
#include "core/identity/DirectorySources.h"
#include "core/fields/FieldLists.h"
#include "core/accounts/History.h"
#include "core/identity/Identity.h"
#include "core/schema/SchemaUpgrade.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/SiteTrees.h"
#include "core/Session.h"
#include "core/store/StoreFiles.h"
#include "platform/base/FileModes.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/SqlDialect.h"
#include "platform/directory/Directory.h"
#include "platform/odbc/OdbcSources.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Artwork.h"
#include "windowhost/Edition.h"
#include "windowhost/Errors.h"
#include "windowhost/LoginRules.h"
#include "windowhost/Log.h"
#include "windowhost/MainCommands.h"
#include "shell/Startup.h"
#include "windowhost/WindowRegistry.h"
#include "windowhost/Outcomes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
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

namespace mirl::shell {
namespace {

const QString kOwnCaption = QStringLiteral("Login - Mirl Authentication");
const QString kWindowsCaption = QStringLiteral("Login - Windows Authentication");

const login::LogonPolicy kPolicy{.resolveTag = QStringLiteral("GetDSNs"),
                                 .loginTag = QStringLiteral("ODBC_OK"),
                                 .busyOverRefusals = true,
                                 .focusNameOnEnable = true,
                                 .trimOnLeave = true};

} // namespace

frmODBCLogon::frmODBCLogon(windowhost::WindowContext& ctx, QWidget* parent)
    : LogonForm(ctx.session, kPolicy, parent), s_(ctx.session), main_(ctx.main) {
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
        result = windowhost::makeViewerCopy(s_.link, s_.link.SystemTempPath);
        txtDecrypt->setText(QDir(folders::programFolder()).filePath(QStringLiteral("Images")));
    }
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
            for (const odbc::DataSource& d : sources)
                if (!d.name.trimmed().isEmpty()) cboDSNList->addItem(d.name);
            cboDSNList->addItem(QString());
        }
        cboDSNList->setCurrentIndex(0);
    } catch (...) {
        // Errors are ignored here: the list stays as far as it was filled,
        // and the name may still be typed.
        qCWarning(lcShell) << "data sources not listed:" << windowhost::currentError().description();
    }
}

void frmODBCLogon::UnloadDialog(QWidget* w) {
    if (w) w->close();
}

// ---------------------------------------------------------------------------
// The mode of the chosen database

void frmODBCLogon::GetAuthMode() {
    if (cboDSNList->currentText().isEmpty()) return;
    if (!TestConnection(GetDSNStr())) return;
    try {
        core::CloseRS(s_.link);
        const std::optional<windowhost::AuthRow> auth = windowhost::readAuthMode(s_.link);
        if (!auth || auth->AuthMode == 1) {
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
            updateLoginButton();
        } else {
            setInputsVisible(false);
            txtUserName->clear();
            txtPwd->clear();
            Check1->setChecked(false);
            setWindowTitle(kWindowsCaption);
            updateLoginButton();
            txtDecrypt->setText(cipher::decipherStored(auth->AuthDom).trimmed());
            AuthDomain = txtDecrypt->text();
        }
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GetAuthMode"), e);
    }
}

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

login::LogonForm::UserLookup frmODBCLogon::findUser(const QString& password) {
    s_.settings.DataSource = cboDSNList->currentText();
    if (!passwordless()) {
        UserLookup found{windowhost::findOwnUser(s_.link, txtUserName->text(), password)};
        s_.settings.LoginUserName = txtUserName->text();
        return found;
    }
    // The running account's name as the system holds it, judged by the rule
    // of account names; a name refused, unknown to the directory, or a
    // directory that fails, is told here.
    core::Result<bool> known = core::directoryLogin(s_.rights, AuthDomain, &s_.settings.LoginUserName);
    if (!known.value) {
        windowhost::settle(std::move(known.outcome));
        EnableControls();
        ui::setBusy(false);
        return {std::nullopt, true};
    }
    // Only an account imported from this directory source signs on without
    // a password; a local account of the same name does not.
    return {windowhost::findDirectoryUser(s_.link, s_.settings.LoginUserName, AuthDomain)};
}

void frmODBCLogon::tell(core::Outcome outcome) {
    windowhost::settle(std::move(outcome));
}

void frmODBCLogon::accepted(const accounts::UserRow& user, const QString& password) {
    StartSession(user.UserID, user.GrpID, password);
}

bool frmODBCLogon::StartSession(int UserID, int GrpID, const QString& password) {
    s_.settings.RememberUser = Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    s_.rights.StationID = windowhost::settle(core::GetIPAddress());
    db::Connection& conn = s_.link.sharedConn();
    // Kept as written: file paths and server names keep their letter case.
    s_.link.ConnStrUpper = conn.connectionString();
    if (!conn.dialect().isSQLite())
        s_.link.DBName = core::GetDBName(s_.link.ConnStrUpper);
    else
        s_.link.AccessDBPath = db::ConnectionString(s_.link.ConnStrUpper).embeddedFile();
    s_.rights.CurrentUserID = UserID;
    s_.rights.UserGrpID = GrpID;

    if (s_.rights.UserGrpID == 0) {
        ui::MsgBox(
            QStringLiteral("Access denied. Your current privilege does not allow you to login. Please ask "
                           "your Administrator for assistant."),
            ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Login"));
        EnableControls();
        ui::setBusy(false);
        return false;
    }

    GetPerm(GrpID);
    if (!s_.rights.PermAdmin && windowhost::settle(core::ColEmpty(s_.link))) {
        ui::MsgBox(
            QStringLiteral("Database is currently empty. No field has been defined yet. You'll need to login "
                           "with an ") +
                ui::programTitle() +
                QStringLiteral(" Administrator account in order to define index fields."),
            ui::vbOKOnly | ui::vbInformation);
        s_.rights.PwdTyped = true;
        EnableControls();
        ui::setBusy(false);
        return false;
    }
    // Every permission-driven command follows this user's flags, off as well
    // as on, whoever was logged in before.
    main_.ApplyPermissions();

    // The user is in: bring an older database up to date.
    windowhost::settle(core::CheckTables(s_));
    ui::setBusy(false); // the check is done: what follows is told
    if (conn.dialect().isSQLite()) filemodes::fitExistingDatabase(s_.link.AccessDBPath);
    core::shareStoreModes(s_);
    // Batch folders that share folders with the archives hold no batch: said
    // at every start until the installation keeps them apart.
    if (!windowhost::isViewer())
        if (const QStringList clash = core::siteFoldersClash(); !clash.isEmpty())
            ui::MsgBox(clash.join(QStringLiteral("\n\n")), ui::vbOKOnly | ui::vbExclamation);
    // Accounts of one name (from before the database kept the rule) are
    // told to whoever can put them right, at every log-in until then.
    if (s_.rights.PermAdmin) windowhost::tellAccountsCountedAsOne(s_.link);
    ui::setBusy(true);

    if (!passwordless()) {
        if (Check1->isChecked()) {
            s_.settings.RememberUser = QStringLiteral("1");
            s_.settings.LoginUserName = txtUserName->text();
            s_.settings.LoginPassword = cipher::encipherStored(password);
        } else {
            s_.settings.RememberUser = QStringLiteral("0");
            s_.settings.LoginPassword.clear();
        }
    }

    GetLogging();
    if (!windowhost::isViewer()) windowhost::settle(core::LogHistory(s_, core::hist::LogIn, 0, 0));
    if (!windowhost::isViewer()) RemoveAbandonedPlacements();
    core::SaveSettings(s_.settings);
    s_.rights.LoggedIn = true;

    // Unloaded: hidden, with the store closed; the session start goes on.
    accept();
    DisableMainControls();
    main_.ShowSearch();

    if (!windowhost::isViewer() && s_.rights.PermAdmin) {
        core::CloseRS(s_.link);
        if (windowhost::expiryDue(s_.link, QDate::currentDate())) main_.ShowArchive();
        core::CloseRS(s_.link);
        if (windowhost::settle(core::ColEmpty(s_.link))) main_.ShowModal(QStringLiteral("frmDesign"));
        if (RetExpired()) main_.ShowModal(QStringLiteral("frmRet"));
    }
    if (!windowhost::isViewer()) main_.ShowAdmin();
    if (s_.rights.ReLogin) main_.ShowWindow(QStringLiteral("frmSearch"));
    return true;
}

void frmODBCLogon::GetPerm(int GrpID) {
    try {
        windowhost::loadPermissions(s_, GrpID);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GtPrm"), e);
        ui::setBusy(false);
    }
}

void frmODBCLogon::RemoveAbandonedPlacements() {
    // Files a station killed halfway through adding a document placed in
    // the store for a row it never wrote.
    try {
        core::removeAbandonedPlacements(s_.link.sharedConn(), s_.link.ImageStoragePath);
    } catch (const std::exception& e) {
        qCWarning(lcShell) << "placed files not checked:" << e.what();
    }
}

void frmODBCLogon::GetLogging() {
    try {
        windowhost::loadLogSwitches(s_);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GetLog"), e);
    }
}

bool frmODBCLogon::RetExpired() {
    try {
        return windowhost::retentionExpired(s_.link, QDate::currentDate());
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("RetExpired"), e);
        return false;
    }
}

void frmODBCLogon::DisableMainControls() {
    try {
        main_.EnableCommonCommands();
    } catch (const MirlError& e) {
        ui::MsgBox(sourceNumberDescription(e));
        ui::setBusy(false);
    }
}

} // namespace mirl::shell
