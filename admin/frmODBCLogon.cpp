#include "admin/frmODBCLogon.h"

#include "admin/Module1.h"
#include "admin/Pictures.h"
#include "cipher/PassPhrase.h"
#include "core/DSNStore.h"
#include "core/FieldLists.h"
#include "core/History.h"
#include "core/Identity.h"
#include "core/UserAccounts.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirl::admin {

frmODBCLogon::frmODBCLogon(AdminSession& session, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(session) {
    setObjectName(QStringLiteral("frmODBCLogon"));
    setWindowTitle(QStringLiteral("Login"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(loginPicture(50, 61));
    Image1->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    lblStep3 = new QLabel(QStringLiteral("Data Source:"), this);
    lblStep3->setObjectName(QStringLiteral("lblStep3"));
    cboDSNList = new QComboBox(this);
    cboDSNList->setObjectName(QStringLiteral("cboDSNList"));
    cboDSNList->setEditable(false);
    cboDSNList->setMinimumWidth(160);
    btn = new QToolButton(this);
    btn->setObjectName(QStringLiteral("btn"));
    btn->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btn->setToolTip(QStringLiteral("Refresh Data Source List"));
    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);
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
    cmdOK = new QPushButton(QStringLiteral("&Login"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdExit = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(lblStep3, 0, 0, Qt::AlignRight);
    grid->addWidget(cboDSNList, 0, 1);
    grid->addWidget(btn, 0, 2);
    grid->addWidget(Line1, 1, 0, 1, 3);
    grid->addWidget(Label1, 2, 0, Qt::AlignRight);
    grid->addWidget(txtUserName, 2, 1, 1, 2);
    grid->addWidget(Label2, 3, 0, Qt::AlignRight);
    grid->addWidget(txtPwd, 3, 1, 1, 2);
    grid->addWidget(Check1, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignTop);
    top->addLayout(grid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Names and passwords hold no blanks, typed or pasted, as in the main
    // program; a password is never trimmed or otherwise changed.
    for (QLineEdit* box : {txtUserName, txtPwd}) {
        ui::selectAllOnFocus(box);
        box->setValidator(new accounts::NoBlanksValidator(32767, box));
    }
    connect(txtUserName, &QLineEdit::textChanged, this, [this] { updateLoginButton(); });
    // Any change, pasting included, makes the box a password to check as typed.
    connect(txtPwd, &QLineEdit::textChanged, this, [this] {
        s_.PwdTyped = true;
        updateLoginButton();
    });
    connect(cboDSNList, &QComboBox::currentIndexChanged, this, [this] { updateLoginButton(); });
    connect(btn, &QToolButton::clicked, this, [this] { btnClick(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOKClick(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExitClick(); });

    // Loading.
    GetAdminSettings(s_);
    CheckDSNDB();
    GetDSNs();
    if (!s_.DataSource.isEmpty())
        cboDSNList->setCurrentIndex(cboDSNList->findText(s_.DataSource, Qt::MatchStartsWith));
    if (s_.RememberUser == QLatin1String("1")) {
        txtUserName->setText(s_.LoginUserName);
        txtPwd->setText(s_.LoginPassword);
        Check1->setChecked(true);
        s_.PwdTyped = false;
    } else {
        Check1->setChecked(false);
    }
    updateLoginButton();
}

frmODBCLogon::~frmODBCLogon() = default;

void frmODBCLogon::done(int r) {
    store_.reset();
    QDialog::done(r);
}

void frmODBCLogon::updateLoginButton() {
    // Login does something only with a data source, a name and a password.
    cmdOK->setEnabled(cboDSNList->currentIndex() >= 0 && !txtUserName->text().isEmpty() &&
                      !txtPwd->text().isEmpty());
}

void frmODBCLogon::CheckDSNDB() {
    core::CheckDSNDB();
}

void frmODBCLogon::GetDSNs() {
    const ui::BusyScope busy;
    try {
        const QString path = core::DSNStorePath();
        if (!QFileInfo::exists(path)) {
            store_.reset();
            return;
        }
        // A refresh keeps the data source chosen when it is still listed.
        const QString chosen = cboDSNList->currentText();
        cboDSNList->clear();
        store_.reset();
        store_ = std::make_unique<core::DSNStore>(path);
        cboDSNList->addItems(store_->names());
        cboDSNList->setCurrentIndex(chosen.isEmpty() ? -1 : cboDSNList->findText(chosen, Qt::MatchExactly));
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GetDSNs"), e);
    }
}

void frmODBCLogon::btnClick() {
    GetDSNs();
}

QString frmODBCLogon::GetDSNStr() {
    const ui::BusyScope busy;
    try {
        if (!store_)
            throw MirlError(db::err::ObjectClosed, QStringLiteral("DSNStore"),
                            QStringLiteral("The data-source store is not open."));
        return store_->entry(cboDSNList->currentText()).DSNStr;
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("GetDSNStr"), e);
        return {};
    }
}

bool frmODBCLogon::TestConnection(const QString& ConnectionString) {
    const ui::BusyScope busy;
    try {
        db::Connection& conn = s_.sharedConn();
        if (conn.isOpen()) conn.close();
        conn.open(ConnectionString);
        s_.DBKind = conn.kind();
        return true;
    } catch (...) {
        ui::MsgBox(QStringLiteral("TestConnection: ") +
                   sourceNumberDescription(currentError(QStringLiteral("Mirl"), QStringLiteral("Unknown failure"))));
        return false;
    }
}

bool frmODBCLogon::IsAdmin(int GrpID) {
    try {
        return !s_.sharedConn()
                    .scalar(QStringLiteral("select doadmin from tblperm where grpid=? and doadmin=1"), {GrpID})
                    .isNull();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("IAdmin"), e);
        return false;
    }
}

void frmODBCLogon::DisableControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{cboDSNList, btn, txtUserName, txtPwd, Check1, cmdOK, cmdExit})
        w->setEnabled(false);
}

void frmODBCLogon::EnableControls() {
    for (QWidget* w : std::initializer_list<QWidget*>{cboDSNList, btn, txtUserName, txtPwd, Check1, cmdExit})
        w->setEnabled(true);
    updateLoginButton();
}

void frmODBCLogon::refuse(const QString& text, const QString& title) {
    ui::setBusy(false);
    ui::MsgBox(text, ui::vbOKOnly | ui::vbExclamation, title);
    EnableControls();
    txtUserName->setFocus();
}

void frmODBCLogon::cmdOKClick() {
    if (cboDSNList->currentText().isEmpty()) return;
    ui::setBusy(true);
    try {
        DisableControls();
        if (!TestConnection(GetDSNStr())) {
            ui::setBusy(false);
            EnableControls();
            return;
        }
        const QString dataSource = cboDSNList->currentText();

        // What was typed here is checked as typed; only a box still holding
        // the remembered log-in is deciphered first. Either way the password
        // is checked against the stored hash, never compared as text.
        const QString password = s_.PwdTyped ? txtPwd->text() : cipher::decipherStored(txtPwd->text());
        const QString name = txtUserName->text();

        core::CloseRS(s_);
        const std::optional<accounts::UserRow> user = accounts::findOwnUser(s_, name, password);
        core::CloseRS(s_);
        if (!user)
            return refuse(QStringLiteral("Invalid UserName and/or Password. Please try again."),
                          QStringLiteral("Login..."));
        if (user->AcctStat != accounts::kActive)
            return refuse(
                QStringLiteral("This account has been disabled. Please ask your Administrator for assistant."),
                QStringLiteral("Access Denied!"));
        // The right comes before anything is recorded: a refused user leaves
        // no history row and no remembered log-in.
        if (!IsAdmin(user->GrpID))
            return refuse(QStringLiteral("Access Denied. You do not have Administrative priviledge to perform "
                                         "this operation."),
                          QStringLiteral("Login"));

        s_.DataSource = dataSource;
        s_.LoginUserName = name;
        s_.CurrentUserID = user->UserID;
        s_.UserGrpID = user->GrpID;
        s_.StationID = core::GetIPAddress();
        if (Check1->isChecked()) {
            s_.RememberUser = QStringLiteral("1");
            s_.LoginPassword = cipher::encipherStored(password);
        } else {
            s_.RememberUser = QStringLiteral("0");
            s_.LoginPassword.clear();
        }
        GetLog(s_);
        core::LogHistory(s_, core::hist::AdminLogIn, 0, 0);
        SaveAdminSettings(s_);
        s_.LoggedIn = true;
        ui::setBusy(false);
        accept();
    } catch (const std::exception& e) {
        ui::showError(QStringLiteral("Logon"), e);
        EnableControls();
    }
}

void frmODBCLogon::cmdExitClick() {
    reject();
}

} // namespace mirl::admin
