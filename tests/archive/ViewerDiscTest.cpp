// The viewer disc as a user gets it: the installation's viewer edition
// (made here as `cmake --install` makes it), a folder exported through the
// Viewer Media window, and the viewer program started from the exported
// folder, on a machine where nothing of the build is found: it logs in on the
// exported database and shows the exported document's page.

#include "archive/MediaExport.h"
#include "archive/frmViewMedia.h"
#include "core/PasswordHash.h"
#include "core/StoreFiles.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "tests/core/data/DataFixture.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

namespace mirl::test {
namespace {

class ViewerDiscTest : public DataTest {};

// Runs `program` with `args`; its exit code, -1 when it did not end in time.
int run(const QString& program, const QStringList& args, QString* output = nullptr,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), const QString& dir = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST_P(ViewerDiscTest, TheExportedDiscStartsItsOwnViewerOnItsDatabaseAndShowsADocument) {
    // The installation: its Viewer folder as the install step lays it out.
    const QString home = qEnvironmentVariable("MIRL_HOME");
    QString log;
    ASSERT_EQ(run(QStringLiteral(MIRL_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(MIRL_BUILD_DIR), QStringLiteral("--prefix"),
                   home, QStringLiteral("--component"), QStringLiteral("viewer")},
                  &log),
              0)
        << log.toStdString();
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

    // The viewer from the disc: nothing of the build or the installation is
    // on its library path, its settings and temporary files are its own.
    const QString out = freshDir(QStringLiteral("driver")) + QStringLiteral("/seen");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"LD_LIBRARY_PATH", "MIRL_HOME", "MIRL_CONNECTOR_PATH"})
        env.remove(QLatin1String(v));
    env.insert(QStringLiteral("MIRL_USER_CONFIG_DIR"), freshDir(QStringLiteral("viewer-user")));
    env.insert(QStringLiteral("MIRL_MACHINE_CONFIG_DIR"), freshDir(QStringLiteral("viewer-machine")));
    env.insert(QStringLiteral("TMPDIR"), freshDir(QStringLiteral("viewer-tmp")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(MIRL_VIEWER_DRIVER));
    env.insert(QStringLiteral("MIRL_DRIVER_OUT"), out);
    env.insert(QStringLiteral("MIRL_DRIVER_USER"), QStringLiteral("mirluser"));
    env.insert(QStringLiteral("MIRL_DRIVER_PASSWORD"), QStringLiteral("disc2004"));
    env.insert(QStringLiteral("MIRL_DRIVER_DOCUMENT"), QStringLiteral("TITLE:=Contract"));
    const int code = run(disc + QStringLiteral("/Mirl2004Viewer"), {}, &log, env, QDir::rootPath());

    QFile seenFile(out);
    ASSERT_TRUE(seenFile.open(QIODevice::ReadOnly)) << log.toStdString();
    const QStringList seen =
        QString::fromUtf8(seenFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(code, 0) << seen.join(QLatin1Char('\n')).toStdString() << "\n" << log.toStdString();
    EXPECT_EQ(seen.filter(QStringLiteral("PAGE ")).size(), 1) << seen.join(QLatin1Char('\n')).toStdString();
    // Every library of the suite came from the disc.
    const QStringList libs = seen.filter(QRegularExpression(QStringLiteral("^LIB ")));
    EXPECT_GT(libs.size(), 10);
    const QString discLibs = QFileInfo(disc).canonicalFilePath() + QStringLiteral("/lib/");
    for (const QString& l : libs)
        EXPECT_TRUE(l.mid(4).startsWith(discLibs)) << l.toStdString();
    EXPECT_EQ(seen.value(seen.size() - 1), QStringLiteral("END 0"));
}

// The disc's database is always SQLite; exports from either kind are
// compared row by row in MediaExportTest.
INSTANTIATE_TEST_SUITE_P(Db, ViewerDiscTest, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace
} // namespace mirl::test
