/*
 * Prepares each account test on top of the database fixture. It fixes the edition, turns ending
 * and quitting the program into no-ops, and builds the schema with the administrator's known
 * password. It then opens a session on the same database and registers logging fake windows before
 * making the main window. The helpers add groups and accounts through the shared support functions
 * and read rows back with bound values.
 */
#include "tests/shell/users/UsersEnv.h"

#include "core/accounts/PasswordHash.h"
#include "platform/db/Connection.h"
#include "platform/db/Schema.h"
#include "windowhost/Edition.h"
#include "windowhost/Services.h"

#include <QCoreApplication>
#include <QLineEdit>

namespace mirl::test {
namespace {

// A child window that logs its loading.
class FakeChild : public QWidget {
public:
    FakeChild(const QString& name, QStringList& events) { events << QStringLiteral("load ") + name; }
};

} // namespace

void UsersTest::SetUp() {
    DbTest::SetUp();
    // When the base setup skipped or failed there is no usable database, so nothing below may run.
    if (IsSkipped() || HasFatalFailure()) return;
    windowhost::setEdition(windowhost::Edition::Full);
    windowhost::services().endProgram = [](int) {};
    windowhost::services().quitProgram = [](int) {};
    db::schema::BuildOptions options;
    options.adminPasswordHash = core::hashPassword(kAdminPassword);
    buildSchema(options);
    // Read straight after the build, before any test adds a group.
    adminGroup = conn().scalar(QStringLiteral("select GrpID from tblGrp")).toInt();

    prompt = std::make_unique<ScriptedPrompt>();
    session_ = std::make_unique<core::Session>();
    session_->link.sharedConn().open(connectionString());
    session_->link.DBKind = session_->link.sharedConn().kind();
    // Each name gets a factory that only logs "load <name>" into events, so tests see which
    // windows opened and in what order.
    for (const char* name : {"frmSearch", "frmSelect", "frmMainQV"}) {
        const QString n = QString::fromLatin1(name);
        registry.addWindow(n, [this, n](windowhost::WindowContext&) { return new FakeChild(n, events); });
    }
    // Comes last, once the session and fake windows exist.
    makeMain();
}

int UsersTest::addGroup(const QString& name, bool admin) {
    Rights r;
    r.admin = admin;
    // Every group made here may add; only admin varies.
    r.add = true;
    return test::addGroup(conn(), name, r);
}

int UsersTest::addUser(const QString& name, const QString& fullName, const QString& password,
                       const QVariant& grpID, int acctStat) {
    return test::addUser(conn(), name, fullName, password, grpID, acctStat);
}

QVariant UsersTest::column(int userID, const QString& name) {
    // The column name is the test's own.
    return conn().scalar(QStringLiteral("select %1 from tblUser where UserID = ?").arg(name), {userID});
}

int UsersTest::countNamed(const QString& name) {
    return conn().scalar(QStringLiteral("select count(*) from tblUser where UserName = ?"), {name}).toInt();
}

} // namespace mirl::test
