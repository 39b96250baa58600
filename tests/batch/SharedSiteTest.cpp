// Two accounts of one site's group capture into one batch area: the first
// (this process, as CI's root) starts and scans a batch, and the second (a
// process of its own as another account) then starts, scans, indexes and
// commits batches there, its own and the first's. Whatever either makes
// takes its group and bits from the root folder the site set up, whatever
// their umasks.

#include "batch/BatchRecords.h"
#include "batch/frmBatchInfo.h"
#include "batch/frmBatchScan.h"
#include "batch/frmIndex.h"
#include "core/Session.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/SiteTrees.h"
#include "platform/base/FileLock.h"
#include "platform/base/FileModes.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Schema.h"
#include "platform/db/SqlDialect.h"
#include "platform/scanner/ScanSetup.h"
#include "platform/ui/Prompt.h"
#include "tests/batch/BatchFixture.h"
#include "tests/support/BatchFolders.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirl;

namespace {

const QString kJob = QStringLiteral("Post");

// A station of the site: the program after its log-in on the site's
// embedded database.
struct Station {
    core::Session s;
    Station(const QString& site, const QString& user, const QString& address) {
        auto conn = std::make_shared<db::Connection>();
        conn->openEmbedded(site + QStringLiteral("/db/Mirl.db"), false);
        s.link.SharedConn = conn;
        s.link.DBKind = QStringLiteral("ACCESS");
        s.link.AccessDBPath = site + QStringLiteral("/db/Mirl.db");
        s.link.ImageStoragePath = site + QStringLiteral("/Images/");
        s.settings.LoginUserName = user;
        s.rights.StationID = address;
        ui::setProgramTitle(QStringLiteral("Mirl 2004"));
        // As whoever installed the suite named it on each workstation.
        test::nameBatchFolders({site + QStringLiteral("/Batches")});
        core::shareStoreModes(s); // as the log-in does
    }
    ~Station() { filemodes::setSharedTrees(QString(), {}); }

    // Batch Information, then the scanning station it opens: SANE's test
    // feeder scans, and the close queues the batch for indexing.
    void captureBatch(const QString& name, test::ScriptedPrompt& prompt) {
        std::unique_ptr<batch::frmBatchScan> scan;
        batch::frmBatchInfo info(s, [&] { scan = std::make_unique<batch::frmBatchScan>(s, [] {}); });
        info.show();
        ASSERT_TRUE(test::pick(info.cboJobs, kJob));
        ASSERT_TRUE(test::pickRow(info.cboFolders, 0));
        test::user::type(info.txtBatchName, name);
        ASSERT_TRUE(test::user::click(info.cmdOK));
        ASSERT_TRUE(scan) << prompt.texts().join('\n').toStdString();
        scan->show();
        test::useSaneBackends("test\n");
        scanner::ScanSetup{QStringLiteral("test:0"),
                           {{QStringLiteral("mode"), QStringLiteral("Gray")},
                            {QStringLiteral("depth"), 1},
                            {QStringLiteral("source"), QStringLiteral("Automatic Document Feeder")},
                            {QStringLiteral("resolution"), 50},
                            {QStringLiteral("br-x"), 20},
                            {QStringLiteral("br-y"), 30}}}
            .save();
        ASSERT_TRUE(test::user::click(scan->cmdScan));
        ASSERT_EQ(scan->station().tree().documents().size(), 1);
        prompt.answer(ui::vbYes, QStringLiteral("Close ") + name + QLatin1Char('?'));
        ASSERT_TRUE(test::user::click(scan->cmdClose));
        EXPECT_EQ(s.link.sharedConn()
                      .scalar(QStringLiteral("SELECT Status FROM tblBatch WHERE BatchName = ?"), {name})
                      .toInt(),
                  batch::status::IndexReady);
    }
};

QString siteOf() {
    return qEnvironmentVariable("MIRL_SITE");
}

// The second account's part. "scan": a batch of its own in the batch area
// the first made; "index": every batch waiting, committed into the folder.
TEST(SharedSiteChild, DISABLED_Run) {
    Station st(siteOf(), QStringLiteral("bea"), QStringLiteral("10.0.0.8"));
    test::ScriptedPrompt prompt;
    if (qEnvironmentVariable("MIRL_SITE_STEP") == QLatin1String("scan")) {
        st.captureBatch(QStringLiteral("Second"), prompt);
        return;
    }
    batch::frmIndex w(st.s);
    w.show();
    for (const QString& name : {QStringLiteral("First"), QStringLiteral("Second")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(test::pick(w.cboBatches, name));
        ASSERT_TRUE(w.currentDoc());
        test::user::type(w.Text1(3), name + QStringLiteral(" letter"));
        ASSERT_TRUE(test::user::pressEnter(w.Text1(3)));
        EXPECT_EQ(w.claimedBatch(), 0) << "its one document committed, the batch ended";
    }
    EXPECT_TRUE(prompt.boxes().isEmpty()) << prompt.texts().join('\n').toStdString();
}

std::string octal(mode_t m) {
    return QString::number(m, 8).toStdString();
}

// Every folder and file below `top` that does not have the mode and group
// it should, one line each.
QStringList offModes(const QString& top, mode_t folder, mode_t file, gid_t group) {
    QStringList off;
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        const mode_t want = S_ISDIR(st.st_mode) ? folder : file;
        if ((st.st_mode & 07777) != want || st.st_gid != group)
            off << QStringLiteral("%1: %2 group %3")
                       .arg(path, QString::number(st.st_mode & 07777, 8))
                       .arg(st.st_gid);
    }
    return off;
}

TEST(SharedSite, ASecondAccountCapturesIntoTheBatchAreaTheFirstMade) {
    test::OtherAccount other;
    if (!other.available()) {
        if (test::runningUnderCi()) FAIL() << other.why().toStdString();
        GTEST_SKIP() << other.why().toStdString();
    }
    const gid_t group = other.siteGroup();
    struct Case {
        const char* name;
        mode_t umask;  // both accounts'
        mode_t root;   // the store, the batch folder and db/ as the site set them up
        mode_t folder; // what either makes below them
        mode_t file;
    };
    const Case cases[] = {
        {"the README's setgid roots, umask 022", 022, 02775, 02775, 0664},
        {"the README's setgid roots, umask 077", 077, 02775, 02775, 0664},
        {"roots closed to others, umask 077", 077, 02770, 02770, 0660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString site = test::freshDir(QStringLiteral("site"));
        other.openPathTo(site);
        for (const char* sub : {"/db", "/Images", "/Batches"}) {
            const QByteArray p = QFile::encodeName(site + QLatin1String(sub));
            ASSERT_EQ(::mkdir(p.constData(), 0700), 0);
            ASSERT_EQ(::chown(p.constData(), uid_t(-1), group), 0);
            ASSERT_EQ(::chmod(p.constData(), QLatin1String(sub) == QLatin1String("/db") ? 02770 : c.root), 0);
        }
        test::UmaskScope mask(c.umask);
        {
            db::Connection conn;
            db::schema::BuildOptions o;
            o.setUpLogin = false;
            db::schema::createEmbedded(conn, site + QStringLiteral("/db/Mirl.db"), o);
            conn.exec(QStringLiteral("ALTER TABLE tblDocuments ADD COLUMN ") +
                      conn.dialect().fieldColumn(QStringLiteral("TITLE"), db::type::VarWChar, 50));
            conn.exec(QStringLiteral("INSERT INTO tblDocDefinitions (FieldName, FieldType, FieldSize) "
                                     "VALUES ('TITLE', 'Text', 50)"));
            conn.exec(QStringLiteral("INSERT INTO tblJobs (JobName, JobDesc, JobFolder, Threshold, DocSep) "
                                     "VALUES (?, 'post', ?, 0, 1)"),
                      {kJob, site + QStringLiteral("/Batches")});
            conn.exec(QStringLiteral("INSERT INTO tblMain DEFAULT VALUES"));
        }
        {
            Station first(site, QStringLiteral("ann"), QStringLiteral("10.0.0.7"));
            test::ScriptedPrompt prompt;
            ASSERT_NO_FATAL_FAILURE(first.captureBatch(QStringLiteral("First"), prompt));
        }

        QProcessEnvironment env;
        env.insert(QStringLiteral("MIRL_SITE"), site);
        env.insert(QStringLiteral("MIRL_SITE_STEP"), QStringLiteral("scan"));
        const test::ChildRun scanned =
            other.run(QStringLiteral("SharedSiteChild.DISABLED_Run"), env, c.umask);
        ASSERT_EQ(scanned.exitCode, 0) << scanned.output.toStdString();
        // Both batch folders, their files and the folder above them.
        EXPECT_EQ(offModes(site + QStringLiteral("/Batches"), c.folder, c.file, group), QStringList{});
        EXPECT_EQ(QDir(site + QStringLiteral("/Batches/Images"))
                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                      .size(),
                  2);

        env.insert(QStringLiteral("MIRL_SITE_STEP"), QStringLiteral("index"));
        const test::ChildRun indexed =
            other.run(QStringLiteral("SharedSiteChild.DISABLED_Run"), env, c.umask);
        ASSERT_EQ(indexed.exitCode, 0) << indexed.output.toStdString();
        db::Connection conn;
        conn.openEmbedded(site + QStringLiteral("/db/Mirl.db"), false);
        EXPECT_EQ(conn.scalar(QStringLiteral("SELECT count(*) FROM tblDocuments d JOIN tblDocPath p ON "
                                             "p.DocID = d.DocID WHERE d.\"TITLE\" LIKE '% letter'"))
                      .toInt(),
                  2);
        EXPECT_EQ(conn.scalar(QStringLiteral("SELECT count(*) FROM tblBatch")).toInt(), 0);
        conn.close();
        EXPECT_EQ(offModes(site + QStringLiteral("/Images"), c.folder, c.file, group), QStringList{});
        EXPECT_EQ(offModes(site + QStringLiteral("/Batches"), c.folder, c.file, group), QStringList{});
        // The databases: the folder's group, for owner and group alone.
        for (const QString& f : QDir(site + QStringLiteral("/db")).entryList(QDir::Files)) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(site + QStringLiteral("/db/") + f).constData(), &st), 0);
            EXPECT_EQ(octal(st.st_mode & 07777), octal(0660)) << f.toStdString();
            EXPECT_EQ(st.st_gid, group) << f.toStdString();
        }
    }
}

} // namespace
