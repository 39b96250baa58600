/*
 * Walks an installer from server to database to schema, with a SchemaBuilder in builder_ doing all
 * database work. Load fills the single database type and asks the builder for servers. Choosing a
 * server gives the builder a fresh connection and runs frmServerLogin on it, and a successful
 * log-in fills the database list. Choosing a database enables Create, which first gets from
 * frmPasswords the passwords of accounts the builder says are missing, then builds and accepts the
 * dialog on success. Builder outcomes are shown through windowhost::settle, and RememberedServer
 * decides whether choosing a server needs a new log-in.
 */
#include "setup/SchemaBuild/frmDbUtility.h"

#include "platform/base/MirlError.h"
#include "platform/odbc/OdbcSources.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"
#include "setup/SchemaBuild/frmPasswords.h"
#include "setup/SchemaBuild/frmServerLogin.h"
#include "windowhost/Outcomes.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::setup {
frmDbUtility::frmDbUtility(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmDbUtility"));
    setWindowTitle(QStringLiteral("Schema Build Utility"));

    Label4 = new QLabel(
        QStringLiteral("This utility will create Mirl tables based on the Server/Database names provided. You can "
                       "press the Cancel button if you're planning to use MS Access or already have an existing SQL "
                       "database to use."),
        this);
    Label4->setWordWrap(true);
    Frame1 = new QFrame(this);
    Frame1->setFrameShape(QFrame::StyledPanel);
    Label1 = new QLabel(QStringLiteral("Select a database type:"), Frame1);
    cboType = new QComboBox(Frame1);
    Label2 = new QLabel(QStringLiteral("Where is your database Server located?"), Frame1);
    cboServers = new QComboBox(Frame1);
    // A server is picked from the list or typed: a host, host:port or socket folder.
    cboServers->setEditable(true);
    cboServers->setToolTip(QStringLiteral("An ODBC data source, a host name (host:port), or the folder of the "
                                          "server's local socket"));
    Label3 = new QLabel(QStringLiteral("What database would you like to use?"), Frame1);
    cboDB = new QComboBox(Frame1);
    // Create and Cancel get their handlers here, with no button made the default.
    const ui::OkCancel okCancel =
        ui::okCancelButtons(this, [this] { cmdCreateClick(); }, [this] { cmdCancelClick(); },
                            {.okCaption = QStringLiteral("&Create"),
                             .cancelCaption = QStringLiteral("&Cancel"),
                             .okName = QStringLiteral("cmdCreate"),
                             .defaultButton = ui::OkCancelOptions::Default::None});
    cmdCreate = okCancel.ok;
    cmdCancel = okCancel.cancel;
    const QList<QPair<QObject*, const char*>> names = {
        {Label4, "Label4"}, {Frame1, "Frame1"},         {Label1, "Label1"}, {cboType, "cboType"},
        {Label2, "Label2"}, {cboServers, "cboServers"}, {Label3, "Label3"}, {cboDB, "cboDB"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));
    Label1->setBuddy(cboType);
    Label2->setBuddy(cboServers);
    Label3->setBuddy(cboDB);

    auto* lists = new QVBoxLayout(Frame1);
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, cboType, Label2, cboServers, Label3, cboDB})
        lists->addWidget(w);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label4);
    layout->addWidget(Frame1);
    layout->addLayout(okCancel.row());
    // The width is fixed at 64 average characters; at 7 pixels a character that is 448 pixels.
    setFixedWidth(fontMetrics().averageCharWidth() * 64);
    // Create stays off until cboDBClick runs for a chosen database.
    cmdCreate->setEnabled(false);

    // A failed driver enumeration gives an empty list rather than a partial one. ListAllServers
    // calls this at once but passes listDataSources uncalled, so the builder decides whether data
    // sources are read.
    listDrivers = [] {
        bool ok = false;
        const QStringList drivers = odbc::drivers(&ok);
        return ok ? drivers : QStringList();
    };
    listDataSources = [] {
        QStringList names;
        for (const odbc::DataSource& ds : odbc::dataSources())
            names << ds.name;
        return names;
    };

    // The filter sees focus-in on the server box, so RememberedServer holds the text from before
    // the user changes it.
    cboServers->installEventFilter(this);
    // activated fires only on the user's choice, not on setCurrentIndex, which is why Load calls
    // cboTypeClick itself.
    connect(cboType, &QComboBox::activated, this, [this] { cboTypeClick(); });
    connect(cboServers, &QComboBox::activated, this, [this] { cboServersClick(); });
    connect(cboDB, &QComboBox::activated, this, [this] { cboDBClick(); });
}

frmDbUtility::~frmDbUtility() = default;

bool frmDbUtility::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cboServers && event->type() == QEvent::FocusIn) cboServersFocus();
    // Events pass on to the base filter, so the combo box still handles its own focus.
    return QDialog::eventFilter(watched, event);
}

db::Connection& frmDbUtility::SQLServer() {
    return builder_.server();
}

// Besides enabling or disabling, swaps the field background to the dialog's Light color when off
// and back to its Base color when on, so an off box looks grayed.
void frmDbUtility::paint(QWidget* w, bool on) {
    w->setEnabled(on);
    QPalette p = w->palette();
    p.setColor(QPalette::Base, on ? palette().color(QPalette::Base) : palette().color(QPalette::Light));
    w->setPalette(p);
}

// Order matters: both lists start grayed, the only type is added and selected, and cboTypeClick is
// called by hand to open the server box before servers are listed.
void frmDbUtility::Load() {
    DisableAll();
    cboType->addItem(QStringLiteral("PostgreSQL"));
    cboType->setCurrentIndex(0);
    cboTypeClick();
    ListAllServers();
}

void frmDbUtility::DisableAll() {
    paint(cboServers, false);
    paint(cboDB, false);
}

void frmDbUtility::ListAllServers() {
    // The busy state lasts until the method returns, on every path.
    const ui::BusyScope busy;
    const core::Result<std::optional<QStringList>> servers = builder_.ListAllServers(listDrivers(), listDataSources);
    windowhost::settle(servers.outcome);
    // With no list at all, the frame and every choice are grayed and Create is off, leaving only
    // Cancel.
    if (!servers.value) {
        Frame1->setEnabled(false);
        paint(cboType, false);
        paint(cboServers, false);
        paint(cboDB, false);
        cmdCreate->setEnabled(false);
        return;
    }
    // A list with an outcome other than Done leaves the server box as it was.
    if (!servers.outcome.isDone()) return;
    cboServers->clear();
    cboServers->addItems(*servers.value);
    // No server starts selected, so one must be chosen, which fires cboServersClick.
    cboServers->setCurrentIndex(-1);
}

void frmDbUtility::cboTypeClick() {
    // Only index 0, PostgreSQL, opens the server box; Create goes off until a database is picked
    // again.
    if (cboType->currentIndex() != 0) return;
    paint(cboServers, true);
    cmdCreate->setEnabled(false);
}

void frmDbUtility::cboServersFocus() {
    RememberedServer = cboServers->currentText();
}

void frmDbUtility::cboServersClick() {
    const QString server = cboServers->currentText().trimmed();
    // Text of only spaces counts as empty and grays both lists.
    if (server.isEmpty()) {
        DisableAll();
        return;
    }
    // Not connected: the database choice is cleared and a log-in follows. Connected to the same
    // server (compared trimmed, so " db1 " matches "db1"): nothing to do.
    if (!isConnected) {
        cboDB->setCurrentIndex(-1);
    } else if (server == RememberedServer.trimmed()) {
        return;
    }
    // The builder's connection is renewed before the log-in, which opens it through SQLServer().
    builder_.freshServer();
    {
        // The block ends the log-in dialog's life before the lists are refreshed.
        frmServerLogin login(*this);
        ui::execModal(login);
    }
    // The server now chosen counts as remembered for the next choice.
    RememberedServer = server;
    // isConnected here is whatever the log-in dialog left.
    if (isConnected) {
        AddDB();
    } else {
        paint(cboDB, false);
    }
}

void frmDbUtility::AddDB() {
    cboDB->clear();
    // The names come from the builder's open connection; none is preselected, so Create waits for
    // a choice.
    cboDB->addItems(builder_.AddDB());
    cboDB->setCurrentIndex(-1);
    paint(cboDB, true);
}

void frmDbUtility::cboDBClick() {
    cmdCreate->setEnabled(true);
}

QString frmDbUtility::serverName() const {
    return cboServers->currentText();
}

QString frmDbUtility::loginConnectionString() const {
    // The log-in's connection string names the chosen server with no database.
    return serverConnectionString(QString());
}

QString frmDbUtility::serverConnectionString(const QString& database) const {
    return builder_.serverConnectionString(cboServers->currentText(), database, Login, Pwd);
}

void frmDbUtility::cmdCreateClick() {
    try {
        const QString database = cboDB->currentText();
        // No chosen database: the click does nothing.
        if (database.isEmpty()) return;
        // Nothing the installer did not choose guards the new tables: the
        // passwords of accounts that do not exist yet are asked first.
        const SchemaBuilder::NewAccounts made =
            builder_.accountsToMake(serverConnectionString(database), LoginRole);
        // The admin password starts empty and the login password starts as an unguessable() value;
        // each is replaced only by a password the installer typed for an account to be made.
        adminPassword_.clear();
        loginPassword_ = SchemaBuilder::unguessable();
        if (made.admin || made.login) {
            // An empty name hides that account's group in frmPasswords.
            frmPasswords passwords(made.admin ? SchemaBuilder::kAdminName : QString(),
                                   made.login ? LoginRole : QString(), this);
            // Cancelling the passwords returns without building.
            if (ui::execModal(passwords) != QDialog::Accepted) return;
            adminPassword_ = passwords.adminPassword();
            if (made.login) loginPassword_ = passwords.loginPassword();
        }
        SchemaBuild();
    } catch (...) {
        // Any exception turns the busy state off and shows its number and description in a box;
        // the dialog stays open.
        ui::setBusy(false);
        ui::MsgBox(sourceNumberDescription(currentError(QStringLiteral("SchemaBuild"), QStringLiteral("Unknown error."))));
    }
}

void frmDbUtility::SchemaBuild() {
    const ui::BusyScope busy;
    // Only a Done outcome goes on; anything else leaves the dialog open for another try.
    if (windowhost::settle(builder_.SchemaBuild(serverConnectionString(cboDB->currentText()), adminPassword_,
                                                LoginRole, loginPassword_)) != core::Outcome::Kind::Done)
        return;
    // The server connection is released before the dialog closes as accepted.
    builder_.releaseServer();
    accept();
}

void frmDbUtility::cmdCancelClick() {
    ui::BusyScope busy;
    // The server connection is released, then the dialog closes as rejected.
    builder_.releaseServer();
    reject();
}

} // namespace mirl::setup
