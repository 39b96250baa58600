// The viewer disc as a user gets it: the installation's viewer edition
// (made here as `cmake --install` makes it, stripped), a folder exported
// through the Viewer Media window, and the viewer program started from the
// exported folder, on a machine where nothing of the build is found: it logs
// in on the exported database and shows the exported document's page, for
// the account that made the disc and then for another account.

#include "archive/MediaExport.h"
#include "archive/frmViewMedia.h"
#include "core/accounts/PasswordHash.h"
#include "core/store/SiteTrees.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "tests/archive/DiscViewer.h"
#include "tests/core/data/DataFixture.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/Elf.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>

#include <sys/stat.h>

namespace mirl::test {
namespace {

class ViewerDiscTest : public DataTest {};

// Another account than the one that made the disc starts its viewer.
TEST(ViewerDiscOtherAccount, DISABLED_Run) {
    const DiscRun viewer = runDiscViewer(qEnvironmentVariable("MIRL_DISC"), QStringLiteral("mirluser"),
                                         QStringLiteral("disc2004"), QStringLiteral("TITLE:=Contract"));
    const QString seen = viewer.seen.join(QLatin1Char('\n'));
    EXPECT_EQ(viewer.code, 0) << seen.toStdString() << "\n" << viewer.output.toStdString();
    EXPECT_EQ(viewer.seen.filter(QStringLiteral("PAGE ")).size(), 1) << seen.toStdString();
    EXPECT_EQ(viewer.seen.value(viewer.seen.size() - 1), QStringLiteral("END 0")) << seen.toStdString();
}

TEST_P(ViewerDiscTest, TheExportedDiscStartsItsOwnViewerOnItsDatabaseAndShowsADocument) {
    // The installation: its Viewer folder as the install step lays it out.
    const QString installLog = installViewer(qEnvironmentVariable("MIRL_HOME"));
    ASSERT_TRUE(installLog.isEmpty()) << installLog.toStdString();
    ASSERT_TRUE(archive::missingViewerFiles().isEmpty())
        << archive::missingViewerFiles().join(", ").toStdString();

    // A folder with a two-page document, and the administrator's password.
    const db::SqlDialect& d = conn().dialect();
    conn().exec(QStringLiteral("ALTER TABLE tblMain ADD COLUMN ") + d.fieldColumn("CLIENT", 202, 50));
    conn().exec(QStringLiteral("ALTER TABLE tblDocuments ADD COLUMN ") + d.fieldColumn("TITLE", 202, 40));
    conn().exec(
        QStringLiteral("INSERT INTO tblFolderDefinitions (FieldName, FieldType, FieldSize) VALUES ('CLIENT', "
                       "'Text', 50)"));
    conn().exec(
        QStringLiteral("INSERT INTO tblDocDefinitions (FieldName, FieldType, FieldSize) VALUES ('TITLE', "
                       "'Text', 40)"));
    const qint32 folder = addFolder();
    conn().exec(QStringLiteral("UPDATE tblMain SET \"CLIENT\" = 'Acme' WHERE MainID = ?"), {folder});
    const QString file = core::storeFolderName(folder) + QStringLiteral("/contract.tif");
    const qint32 doc = addDoc(folder, file);
    writePages(storeFile(file), {1, 2});
    conn().exec(QStringLiteral("UPDATE tblDocuments SET \"TITLE\" = 'Contract' WHERE DocID = ?"), {doc});
    addVersion(folder, doc, 1, doc, true);
    conn().exec(QStringLiteral("UPDATE tblUser SET Pwd = ? WHERE UserName = 'mirluser'"),
                {core::hashPassword(QStringLiteral("disc2004"))});

    // The export, as the user runs it in the Viewer Media window.
    const QString disc = freshDir(QStringLiteral("disc")) + QStringLiteral("/Acme disc");
    {
        ScriptedPrompt prompt;
        archive::frmViewMedia w(s);
        w.show();
        ASSERT_TRUE(user::chooseMenu(w.menuBar, {QStringLiteral("Edit"), QStringLiteral("Select All")}));
        ASSERT_TRUE(user::type(w.txtPath, disc + QLatin1Char('/')));
        prompt.answer(ui::vbYes, QStringLiteral("does not exist.\r\nCreate?"))
            .answer(ui::vbOK, QStringLiteral("Export to Viewer Media successful."));
        ASSERT_TRUE(user::click(w.cmdExport));
        ASSERT_FALSE(prompt.pending());
    }

    // The disc carries the installation's programs as installed: stripped.
    const ElfScan onDisc = scanElfFiles(disc);
    EXPECT_GT(onDisc.files.size(), 10);
    EXPECT_TRUE(onDisc.withDebugInfo.isEmpty()) << onDisc.withDebugInfo.join(QLatin1Char('\n')).toStdString();

    // The viewer from the disc: nothing of the build or the installation is
    // on its library path, its settings and temporary files are its own.
    const DiscRun viewer = runDiscViewer(disc, QStringLiteral("mirluser"), QStringLiteral("disc2004"),
                                         QStringLiteral("TITLE:=Contract"));
    const QStringList& seen = viewer.seen;
    ASSERT_FALSE(seen.isEmpty()) << viewer.output.toStdString();
    EXPECT_EQ(viewer.code, 0) << seen.join(QLatin1Char('\n')).toStdString() << "\n"
                              << viewer.output.toStdString();
    EXPECT_EQ(seen.filter(QStringLiteral("PAGE ")).size(), 1) << seen.join(QLatin1Char('\n')).toStdString();
    // Every library of the suite came from the disc.
    const QStringList libs = seen.filter(QRegularExpression(QStringLiteral("^LIB ")));
    EXPECT_GT(libs.size(), 10);
    const QString discLibs = QFileInfo(disc).canonicalFilePath() + QStringLiteral("/lib/");
    for (const QString& l : libs)
        EXPECT_TRUE(l.mid(4).startsWith(discLibs)) << l.toStdString();
    EXPECT_EQ(seen.value(seen.size() - 1), QStringLiteral("END 0"));

    // Whoever holds the disc reads it and runs its programs; nobody else
    // may write it. The databases stay so after the viewer ran from it.
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        return st.st_mode & 07777;
    };
    for (const QString& f : {QStringLiteral("db/Mirl.db"), QStringLiteral("db/DSN.db"),
                             QStringLiteral("Images/00000001/contract.tif")})
        EXPECT_EQ(modeOf(disc + QLatin1Char('/') + f) & 0666, 0644u) << f.toStdString();
    for (const QString& f :
         {QString(), QStringLiteral("db"), QStringLiteral("Images"), QStringLiteral("Mirl2004Viewer")})
        EXPECT_EQ(modeOf(disc + QLatin1Char('/') + f) & 0777, 0755u) << f.toStdString();

    // Another account starts the viewer from the disc.
    OtherAccount other;
    if (!other.available()) {
        if (runningUnderCi()) FAIL() << other.why().toStdString();
        GTEST_SKIP() << other.why().toStdString();
    }
    other.openPathTo(QFileInfo(disc).absolutePath());
    QProcessEnvironment env;
    env.insert(QStringLiteral("MIRL_DISC"), disc);
    const ChildRun r = other.run(QStringLiteral("ViewerDiscOtherAccount.DISABLED_Run"), env, 077);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

// The disc's database is always SQLite; exports from either kind are
// compared row by row in MediaExportTest.
INSTANTIATE_TEST_SUITE_P(Db, ViewerDiscTest, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace
} // namespace mirl::test
