// A medium written by the viewer-media export, opened as the viewer edition
// opens it: a working copy of its database, its own Images folder, the
// exported accounts, and the workspace showing an exported page.

#include "archive/MediaExport.h"
#include "core/accounts/PasswordHash.h"
#include "core/accounts/UserAccounts.h"
#include "core/schema/SchemaUpgrade.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/imageview/PageView.h"
#include "windowhost/Edition.h"
#include "login/LoginRules.h"
#include "windowhost/Outcomes.h"
#include "tests/support/TestEnv.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "core/Outcome.h"

#include <QDir>
#include <QFile>

namespace mirl::test {
namespace {

class ViewerMediaTest : public WorkspaceTest {};

TEST_P(ViewerMediaTest, TheViewerEditionOpensTheExportedFolders) {
    addFolderField(QStringLiteral("CLIENT"));
    addDocField(QStringLiteral("TITLE"));
    const qint32 other = addFolder({{QStringLiteral("CLIENT"), QStringLiteral("Other")}});
    addDocument(other, {{QStringLiteral("TITLE"), QStringLiteral("not exported")}});
    const qint32 acme = addFolder({{QStringLiteral("CLIENT"), QStringLiteral("Acme")}});
    const qint32 doc = addDocument(acme, {{QStringLiteral("TITLE"), QStringLiteral("Contract")}});
    addFileRow(doc, storeTiff(acme, QStringLiteral("contract.tif"), 2));
    conn().exec(QStringLiteral("UPDATE tblUser SET Pwd = ? WHERE UserName = 'mirluser'"),
                {core::hashPassword(QStringLiteral("disc pass"))});

    // The installation's viewer edition, which the medium carries.
    const QString viewer = qEnvironmentVariable("MIRL_HOME") + QStringLiteral("/Viewer");
    QDir().mkpath(viewer + QStringLiteral("/lib"));
    for (const QString& f : {QStringLiteral("/Mirl2004Viewer"), QStringLiteral("/lib/libmirl_base.so")}) {
        QFile file(viewer + f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QString root = freshDir(QStringLiteral("medium")) + QStringLiteral("/viewer");
    prompt->answer(ui::vbYes, QStringLiteral("Create?"));
    archive::MediaExport run(s(), root + QLatin1Char('/'));
    windowhost::settle(run.run({acme}));
    ASSERT_EQ(run.ended(), archive::MediaExport::Ended::Done);

    // Started from the medium: its folder is the program folder.
    const QByteArray home = qgetenv("MIRL_HOME");
    qputenv("MIRL_HOME", QFile::encodeName(root));
    windowhost::setEdition(windowhost::Edition::Viewer);
    s().link.SharedConn = std::make_shared<db::Connection>();
    s().link.sharedConn().open(login::makeViewerCopy(s().link, s().link.SystemTempPath));
    s().link.DBKind = s().link.sharedConn().kind();
    s().link.ImageStoragePath = root + QStringLiteral("/Images/");
    s().rights.PermAdmin = false;
    // What the log-in does once the user is found.
    EXPECT_TRUE(accounts::findOwnUser(s().link, QStringLiteral("mirluser"), QStringLiteral("disc pass")));
    EXPECT_TRUE(core::CheckTables(s()).isDone());
    workspace::frmMainQV& w = open(1, 1);
    EXPECT_TRUE(w.pageDocument().isOpen());
    EXPECT_EQ(w.pageDocument().image(), root + QStringLiteral("/Images/00000001/contract.tif"));
    EXPECT_EQ(w.pageDocument().page(), 1);
    EXPECT_EQ(s().link.sharedConn().scalar(QStringLiteral("SELECT count(*) FROM tblMain")).toInt(), 1);
    qputenv("MIRL_HOME", home);
}

MIRL_DB_TEST_SUITE(ViewerMediaTest);

} // namespace
} // namespace mirl::test
