/*
 * Edits a connection as three kinds, each a radio button with its own fields: an SQLite file, an
 * ODBC data source, or a server reached through a driver. setConnectionString spreads a parsed
 * ConnectionFields over the widgets, and fields() reads them back for ConnectionTest to test or
 * compose. kindChanged enables only the chosen kind's fields. OK stores the composed string in
 * result_ only when composing succeeds. Items the fields do not show ride along in extra_, and
 * DataLinks wraps the dialog for new and edited strings.
 */
#include "setup/SourcePick/ConnectionDialog.h"

#include "platform/odbc/OdbcSources.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/SelectOnFocus.h"
#include "setup/SourcePick/ConnectionTest.h"
#include "windowhost/Outcomes.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace mirl::setup {

using Kind = db::ConnectionFields::Kind;

ConnectionDialog::ConnectionDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ConnectionDialog"));
    setWindowTitle(QStringLiteral("Connection Properties"));

    // The boxes are built first because the naming and signal code below uses the widgets they
    // create.
    QGroupBox* where = buildDatabase();
    QGroupBox* login = buildLogin();
    cmdTest = new QPushButton(QStringLiteral("&Test Connection"), this);
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { cmdOKClick(); });
    cmdOK = okCancel.ok;
    cmdCancel = okCancel.cancel;

    const QList<QPair<QObject*, const char*>> names = {
        {optFile, "optFile"},         {optDSN, "optDSN"},       {optServer, "optServer"},
        {txtFile, "txtFile"},         {cmdFile, "cmdFile"},     {cboDSN, "cboDSN"},
        {cboDriver, "cboDriver"},     {txtServer, "txtServer"}, {txtPort, "txtPort"},
        {txtDatabase, "txtDatabase"}, {txtUser, "txtUser"},     {txtPwd, "txtPwd"},
        {cmdTest, "cmdTest"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));
    // Each text box selects its whole text on focus.
    for (QLineEdit* box : {txtFile, txtServer, txtPort, txtDatabase, txtUser, txtPwd})
        ui::selectAllOnFocus(box);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdTest);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(where);
    layout->addWidget(login);
    layout->addLayout(buttons);
    // Room for a path or a server name without scrolling the box.
    setMinimumWidth(fontMetrics().averageCharWidth() * 60);

    // toggled fires for the button turning off as well as on; acting only on "on" runs kindChanged
    // once per change.
    for (QRadioButton* opt : {optFile, optDSN, optServer})
        connect(opt, &QRadioButton::toggled, this, [this](bool on) {
            if (on) kindChanged();
        });
    connect(cmdFile, &QPushButton::clicked, this, [this] { cmdFileClick(); });
    connect(cmdTest, &QPushButton::clicked, this, [this] { cmdTestClick(); });

    // The lists are filled before setConnectionString, so the combo boxes already hold items when
    // their text is set.
    fillLists();
    // An empty string still checks one option and runs kindChanged, so a fresh dialog shows one
    // kind enabled.
    setConnectionString(QString());
}

QGroupBox* ConnectionDialog::buildDatabase() {
    auto* where = new QGroupBox(QStringLiteral("Database"), this);
    optFile = new QRadioButton(QStringLiteral("&SQLite database file"), where);
    optDSN = new QRadioButton(QStringLiteral("ODBC &data source"), where);
    optServer = new QRadioButton(QStringLiteral("Database se&rver"), where);
    txtFile = new QLineEdit(where);
    cmdFile = new QPushButton(QStringLiteral(". . ."), where);
    cmdFile->setToolTip(QStringLiteral("Choose the database file"));
    cboDSN = new QComboBox(where);
    cboDSN->setEditable(true);
    cboDriver = new QComboBox(where);
    cboDriver->setEditable(true);
    txtServer = new QLineEdit(where);
    txtServer->setToolTip(QStringLiteral("Host name or address, or the folder of the server's local socket"));
    txtPort = new QLineEdit(where);
    // Only whole numbers from 1 to 65535 count as a valid port.
    txtPort->setValidator(new QIntValidator(1, 65535, txtPort));
    txtDatabase = new QLineEdit(where);

    // Each kind's fields stand indented under its option.
    auto* grid = new QGridLayout(where);
    // Column 0 is two 'M's wide: options span all four columns from it, while each kind's labels
    // start in column 1, indented under their option.
    grid->setColumnMinimumWidth(0, fontMetrics().horizontalAdvance(QLatin1Char('M')) * 2);
    auto label = [&](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, where);
        l->setBuddy(buddy);
        return l;
    };
    // row advances after the last widget of each grid row.
    int row = 0;
    grid->addWidget(optFile, row++, 0, 1, 4);
    grid->addWidget(label(QStringLiteral("File:"), txtFile), row, 1);
    grid->addWidget(txtFile, row, 2);
    grid->addWidget(cmdFile, row++, 3);
    grid->addWidget(optDSN, row++, 0, 1, 4);
    grid->addWidget(label(QStringLiteral("Data source name:"), cboDSN), row, 1);
    grid->addWidget(cboDSN, row++, 2, 1, 2);
    grid->addWidget(optServer, row++, 0, 1, 4);
    grid->addWidget(label(QStringLiteral("Driver:"), cboDriver), row, 1);
    grid->addWidget(cboDriver, row++, 2, 1, 2);
    grid->addWidget(label(QStringLiteral("Server:"), txtServer), row, 1);
    grid->addWidget(txtServer, row++, 2, 1, 2);
    grid->addWidget(label(QStringLiteral("Port:"), txtPort), row, 1);
    grid->addWidget(txtPort, row++, 2, 1, 2);
    grid->addWidget(label(QStringLiteral("Database:"), txtDatabase), row, 1);
    grid->addWidget(txtDatabase, row++, 2, 1, 2);
    // Only the field column stretches when the dialog widens.
    grid->setColumnStretch(2, 1);
    return where;
}

QGroupBox* ConnectionDialog::buildLogin() {
    auto* login = new QGroupBox(QStringLiteral("Log-in"), this);
    txtUser = new QLineEdit(login);
    txtUser->setToolTip(QStringLiteral("Leave it empty to connect with your own account"));
    txtPwd = new QLineEdit(login);
    // The password is hidden as it is typed.
    txtPwd->setEchoMode(QLineEdit::Password);
    auto* loginGrid = new QGridLayout(login);
    loginGrid->addWidget(new QLabel(QStringLiteral("User name:"), login), 0, 0);
    loginGrid->addWidget(txtUser, 0, 1);
    loginGrid->addWidget(new QLabel(QStringLiteral("Password:"), login), 1, 0);
    loginGrid->addWidget(txtPwd, 1, 1);
    return login;
}

void ConnectionDialog::fillLists() {
    for (const odbc::DataSource& ds : odbc::dataSources())
        cboDSN->addItem(ds.name);
    // Drivers are added here without checking whether their enumeration succeeded.
    cboDriver->addItems(odbc::drivers());
}

void ConnectionDialog::setConnectionString(const QString& connectionString) {
    const db::ConnectionFields f = db::ConnectionFields::parse(connectionString);
    txtFile->setText(f.file);
    cboDSN->setCurrentText(f.dsn);
    // An empty driver falls back to the driver a default ConnectionFields has.
    cboDriver->setCurrentText(f.driver.isEmpty() ? db::ConnectionFields().driver : f.driver);
    txtServer->setText(f.server);
    txtPort->setText(f.port);
    txtDatabase->setText(f.database);
    txtUser->setText(f.user);
    txtPwd->setText(f.password);
    // Items the dialog does not show are kept so fields() can put them back.
    extra_ = f.extra;
    // Any kind other than File and DataSourceName checks the server option.
    QRadioButton* opt = f.kind == Kind::File ? optFile : f.kind == Kind::DataSourceName ? optDSN : optServer;
    opt->setChecked(true);
    // kindChanged is called directly because checking an option that is already checked emits no
    // toggled.
    kindChanged();
}

// Every field is read, even those of unchosen kinds; kind tells build which to use.
db::ConnectionFields ConnectionDialog::fields() const {
    db::ConnectionFields f;
    f.kind = optFile->isChecked() ? Kind::File : optDSN->isChecked() ? Kind::DataSourceName : Kind::Server;
    f.file = txtFile->text();
    f.dsn = cboDSN->currentText();
    f.driver = cboDriver->currentText();
    f.server = txtServer->text();
    f.port = txtPort->text();
    f.database = txtDatabase->text();
    f.user = txtUser->text();
    f.password = txtPwd->text();
    f.extra = extra_;
    return f;
}

QString ConnectionDialog::connectionString() const {
    return fields().build();
}

void ConnectionDialog::kindChanged() {
    const bool file = optFile->isChecked();
    const bool dsn = optDSN->isChecked();
    const bool server = optServer->isChecked();
    txtFile->setEnabled(file);
    cmdFile->setEnabled(file);
    cboDSN->setEnabled(dsn);
    for (QWidget* w : std::initializer_list<QWidget*>{cboDriver, txtServer, txtPort, txtDatabase})
        w->setEnabled(server);
    // A file needs no log-in, so user and password are off only for that kind.
    txtUser->setEnabled(!file);
    txtPwd->setEnabled(!file);
}

void ConnectionDialog::cmdFileClick() {
    ui::FileDialogRequest req;
    req.title = QStringLiteral("Select the Database File");
    req.filter = QStringLiteral("SQLite databases (*.db);;All files (*)");
    // The file chooser opens in the folder of the current file, or its own default when the field
    // is empty.
    req.initialDir = txtFile->text().isEmpty() ? QString() : QFileInfo(txtFile->text()).absolutePath();
    const QStringList chosen = ui::prompts().openFiles(req);
    // Only the first chosen file is taken; a cancelled chooser leaves the field unchanged.
    if (!chosen.isEmpty()) txtFile->setText(chosen.first());
}

void ConnectionDialog::cmdTestClick() {
    // The busy state covers opening and closing the test connection.
    const ui::BusyScope busy;
    windowhost::settle(ConnectionTest::test(fields()));
}

void ConnectionDialog::cmdOKClick() {
    const core::Result<QString> composed = ConnectionTest::compose(fields());
    // A failed compose shows its box and keeps the dialog open; result_ changes only on success.
    if (windowhost::settle(composed.outcome) != core::Outcome::Kind::Done) return;
    result_ = composed.value;
    accept();
}

std::optional<QString> DataLinks::PromptNew(QWidget* parent) {
    ConnectionDialog dialog(parent);
    // Cancelling gives nothing rather than an empty string.
    if (ui::execModal(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.result();
}

bool DataLinks::PromptEdit(QWidget* parent, QString& connectionString) {
    ConnectionDialog dialog(parent);
    dialog.setConnectionString(connectionString);
    // On cancel the caller's string is left untouched.
    if (ui::execModal(dialog) != QDialog::Accepted) return false;
    connectionString = dialog.result();
    return true;
}

} // namespace mirl::setup
