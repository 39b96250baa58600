// The connection dialog: its fields follow the string it is given and make
// the string back, refuse what the driver would misread, and test the
// connection they describe on a real SQLite file and the test server.

#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/ui/Prompt.h"
#include "setup/SourcePick/ConnectionDialog.h"
#include "tests/support/DbFixture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace mirl;
using setup::ConnectionDialog;
using test::ScriptedPrompt;
namespace user = test::user;

TEST(ConnectionDialog, FieldsFollowTheStringAndMakeItBack) {
    ScriptedPrompt prompt;
    ConnectionDialog d;
    // A new connection: a file, server fields off.
    EXPECT_TRUE(d.optFile->isChecked());
    EXPECT_FALSE(d.txtServer->isEnabled());
    EXPECT_FALSE(d.txtUser->isEnabled());

    // Servername is read into the server field, although the string written back names it Server.
    // The braced password {p;w}}} holds a semicolon and a doubled closing brace: the field shows
    // it as p;w}, and OK writes it braced and doubled again.
    d.setConnectionString(QStringLiteral(
        "Driver={PostgreSQL Unicode};Servername=db.example;Port=5433;Database=Docs;Uid=mirluser;Pwd={p;w}}};"
        "Sslmode=require"));
    EXPECT_TRUE(d.optServer->isChecked());
    EXPECT_TRUE(d.txtServer->isEnabled());
    EXPECT_FALSE(d.txtFile->isEnabled());
    EXPECT_FALSE(d.cboDSN->isEnabled());
    EXPECT_EQ(d.txtServer->text(), QStringLiteral("db.example"));
    EXPECT_EQ(d.txtPort->text(), QStringLiteral("5433"));
    EXPECT_EQ(d.txtPwd->text(), QStringLiteral("p;w}"));
    // Only the database is changed, so the result differs from the input in Database and in the
    // server key's name; Port and Sslmode come through as given.
    user::type(d.txtDatabase, QStringLiteral("Archive"));
    user::click(d.cmdOK);
    EXPECT_EQ(d.result(), QStringLiteral("Driver={PostgreSQL Unicode};Server=db.example;Port=5433;Database=Archive;"
                                         "Uid=mirluser;Pwd={p;w}}};Sslmode=require"));

    // A value the driver would misread keeps the dialog open with a message.
    ConnectionDialog bad;
    // The data-source name holds a semicolon followed by a key, which in the written string would
    // read as a second Database entry.
    user::click(bad.optDSN);
    user::type(bad.cboDSN, QStringLiteral("Main;Database=other"));
    // The scripted box is answered with OK, and the dialog must then stay unaccepted.
    prompt.answer(ui::vbOK, QStringLiteral("cannot be used in the data source name"));
    user::click(bad.cmdOK);
    // QDialog::result is the accept code. The dialog's own result() is the connection string,
    // which stays empty when OK is refused.
    EXPECT_NE(bad.QDialog::result(), QDialog::Accepted);
    EXPECT_TRUE(bad.result().isEmpty());

    // The file is chosen in the open dialog.
    ConnectionDialog file;
    // The chosen path holds a blank and still appears unquoted after Data Source=.
    prompt.answerOpen({QStringLiteral("/srv/a b/Mirl.db")});
    user::click(file.cmdFile);
    user::click(file.cmdOK);
    EXPECT_EQ(file.result(), QStringLiteral("Provider=SQLite;Data Source=/srv/a b/Mirl.db"));
}

TEST(ConnectionDialog, TextsFit) {
    test::expectTextsFit([] { return new ConnectionDialog; });
}

TEST(ConnectionDialog, TestOpensTheConnectionOnce) {
    ScriptedPrompt prompt;
    const QString dir = test::freshDir();
    {
        // The file is made and closed in its own scope, so its connection is released before the
        // dialog tests it.
        db::Connection c;
        c.openEmbedded(dir + QStringLiteral("/Mirl.db"), true);
        c.exec(QStringLiteral("CREATE TABLE t (x INTEGER)"));
    }
    ConnectionDialog d;
    d.setConnectionString(db::ConnectionString::forSQLiteFile(dir + QStringLiteral("/Mirl.db")));
    prompt.answer(ui::vbOK, QStringLiteral("Test connection succeeded."));
    user::click(d.cmdTest);
    // A path that does not exist must make the second test fail, and the check below shows the
    // test did not create that file.
    user::type(d.txtFile, dir + QStringLiteral("/missing.db"));
    prompt.answer(ui::vbOK, QStringLiteral("Test connection failed: "));
    user::click(d.cmdTest);
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/missing.db")));
}

// A login whose password needs braces reaches the test server through the
// string the dialog makes.
using ConnectionDialogServer = test::DbTest;

TEST_P(ConnectionDialogServer, BracedPasswordLogsIn) {
    // The process id keeps this role name apart from other runs against the same server.
    const QString role = QStringLiteral("mirl_cd_%1").arg(QCoreApplication::applicationPid());
    const QString password = QStringLiteral("a;b}c{d ");
    conn().exec(conn().scalar(QStringLiteral("SELECT format('CREATE ROLE %I LOGIN PASSWORD %L', ?::text, ?::text)"),
                              {role, password})
                    .toString());
    ScriptedPrompt prompt;
    const db::ConnectionString server(connectionString());
    ConnectionDialog d;
    user::click(d.optServer);
    user::type(d.txtServer, server.value(QStringLiteral("Servername")));
    user::type(d.txtDatabase, conn().databaseName());
    user::type(d.txtUser, role);
    user::type(d.txtPwd, password);
    prompt.answer(ui::vbOK, QStringLiteral("Test connection succeeded."));
    user::click(d.cmdTest);
    // Without the trailing blank the login must fail, which shows the blank was kept in the string
    // the dialog made.
    user::type(d.txtPwd, QStringLiteral("a;b}c{d"));
    prompt.answer(ui::vbOK, QStringLiteral("Test connection failed: "));
    user::click(d.cmdTest);
    // The role is dropped only after both tests have run.
    conn().exec(QStringLiteral("DROP ROLE %1").arg(role));
}

// The suite runs for PostgreSQL only.
INSTANTIATE_TEST_SUITE_P(Db, ConnectionDialogServer, ::testing::Values(test::DbKind::PostgreSQL),
                         test::dbKindName);
