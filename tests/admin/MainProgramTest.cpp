// What the administration program writes, read by the main program: an
// account made in the user dialog logs in to the main program with its
// password, and a group's flags become the main program's command states.

#include "admin/Module1.h"
#include "admin/frmGroup.h"
#include "admin/frmManager.h"
#include "admin/frmUser.h"
#include "tests/shell/login/LoginEnv.h"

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
    admin.sharedConn().open(connectionString());
    admin.DataSource = QStringLiteral("Main");
    admin.LoginUserName = kAdmin;
    {
        admin::frmManager console(admin);
        console.popupMenu = [](QMenu*, const QPoint&) {};
        // A group that may scan and index, then an account in it.
        console.runModal = [](QDialog& d) {
            auto& g = dynamic_cast<admin::frmGroup&>(d);
            g.txtGrpName->setText(QStringLiteral("Scanners"));
            g.chk[6]->setChecked(true); // Scan
            g.chk[7]->setChecked(true); // Index
            g.cmdCreate->click();
            return d.result();
        };
        console.mnuNewGrp->trigger();
        admin.NewRecord = true;
        console.runModal = [](QDialog& d) {
            auto& u = dynamic_cast<admin::frmUser&>(d);
            u.txtUserName->setText(QStringLiteral("scanner1"));
            u.txtFullName->setText(QStringLiteral("Scan Operator"));
            u.txtPwd->insert(QStringLiteral("Sc4n-Op"));
            u.txtConfirmPwd->insert(QStringLiteral("Sc4n-Op"));
            u.cboMemOf->setCurrentIndex(u.cboMemOf->findText(QStringLiteral("Scanners")));
            u.cmdCreateClick();
            u.cmdCloseClick();
            return d.result();
        };
        console.mnuNewUserClick();
    }
    admin.SharedConn->close();

    session().DataSource = QStringLiteral("Main");
    auto dlg = openDialog();
    login(*dlg, {QStringLiteral("scanner1"), QStringLiteral("Sc4n-Op")});
    ASSERT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(session().PermScan);
    EXPECT_TRUE(session().PermIndex);
    EXPECT_FALSE(session().PermAdmin);
    shell::mdiMain& m = main();
    for (QAction* a : {m.mnuScan, m.mnuIndex})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    for (QAction* a : {m.mnuArchive, m.mnuExport, m.mnuAddFolder, m.mnuOptions, m.mnuAdmin4})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
}

MIRL_DB_TEST_SUITE(AdminToMainProgram);

} // namespace mirl::test
