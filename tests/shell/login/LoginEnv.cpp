/*
 * Sets up the environment for the log-in tests. SetUp selects the full edition and routes program
 * ends into `ends`. It fills the registry with fake search and select windows that log their
 * loading, and with fake modal start-up windows whose exec() logs and accepts at once; then it
 * builds the main window. The helpers build the schema, add groups and users, rewrite the
 * data-source store, drive the real log-in dialog and read the history back. registerScriptedLogin
 * replaces the global modal handler so the main window's own log-in is typed from `logins`, and
 * TearDown puts the earlier handler back.
 */
#include "tests/shell/login/LoginEnv.h"

#include "core/accounts/PasswordHash.h"
#include "platform/base/Folders.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Recordset.h"
#include "platform/db/SqlDialect.h"
#include "windowhost/ChildWindows.h"
#include "windowhost/Edition.h"
#include "windowhost/Services.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/WorkAside.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"
#include "core/Outcome.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace mirl::test {
namespace {

// A child window that logs its loading.
class FakeChild : public QWidget {
public:
    // Logging at construction lets a test see, through `events`, which windows were loaded and in
    // what order.
    FakeChild(const QString& name, QStringList& events) {
        setWindowTitle(name);
        events << QStringLiteral("load ") + name;
    }
};

// A dialog shown modally: exec() logs and the user closes it at once.
class FakeModal : public QDialog, public windowhost::AdminPanel, public windowhost::ArchiveWindow {
public:
    FakeModal(const QString& name, QStringList& events) : name_(name), events_(events) {}
    // No event loop runs here: the call logs "exec <name>" and accepts at once, so start-up
    // dialogs are recorded without blocking the test.
    int exec() override {
        events_ << QStringLiteral("exec ") + name_;
        done(Accepted);
        return Accepted;
    }
    // The panel and archive interface calls are accepted and ignored.
    void setShowAtStartup(bool) override {}
    void setShowExpired(bool) override {}
    void selectAllExpired() override {}

private:
    QString name_;
    QStringList& events_;
};

} // namespace

void LoginTest::SetUp() {
    DbTest::SetUp();
    // When the base set-up skipped or failed there is no database, so the rest is not built;
    // TearDown copes because it null-checks session_.
    if (IsSkipped() || HasFatalFailure()) return;
    windowhost::setEdition(windowhost::Edition::Full);
    windowhost::services().endProgram = [this](int code) { ends << code; };
    // Both ways of ending the program land in `ends` rather than ending the process.
    windowhost::services().quitProgram = windowhost::services().endProgram;
    prompt = std::make_unique<ScriptedPrompt>();
    session_ = std::make_unique<core::Session>();
    // Loaded windows log "load ..." and the four below log "exec ...", so tests can tell loading
    // from modal showing.
    for (const char* name : {"frmSearch", "frmSelect"}) {
        const QString n = QString::fromLatin1(name);
        registry.addWindow(n, [this, n](windowhost::WindowContext&) { return new FakeChild(n, events); });
    }
    for (const char* name : {"frmArchive", "frmDesign", "frmRet", "frmAdmin"}) {
        const QString n = QString::fromLatin1(name);
        registry.addWindow(n, [this, n](windowhost::WindowContext&) { return new FakeModal(n, events); });
    }
    // Must come after the registrations and the session: the main window takes `registry` as
    // filled so far and binds to *session_.
    makeMain();
    imageDir = freshDir(QStringLiteral("Images"));
}

void LoginTest::TearDown() {
    // The handler's lambda captures `this`, so it is removed before the fixture goes; it is
    // restored only if registerScriptedLogin replaced it.
    if (scripted_) ui::setModalHandler(previousModal_);
    scripted_ = false;
    MainWindowDbTest::TearDown();
    // The edition is global, so a viewer test must not leave it set for the next test.
    windowhost::setEdition(windowhost::Edition::Full);
}

void LoginTest::buildDatabase(bool withFields) {
    db::schema::BuildOptions options;
    options.adminPasswordHash = core::hashPassword(kAdminPassword);
    buildSchema(options);
    // Without fields there is no folder or document field definition, the state in which only an
    // administrator may log in.
    if (!withFields) return;
    const db::SqlDialect& d = conn().dialect();
    // Each field needs a real column in the dialect's syntax and a definitions row naming it.
    conn().exec(QStringLiteral("ALTER TABLE tblMain ADD COLUMN ") +
                d.fieldColumn(QStringLiteral("CLIENT"), db::type::VarChar, 50));
    conn().exec(QStringLiteral("ALTER TABLE tblDocuments ADD COLUMN ") +
                d.fieldColumn(QStringLiteral("TITLE"), db::type::VarChar, 50));
    conn().exec(
        QStringLiteral("INSERT INTO tblFolderDefinitions (FieldName, FieldType, FieldSize) VALUES (?, ?, ?)"),
        {QStringLiteral("CLIENT"), QStringLiteral("Text"), 50});
    conn().exec(
        QStringLiteral("INSERT INTO tblDocDefinitions (FieldName, FieldType, FieldSize) VALUES (?, ?, ?)"),
        {QStringLiteral("TITLE"), QStringLiteral("Text"), 50});
}

int LoginTest::addGroup(const QString& name, const Rights& r) {
    return test::addGroup(conn(), name, r);
}

void LoginTest::addUser(const QString& name, const QString& password, int grpID, int acctStat) {
    test::addUser(conn(), name, name, password, grpID, acctStat);
}

core::DSNEntry LoginTest::mainEntry() const {
    return core::DSNEntry{QStringLiteral("Main"), connectionString(), QStringLiteral("test"), imageDir};
}

void LoginTest::writeStore(const QList<core::DSNEntry>& extra) {
    QDir().mkpath(folders::programFolder() + QStringLiteral("/db"));
    const QString path = core::DSNStorePath();
    // Removing the old file makes each call start from an empty store; the ASSERT returns early if
    // creation fails.
    QFile::remove(path);
    ASSERT_TRUE(core::CreateDSNDB(path).value);
    core::DSNStore store(path);
    for (const core::DSNEntry& e : extra)
        store.add(e);
    // Main is added last, so any `extra` entries are listed before it.
    store.add(mainEntry());
}

std::unique_ptr<shell::frmODBCLogon> LoginTest::openDialog() {
    return std::make_unique<shell::frmODBCLogon>(ctx());
}

void LoginTest::login(shell::frmODBCLogon& dlg, const LoginInput& in) {
    user::type(dlg.txtUserName, in.user);
    user::type(dlg.txtPwd, in.password);
    // Clicks only when the box differs, so `remember` sets the state instead of toggling it.
    if (dlg.Check1->isChecked() != in.remember) user::click(dlg.Check1);
    user::click(dlg.cmdOK);
    // The password's check, aside.
    ui::finishAsides();
}

QStringList LoginTest::history() {
    const db::Recordset rs =
        conn().query(QStringLiteral("select UserID, StationID, Funct from tblHistory order by HistID"));
    QStringList out;
    // Rows come out in HistID order as "user|function".
    for (int r = 0; r < rs.recordCount(); ++r)
        out << rs.valueAt(r, 0).toString() + QLatin1Char('|') + rs.valueAt(r, 2).toString();
    return out;
}

void LoginTest::registerScriptedLogin() {
    registry.addWindow(QStringLiteral("frmODBCLogon"),
                       [](windowhost::WindowContext& c) -> QWidget* { return new shell::frmODBCLogon(c); });
    // The log-in runs its own modal loop; the scripted user types in it, and
    // tries again while the dialog stays. Other dialogs run as they are.
    scripted_ = true;
    // Every modal dialog passes through here; anything other than the log-in dialog runs its real
    // exec().
    previousModal_ = ui::setModalHandler([this](QDialog& d) -> int {
        auto* dlg = qobject_cast<shell::frmODBCLogon*>(&d);
        if (!dlg) return d.exec();
        events << QStringLiteral("login");
        // The offset is taken before exec(), for the check that the log-in is centred on the main
        // window.
        loginOffsets << d.geometry().center() - main().frameGeometry().center();
        // The QPointer becomes null if the dialog is deleted, which ends the loop below.
        QPointer<shell::frmODBCLogon> open(dlg);
        // A zero-delay timer fires inside exec()'s own event loop, so the script types while the
        // dialog is modal.
        QTimer::singleShot(0, dlg, [this, open] {
            // Each pass uses one input; a refused log-in keeps the dialog visible for the next
            // one, and an empty queue presses Exit so the loop ends.
            while (open && open->isVisible()) {
                if (logins.empty()) {
                    user::click(open->cmdExit);
                    break;
                }
                const LoginInput in = logins.front();
                logins.pop_front();
                login(*open, in);
            }
        });
        return d.exec();
    });
}

} // namespace mirl::test
