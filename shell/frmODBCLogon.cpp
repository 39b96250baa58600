#include "shell/frmODBCLogon.h"
#include "platform/ui/SelectOnFocus.h"

#include "core/UserAccounts.h"

#include "cipher/PassPhrase.h"
#include "core/AppSettings.h"
#include "core/DSNStore.h"
#include "core/DirectorySources.h"
#include "core/FieldLists.h"
#include "core/History.h"
#include "core/Identity.h"
#include "core/SchemaUpgrade.h"
#include "core/Session.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DbErrors.h"
#include "platform/directory/Directory.h"
#include "platform/odbc/OdbcSources.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"
#include "shell/Artwork.h"
#include "shell/Edition.h"
#include "shell/Errors.h"
#include "shell/LoginRules.h"
#include "shell/MainCommands.h"
#include "shell/Startup.h"
#include "shell/WindowRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirl::shell {
namespace {

const QString kOwnCaption = QStringLiteral("Login - Mirl Authentication");
const QString kWindowsCaption = QStringLiteral("Login - Windows Authentication");


} // namespace

frmODBCLogon::frmODBCLogon(WindowContext& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(ctx.session), main_(ctx.main) {
    setObjectName(QStringLiteral("frmODBCLogon"));
    setWindowTitle(QStringLiteral("Login"));

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(productPicture(360, 90, ui::programTitle()));

    fraStep3 = new QFrame(this);
    fraStep3->setObjectName(QStringLiteral("fraStep3"));
    fraStep3->setFrameShape(QFrame::StyledPanel);
    lblStep3 = new QLabel(QStringLiteral("Data Source:"), fraStep3);
    lblStep3->setObjectName(QStringLiteral("lblStep3"));
    cboDSNList = new QComboBox(fraStep3);
    cboDSNList->setObjectName(QStringLiteral("cboDSNList"));
    cboDSNList->setMinimumWidth(200);
    btn = new QToolButton(fraStep3);
    btn->setObjectName(QStringLiteral("btn"));
    btn->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btn->setToolTip(QStringLiteral("Refresh Data Source List"));
    Label1 = new QLabel(QStringLiteral("User Name:"), fraStep3);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtUserName = new QLineEdit(fraStep3);
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    Label2 = new QLabel(QStringLiteral("Password:"), fraStep3);
    Label2->setObjectName(QStringLiteral("Label2"));
    txtPwd = new QLineEdit(fraStep3);
    txtPwd->setObjectName(QStringLiteral("txtPwd"));
    txtPwd->setEchoMode(QLineEdit::Password);
    Check1 = new QCheckBox(QStringLiteral("Remember my Login/Password"), fraStep3);
    Check1->setObjectName(QStringLiteral("Check1"));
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

    cmdOK = new QPushButton(QStringLiteral("&Login"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdExit = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Image2);
    layout->addWidget(fraStep3);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The user manager's rule: no blanks, typed or pasted.
    for (QLineEdit* box : {txtUserName, txtPwd}) {
        box->installEventFilter(this);
        ui::selectAllOnFocus(box);
        box->setValidator(new accounts::NoBlanksValidator(32767, box));
    }
    connect(txtUserName, &QLineEdit::textChanged, this, [this] { updateLoginButton(); });
    connect(txtPwd, &QLineEdit::textChanged, this, [this] {
        s_.PwdTyped = true;
        updateLoginButton();
    });
    connect(cboDSNList, &QComboBox::activated, this, [this] { cboDSNListClick(); });
    connect(btn, &QToolButton::clicked, this, [this] { btnClick(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExitClick(); });

    // Login waits for a name and a password.
    updateLoginButton();

    // Loading. The temporary folder comes first: the viewer's working copy
    // of the remembered data source goes there.
    CheckTempFolder(s_);
    CheckDSNDB();
    GetDSNs();
    if (!s_.DataSource.isEmpty()) {
        // The combo box's own search: the first entry that begins with the
        // name, without case.
        const int at = cboDSNList->findText(s_.DataSource, Qt::MatchStartsWith);
        if (at >= 0) {
            cboDSNList->setCurrentIndex(at);
            cboDSNListClick();
        }
    }
    if (s_.RememberUser == QLatin1String("1")) {
        txtUserName->setText(s_.LoginUserName);
        txtPwd->setText(s_.LoginPassword);
        Check1->setChecked(true);
        s_.PwdTyped = false;
    } else {
        Check1->setChecked(false);
    }
    GetAuthMode();
}

frmODBCLogon::~frmODBCLogon() {
    closeStore();
}

void frmODBCLogon::closeStore() {
    DSNConn.reset();
}

void frmODBCLogon::done(int r) {
    closeStore();
    QDialog::done(r);
}

bool frmODBCLogon::windowsMode() const {
    return windowTitle() == kWindowsCaption;
}

void frmODBCLogon::setInputsVisible(bool visible) {
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, txtUserName, Label2, txtPwd, Check1})
        w->setVisible(visible);
}

void frmODBCLogon::updateLoginButton() {
    // Login always has something to do: a data source is chosen, and in
    // the own log-in a name and a password are typed.
    const bool chosen = !cboDSNList->currentText().isEmpty();
    cmdOK->setEnabled(chosen && (windowsMode() || (!txtUserName->text().isEmpty() && !txtPwd->text().isEmpty())));
}

bool frmODBCLogon::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && (box == txtUserName || box == txtPwd)) {
        switch (event->type()) {
        case QEvent::KeyPress:
            // Names and passwords hold no blanks.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) return true;
            break;
        case QEvent::FocusOut:
            if (box->text() != box->text().trimmed()) box->setText(box->text().trimmed());
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// The data-source store

void frmODBCLogon::CheckDSNDB() {
    core::CheckDSNDB();
}

void frmODBCLogon::CreateDSNDB(QString& FilePath) {
    core::CreateDSNDB(FilePath);
}

void frmODBCLogon::GetDSNs() {
    ui::setBusy(true);
    try {
        const QString path = core::DSNStorePath();
        if (QFileInfo::exists(path)) {
            cboDSNList->clear();
            closeStore();
            DSNConn = std::make_unique<core::DSNStore>(path);
            cboDSNList->addItems(DSNConn->names());
            cboDSNList->setCurrentIndex(-1);
        }
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GetDSNs"), e);
    }
    ui::setBusy(false);
}

QString frmODBCLogon::GetDSNStr() {
    ui::setBusy(true);
    QString result;
    try {
        if (!isViewer()) {
            if (!DSNConn)
                throw MirlError(db::err::ObjectClosed, QStringLiteral("DSNStore"),
                                QStringLiteral("The data-source store is not open."));
            const core::DSNEntry e = DSNConn->entry(cboDSNList->currentText());
            result = e.DSNStr;
            txtDecrypt->setText(e.ImagePath);
            s_.ImageStoragePath = e.ImagePath;
        } else {
            // The disc's own database and images; the store's strings are ignored.
            result = makeViewerCopy(s_, s_.SystemTempPath);
            txtDecrypt->setText(QDir(folders::programFolder()).filePath(QStringLiteral("Images")));
        }
        if (QFileInfo(txtDecrypt->text()).isDir()) {
            if (!s_.ImageStoragePath.endsWith(QLatin1Char('/')))
                s_.ImageStoragePath = txtDecrypt->text() + QLatin1Char('/');
        } else {
            s_.ImageStoragePath.clear();
        }
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GetDSNs"), e);
    }
    ui::setBusy(false);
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
        // Errors are ignored here.
    }
}

void frmODBCLogon::UnloadDialog(QWidget* w) {
    if (w) w->close();
}

// ---------------------------------------------------------------------------
// The connection and the mode of the chosen database

bool frmODBCLogon::TestConnection(QString& ConnStr) {
    ui::setBusy(true);
    bool result = false;
    db::Connection& conn = s_.sharedConn();
    try {
        if (conn.isOpen()) conn.close();
        conn.open(ConnStr);
        result = true;
        s_.DBKind = conn.kind();
        // The schema upgrade waits until a user has logged in (Login).
    } catch (...) {
        ui::MsgBox(QStringLiteral("TestConnection: ") + sourceNumberDescription(currentError()));
        result = false;
    }
    ui::setBusy(false);
    return result;
}

void frmODBCLogon::GetAuthMode() {
    if (cboDSNList->currentText().isEmpty()) return;
    QString connStr = GetDSNStr();
    if (!TestConnection(connStr)) return;
    try {
        core::CloseRS(s_);
        const std::optional<AuthRow> auth = readAuthMode(s_);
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

void frmODBCLogon::btnClick() {
    // The chosen data source stays chosen while the store still lists it;
    // one that is gone leaves nothing chosen.
    const QString chosen = cboDSNList->currentText();
    GetDSNs();
    const int at = chosen.isEmpty() ? -1 : cboDSNList->findText(chosen, Qt::MatchFixedString);
    if (at >= 0)
        cboDSNList->setCurrentIndex(at);
    else if (!chosen.isEmpty())
        cboDSNListClick();
    updateLoginButton();
}

void frmODBCLogon::cmdExitClick() {
    // The main window ends the program when the log-in is cancelled.
    reject();
}

void frmODBCLogon::clearPassword() {
    txtPwd->clear();
}

void frmODBCLogon::DisableControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{cboDSNList, btn, txtUserName, txtPwd, cmdOK, cmdExit})
        w->setEnabled(false);
    if (!windowsMode()) Check1->setEnabled(false);
}

void frmODBCLogon::EnableControls() {
    if (windowsMode()) {
        for (QWidget* w : std::initializer_list<QWidget*>{cboDSNList, btn, cmdExit})
            w->setEnabled(true);
        updateLoginButton();
        return;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{cboDSNList, btn, txtUserName, txtPwd, Check1, cmdExit})
        w->setEnabled(true);
    updateLoginButton();
    txtUserName->setFocus();
}

// ---------------------------------------------------------------------------
// Login

void frmODBCLogon::cmdOKClick() {
    ui::setBusy(true);
    if (cboDSNList->currentText().isEmpty()) {
        ui::setBusy(false);
        return;
    }
    try {
        DisableControls();
        QString connStr = GetDSNStr();
        if (!TestConnection(connStr)) {
            EnableControls();
            ui::setBusy(false);
            return;
        }
        s_.DataSource = cboDSNList->currentText();

        // The password in clear: typed, or the remembered one deciphered.
        // It is checked against the stored hash, never compared as stored.
        // What was typed in this dialog stays typed: a retry after a refusal
        // (a corrected name) checks the box as typed, never as a remembered,
        // enciphered password.
        const QString password = s_.PwdTyped ? txtPwd->text() : cipher::decipherStored(txtPwd->text());

        core::CloseRS(s_);
        std::optional<UserRow> user;
        if (!windowsMode()) {
            user = findOwnUser(s_, txtUserName->text(), password);
            s_.LoginUserName = txtUserName->text();
        } else {
            s_.LoginUserName = core::GetWinUserName();
            if (!core::CheckADUser(s_, AuthDomain, s_.LoginUserName)) {
                // CheckADUser reports an unreachable or failing directory;
                // an account the directory does not know is told here.
                if (core::activeDirectory()->findUser(AuthDomain, s_.LoginUserName).status ==
                    directory::Lookup::NotFound)
                    ui::MsgBox(
                        QStringLiteral("Access Denied. Please ask your Administrator for an assistant."),
                        ui::vbOKOnly | ui::vbExclamation);
                EnableControls();
                ui::setBusy(false);
                return;
            }
            // Only an account imported from this directory source signs on
            // without a password; a local account of the same name does not.
            user = findDirectoryUser(s_, s_.LoginUserName, AuthDomain);
        }

        if (!user) {
            ui::MsgBox(QStringLiteral("Invalid UserName and/or Password. Please try again."),
                       ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Login..."));
            EnableControls();
            ui::setBusy(false);
            return;
        }
        if (user->AcctStat != 1) {
            ui::MsgBox(QStringLiteral(
                           "This account has been disabled. Please ask your Administrator for assistant."),
                       ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Access Denied!"));
            EnableControls();
            ui::setBusy(false);
            return;
        }
        StartSession(user->UserID, user->GrpID, password);
    } catch (...) {
        ui::showError(QStringLiteral("ODBC_OK"), currentError());
        if (result() != QDialog::Accepted) EnableControls();
    }
}

bool frmODBCLogon::StartSession(int UserID, int GrpID, const QString& password) {
    s_.RememberUser = Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    s_.StationID = core::GetIPAddress();
    db::Connection& conn = s_.sharedConn();
    // Kept as written: file paths and server names keep their letter case.
    s_.ConnStrUpper = conn.connectionString();
    if (s_.DBKind != QLatin1String("ACCESS"))
        s_.DBName = core::GetDBName(s_.ConnStrUpper);
    else
        s_.AccessDBPath = db::ConnectionString(s_.ConnStrUpper).embeddedFile();
    s_.CurrentUserID = UserID;
    s_.UserGrpID = GrpID;

    if (s_.UserGrpID == 0) {
        ui::MsgBox(
            QStringLiteral("Access denied. Your current privilege does not allow you to login. Please ask "
                           "your Administrator for assistant."),
            ui::vbOKOnly | ui::vbExclamation, QStringLiteral("Login"));
        EnableControls();
        ui::setBusy(false);
        return false;
    }

    GetPerm(GrpID);
    if (!s_.PermAdmin && core::ColEmpty(s_)) {
        ui::MsgBox(
            QStringLiteral("Database is currently empty. No field has been defined yet. You'll need to login "
                           "with an ") +
                ui::programTitle() +
                QStringLiteral(" Administrator account in order to define index fields."),
            ui::vbOKOnly | ui::vbInformation);
        s_.PwdTyped = true;
        EnableControls();
        ui::setBusy(false);
        return false;
    }
    // Every permission-driven command follows this user's flags, off as well
    // as on, whoever was logged in before.
    main_.ApplyPermissions();

    // The user is in: bring an older database up to date.
    core::CheckTables(s_);
    ui::setBusy(true);

    if (!windowsMode()) {
        if (Check1->isChecked()) {
            s_.RememberUser = QStringLiteral("1");
            s_.LoginUserName = txtUserName->text();
            s_.LoginPassword = cipher::encipherStored(password);
        } else {
            s_.RememberUser = QStringLiteral("0");
            s_.LoginPassword.clear();
        }
    }

    GetLogging();
    if (!isViewer()) core::LogHistory(s_, core::hist::LogIn, 0, 0);
    core::SaveSettings(s_);
    s_.LoggedIn = true;

    // Unloaded: hidden, with the store closed; the session start goes on.
    accept();
    DisableMainControls();
    main_.ShowSearch();

    if (!isViewer() && s_.PermAdmin) {
        core::CloseRS(s_);
        if (expiryDue(s_, QDate::currentDate())) main_.ShowArchive();
        core::CloseRS(s_);
        if (core::ColEmpty(s_)) main_.ShowModal(QStringLiteral("frmDesign"));
        if (RetExpired()) main_.ShowModal(QStringLiteral("frmRet"));
    }
    if (!isViewer()) main_.ShowAdmin();
    if (s_.ReLogin) main_.ShowWindow(QStringLiteral("frmSearch"));
    return true;
}

void frmODBCLogon::GetPerm(int GrpID) {
    try {
        loadPermissions(s_, GrpID);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GtPrm"), e);
        ui::setBusy(false);
    }
}

void frmODBCLogon::GetLogging() {
    try {
        loadLogSwitches(s_);
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GetLog"), e);
    }
}

bool frmODBCLogon::RetExpired() {
    try {
        return retentionExpired(s_, QDate::currentDate());
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("RetExpired"), e);
        return false;
    }
}

void frmODBCLogon::DisableMainControls() {
    try {
        main_.EnableCommonCommands();
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(currentError()));
        ui::setBusy(false);
    }
}

} // namespace mirl::shell
