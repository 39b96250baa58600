// What the administration program writes, read by the main program: an
// account made in the user dialog logs in to the main program with its
// password, and a group's flags become the main program's command states.

#include "admin/Module1.h"
#include "admin/frmGroup.h"
#include "admin/frmManager.h"
#include "admin/frmUser.h"
#include "tests/admin/AdminEnv.h"
#include "platform/ui/WorkAside.h"
#include "tests/shell/login/LoginEnv.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/User.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace mirl::test {

class AdminToMainProgram : public LoginTest {};

TEST_P(AdminToMainProgram, AccountAndGroupMadeHereDriveTheMainProgram) {
    buildDatabase();
    writeStore();

    admin::AdminSession admin;
    admin.link.sharedConn().open(connectionString());
    admin.settings.DataSource = QStringLiteral("Main");
    admin.settings.LoginUserName = kAdmin;
    {
        admin::frmManager console(admin);
        user::bringToFront(&console);
        ScriptedModal modal;
        // A group that may scan and index, then an account in it.
        modal.then("frmGroup", [](QDialog& d) {
            auto& g = dynamic_cast<admin::frmGroup&>(d);
            user::type(g.txtGrpName, QStringLiteral("Scanners"));
            clickBox(g.chk[6]); // Scan
            clickBox(g.chk[7]); // Index
            user::click(g.cmdCreate);
        });
        user::chooseMenu(&console, {"Edit", "Groups", "New Group"});
        modal.then("frmUser", [](QDialog& d) {
            auto& u = dynamic_cast<admin::frmUser&>(d);
            user::type(u.txtUserName, QStringLiteral("scanner1"));
            user::type(u.txtFullName, QStringLiteral("Scan Operator"));
            user::type(u.txtPwd, QStringLiteral("Sc4n-Op"));
            user::type(u.txtConfirmPwd, QStringLiteral("Sc4n-Op"));
            pick(u.cboMemOf, QStringLiteral("Scanners"));
            user::click(u.cmdCreate);
            ui::finishAsides();
            user::click(u.cmdClose);
        });
        user::chooseMenu(&console, {"Edit", "Users", "New User"});
    }
    admin.link.SharedConn->close();

    session().settings.DataSource = QStringLiteral("Main");
    auto dlg = openDialog();
    login(*dlg, {QStringLiteral("scanner1"), QStringLiteral("Sc4n-Op")});
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(session().rights.PermScan);
    EXPECT_TRUE(session().rights.PermIndex);
    EXPECT_FALSE(session().rights.PermAdmin);
    shell::mdiMain& m = main();
    for (QAction* a : {m.mnuScan, m.mnuIndex})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    for (QAction* a : {m.mnuArchive, m.mnuExport, m.mnuAddFolder, m.mnuOptions, m.mnuAdmin4})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
}

MIRL_DB_TEST_SUITE(AdminToMainProgram);

} // namespace mirl::test
