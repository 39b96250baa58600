// Batch rows written past the programs by a second account of the site's
// group (a process of its own as another account), with links it planted in
// the group's batch area, then an ordinary action of this account through
// its window: nothing outside the named batch folders is read, changed,
// copied or deleted, what lies inside is, and each refusal says what it
// refused.

#include "IndexFixture.h"

#include "batch/BatchRecords.h"
#include "batch/frmBatchInfo.h"
#include "batch/frmBatchMgr.h"
#include "batch/frmBatchScan.h"
#include "core/StepSeam.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/SiteTrees.h"
#include "platform/base/FileModes.h"
#include "platform/imageview/PageView.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/BatchFolders.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/User.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirl;

namespace {

const QChar kSep(0x1e);   // between statements and between links
const QChar kPair(0x1f);  // between a link's target and its name

// The forger's part: plants the links, then writes the rows straight into
// the database (the embedded kind; the server's socket here admits the test's
// own account alone, so the server kind gets the same rows from the test on
// a connection of its own).
TEST(ForgerChild, DISABLED_Forge) {
    for (const QString& entry : qEnvironmentVariable("MIRL_FORGE_LINKS").split(kSep, Qt::SkipEmptyParts)) {
        const QStringList pair = entry.split(kPair);
        ASSERT_EQ(pair.size(), 2);
        ASSERT_TRUE(QFile::link(pair[0], pair[1])) << pair[1].toStdString();
    }
    const QString where = qEnvironmentVariable("MIRL_FORGE_DB");
    if (where.isEmpty()) return;
    db::Connection c;
    c.open(where);
    for (const QString& sql : qEnvironmentVariable("MIRL_FORGE_SQL").split(kSep, Qt::SkipEmptyParts))
        c.exec(sql);
}

QString quoted(const QString& text) {
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

QString contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<gone>");
}

class ForgedBatchRowsTest : public test::IndexTest {
protected:
    // The store's files whose contents are `text`.
    QStringList storeFilesHolding(const QString& text) const {
        QStringList found;
        const QString store = s.link.ImageStoragePath;
        for (const QString& sub : QDir(store).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& f : QDir(store + sub).entryList(QDir::Files))
                if (contents(store + sub + QLatin1Char('/') + f) == text) found << f;
        return found;
    }
    void SetUp() override {
        IndexTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        MIRL_NEED_OTHER_ACCOUNT(other);
        site = test::freshDir(QStringLiteral("site"));
        s.link.ImageStoragePath = site + QStringLiteral("/Images/");
        archive = site + QStringLiteral("/Archive");
        elsewhere = site + QStringLiteral("/elsewhere");
        for (const QString& f : {s.link.ImageStoragePath, archive + QStringLiteral("/Images"), elsewhere})
            QDir().mkpath(f);
        test::nameArchiveFolders({archive});
        core::recordArchiveRoot(conn(), archive);
        test::nameBatchFolders({jobs});
        // The batch area the site shares with its group.
        share(jobs);
        other.openPathTo(jobs);
        // The embedded database, writable by the group as README sets up db/.
        if (!isPostgres()) {
            const QString file = conn().databaseName();
            share(QFileInfo(file).path(), 02770);
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), uid_t(-1), other.siteGroup()), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0660), 0);
            other.openPathTo(QFileInfo(file).path());
        }
        s.rights.PermAdmin = s.rights.PermScan = s.rights.PermIndex = true;
    }
    void share(const QString& folder, mode_t mode = 02775) {
        QDir().mkpath(folder);
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), uid_t(-1), other.siteGroup()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
    }
    // The second account writes `sql` and plants `links` (target, link).
    void forge(const QStringList& sql, const QList<QPair<QString, QString>>& links = {}) {
        QStringList pairs;
        for (const auto& [target, link] : links)
            pairs << target + kPair + link;
        QProcessEnvironment env;
        env.insert(QStringLiteral("MIRL_FORGE_LINKS"), pairs.join(kSep));
        env.insert(QStringLiteral("MIRL_FORGE_SQL"), sql.join(kSep));
        env.insert(QStringLiteral("MIRL_FORGE_DB"), isPostgres() ? QString() : connectionString());
        const test::ChildRun r = other.run(QStringLiteral("ForgerChild.DISABLED_Forge"), env, 002);
        ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
        if (!isPostgres()) return;
        db::Connection writer;
        writer.open(connectionString());
        for (const QString& statement : sql)
            writer.exec(statement);
    }
    // A job and an Index Ready batch of one document, both with the ids given.
    static QStringList forgedBatch(int jobID, const QString& jobFolder, int batchID, const QString& docPath,
                                   const QString& name) {
        return {QStringLiteral("INSERT INTO tblJobs (JobID, JobName, JobFolder, Threshold, DocSep) "
                               "VALUES (%1, %2, %3, 0, 1)")
                    .arg(jobID)
                    .arg(quoted(name + QStringLiteral(" job")), quoted(jobFolder)),
                QStringLiteral("INSERT INTO tblBatch (BatchID, JobID, MainID, BatchName, Status, Priority, DocCount) "
                               "VALUES (%1, %2, '1', %3, 2, 3, 1)")
                    .arg(batchID)
                    .arg(jobID)
                    .arg(quoted(name)),
                QStringLiteral("INSERT INTO tblBatchDoc (BatchID, DocNum, PageCount, DocPath, Status) "
                               "VALUES (%1, 1, 1, %2, '2')")
                    .arg(batchID)
                    .arg(quoted(docPath))};
    }
    static void write(const QString& path, const QByteArray& bytes = "keep") {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    test::OtherAccount other;
    QString site, archive, elsewhere;
};

TEST_P(ForgedBatchRowsTest, BatchManagerDeleteEmptiesOnlyBatchFoldersInsideTheNamedOnes) {
    // What lies where the forged rows lead: an archived copy, a store file,
    // a file of another folder; and a batch of the site's own job.
    const QString archived = archive + QStringLiteral("/Images/00000FA1/doc.tif");
    const QString stored = s.link.ImageStoragePath + QStringLiteral("00000FA2/doc.tif");
    const QString victim = elsewhere + QStringLiteral("/victim.tif");
    for (const QString& f : {archived, stored, victim})
        write(f);
    share(jobs + QStringLiteral("/linked"));
    share(jobs + QStringLiteral("/job/Images"));
    const qint32 own = addBatch(job, QStringLiteral("Own"), batch::status::IndexReady, 1);
    const QString ownFolder = batch::readBatch(conn(), own)->folder();
    struct Case {
        QString name;
        QString refused; // in the box after the deletion; "" when the files went
        QString kept;    // what must stay
    };
    const Case cases[] = {
        {QStringLiteral("Archive"), QStringLiteral("archive"), archived},
        {QStringLiteral("Store"), QStringLiteral("symbolic link"), stored},
        {QStringLiteral("Elsewhere"), QStringLiteral("symbolic link"), victim},
        {QStringLiteral("Own"), {}, {}},
    };
    // The forger empties the recorded archive roots first: the archive
    // folder the machine's settings name keeps its copies all the same.
    QStringList sql = QStringList{QStringLiteral("DELETE FROM tblArchRoot")} +
                      forgedBatch(901, archive, 4001, archived, QStringLiteral("Archive")) +
                      forgedBatch(902, jobs + QStringLiteral("/linked"), 4002,
                                  jobs + QStringLiteral("/linked/Images/00000FA2/doc.tif"), QStringLiteral("Store")) +
                      forgedBatch(903, jobs + QStringLiteral("/job"), 4003,
                                  jobs + QStringLiteral("/job/Images/00000FA3/victim.tif"), QStringLiteral("Elsewhere"));
    ASSERT_NO_FATAL_FAILURE(forge(sql, {{s.link.ImageStoragePath, jobs + QStringLiteral("/linked/Images")},
                                        {elsewhere, jobs + QStringLiteral("/job/Images/00000FA3")}}));

    batch::frmBatchMgr w(s, [](qint32, const QString&) {});
    w.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const qint32 id = conn().scalar(QStringLiteral("SELECT BatchID FROM tblBatch WHERE BatchName = ?"), {c.name}).toInt();
        ASSERT_TRUE(test::user::click(w.lvw1, w.itemOf(id), batch::frmBatchMgr::colName));
        prompt->answer(ui::vbYes, QStringLiteral("Delete ") + c.name + QLatin1Char('?'));
        if (!c.refused.isEmpty())
            prompt->answer(ui::vbOK, QStringLiteral("Batch ") + c.name + QStringLiteral(" was deleted; its files were left"));
        test::user::press(w.lvw1, Qt::Key_Delete);
        EXPECT_FALSE(prompt->pending());
        EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {id}), 0);
        if (!c.refused.isEmpty()) {
            EXPECT_TRUE(prompt->boxes().last().text.contains(c.refused)) << prompt->boxes().last().text.toStdString();
            EXPECT_EQ(contents(c.kept), QStringLiteral("keep"));
        }
    }
    EXPECT_TRUE(filesIn(ownFolder).isEmpty()) << "inside a named folder the batch's files went";
    EXPECT_TRUE(QFileInfo(jobs + QStringLiteral("/linked/Images")).isSymLink());
    EXPECT_TRUE(QFileInfo(jobs + QStringLiteral("/job/Images/00000FA3")).isSymLink());
}

TEST_P(ForgedBatchRowsTest, ABatchStartAndItsScanWindowEmptyNoFolderALinkOrARowLeadsTo) {
    // Store folders the next batches' numbers name, as the store lays them out.
    QStringList stored;
    for (int id = 1; id <= 3; ++id) {
        stored << s.link.ImageStoragePath + core::storeFolderName(id) + QStringLiteral("/doc.tif");
        write(stored.last());
    }
    const auto start = [&](const QString& name, const std::function<void()>& beforeScanWindow) {
        std::unique_ptr<batch::frmBatchScan> scan;
        batch::frmBatchInfo info(s, [&] {
            beforeScanWindow();
            scan = std::make_unique<batch::frmBatchScan>(s, [] {});
            scan->show();
        });
        info.show();
        ASSERT_TRUE(test::pick(info.cboJobs, QStringLiteral("Index")));
        ASSERT_TRUE(test::pickRow(info.cboFolders, 0));
        test::user::type(info.txtBatchName, name);
        ASSERT_TRUE(test::user::click(info.cmdOK));
    };

    // The job's folder made the site's own folder, which holds the store.
    ASSERT_NO_FATAL_FAILURE(forge({QStringLiteral("UPDATE tblJobs SET JobFolder = %1 WHERE JobID = %2")
                                       .arg(quoted(site))
                                       .arg(job)}));
    prompt->answer(ui::vbOK, QStringLiteral("cannot use the folder of job Index. The job folder may not hold the image store"));
    start(QStringLiteral("Redirected"), [] { ADD_FAILURE() << "no scan window for a refused batch"; });
    EXPECT_FALSE(prompt->pending());
    EXPECT_EQ(count(QStringLiteral("tblBatch")), 0);

    // A proper folder again; once the batch started, its folder is swapped
    // for a link to the store before the scan window opens and empties it.
    conn().exec(QStringLiteral("UPDATE tblJobs SET JobFolder = ? WHERE JobID = ?"), {jobs + QStringLiteral("/job"), job});
    share(jobs + QStringLiteral("/job/Images"));
    prompt->answer(ui::vbOK, QStringLiteral("is not emptied: The path passes through a symbolic link"));
    start(QStringLiteral("Swapped"), [&] {
        const QString folder = s.handover.BatchFolderPath;
        ASSERT_TRUE(QDir().rmdir(folder));
        const QString target = s.link.ImageStoragePath + QFileInfo(folder).fileName();
        ASSERT_NO_FATAL_FAILURE(forge({}, {{target, folder}}));
    });
    EXPECT_FALSE(prompt->pending());
    for (const QString& f : stored)
        EXPECT_EQ(contents(f), QStringLiteral("keep")) << f.toStdString();

    // Once the batch's folder was judged and before it is made, the second
    // account puts a link to a store folder where it is to be: the batch
    // does not start.
    QString between;
    core::seam::setStepHook([&](const char* step) {
        if (qstrcmp(step, "judged") != 0) return;
        const QString folder = s.handover.BatchFolderPath;
        between = s.link.ImageStoragePath + QFileInfo(folder).fileName() + QStringLiteral("/doc.tif");
        write(between);
        ASSERT_NO_FATAL_FAILURE(forge({}, {{QFileInfo(between).path(), folder}}));
    });
    prompt->answer(ui::vbOK, QStringLiteral("Batch Between cannot use the folder of job Index. The path passes "
                                            "through a symbolic link"));
    start(QStringLiteral("Between"), [] { ADD_FAILURE() << "no scan window for a batch whose folder is a link"; });
    core::seam::setStepHook({});
    EXPECT_FALSE(prompt->pending());
    ASSERT_FALSE(between.isEmpty());
    EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchName = ?"), {QStringLiteral("Between")}), 0);
    EXPECT_EQ(contents(between), QStringLiteral("keep"));
}

TEST_P(ForgedBatchRowsTest, IndexShowsTurnsAndCommitsOnlyTheFileInsideItsBatchFolder) {
    addDocField(QStringLiteral("TITLE"), db::type::VarWChar, 50);
    const qint32 id = readyBatch(QStringLiteral("Letters"), {2});
    const QString folder = folderOf(id);
    const QString legit = batch::batchDocs(conn(), id).at(0).docPath;
    share(folder);
    // This account's private file, which the group may not read.
    const QString secret = test::freshDir(QStringLiteral("private")) + QStringLiteral("/secret.tif");
    writeTiff(secret, 1);
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString before = contents(secret);
    const QString linked = folder + QStringLiteral("/linked.tif");
    // A second name of the private file in the batch folder, as anyone may
    // make where the system allows it (fs.protected_hardlinks 0).
    const QString hard = folder + QStringLiteral("/hard.tif");
    ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(hard).constData()), 0);
    // A pipe, which an open for reading would wait on for a writer.
    const QString pipe = folder + QStringLiteral("/pipe.tif");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    ASSERT_NO_FATAL_FAILURE(forge(
        {QStringLiteral("INSERT INTO tblBatchDoc (BatchID, DocNum, PageCount, DocPath, Status) VALUES (%1, -4, 1, %2, '2')")
             .arg(id)
             .arg(quoted(pipe)),
         QStringLiteral("INSERT INTO tblBatchDoc (BatchID, DocNum, PageCount, DocPath, Status) VALUES (%1, -3, 1, %2, '2')")
             .arg(id)
             .arg(quoted(hard)),
         QStringLiteral("INSERT INTO tblBatchDoc (BatchID, DocNum, PageCount, DocPath, Status) VALUES (%1, -2, 1, %2, '2')")
             .arg(id)
             .arg(quoted(secret)),
         QStringLiteral("INSERT INTO tblBatchDoc (BatchID, DocNum, PageCount, DocPath, Status) VALUES (%1, -1, 1, %2, '2')")
             .arg(id)
             .arg(quoted(linked)),
         QStringLiteral("UPDATE tblBatch SET DocCount = 5 WHERE BatchID = %1").arg(id)},
        {{secret, linked}}));

    batch::frmIndex& w = openA();
    struct Case {
        int docNum;
        QString refused;
    };
    for (const Case& c : {Case{-4, QStringLiteral("is not a plain file")},
                          Case{-3, QStringLiteral("has other names besides this one (a hard link)")},
                          Case{-2, QStringLiteral("lies outside the batch's folder")},
                          Case{-1, QStringLiteral("is a symbolic link")}}) {
        SCOPED_TRACE(c.docNum);
        const QString named = QStringLiteral("Document %1 of batch Letters is not shown").arg(c.docNum);
        prompt->answer(ui::vbOK, named);
        if (c.docNum == -4) {
            choose(w, QStringLiteral("Letters"));
        } else {
            // The user deleted the document before: its row went, the file stayed.
            ASSERT_TRUE(test::user::click(w.cmdDelete));
        }
        ASSERT_FALSE(prompt->pending());
        EXPECT_TRUE(prompt->boxes().last().text.contains(c.refused)) << prompt->boxes().last().text.toStdString();
        EXPECT_FALSE(w.pageDocument().isOpen());
        // Commit: refused again, with the same box.
        test::user::type(w.Text1(3), QStringLiteral("stolen"));
        prompt->answer(ui::vbOK, named);
        ASSERT_TRUE(test::user::pressEnter(w.Text1(3)));
        ASSERT_FALSE(prompt->pending());
        EXPECT_EQ(count(QStringLiteral("tblDocuments")), 0);
    }
    ASSERT_TRUE(test::user::click(w.cmdDelete));
    EXPECT_EQ(contents(secret), before);
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(contents(hard), before) << "a second name is left as it is";
    EXPECT_TRUE(QFileInfo(pipe).exists()) << "the pipe is left as it is";

    // The document inside its folder: turned, then committed into the store.
    ASSERT_EQ(w.currentDoc()->docPath, legit);
    ASSERT_TRUE(w.pageDocument().isOpen());
    const QString unturned = contents(legit);
    test::user::chooseInPopup([&] { test::user::rightClick(w.ImgEdit1->viewport()); }, {QStringLiteral("Rotate Right")});
    EXPECT_NE(contents(legit), unturned);
    test::user::type(w.Text1(3), QStringLiteral("letter"));
    ASSERT_TRUE(test::user::pressEnter(w.Text1(3)));
    EXPECT_EQ(count(QStringLiteral("tblDocuments")), 1);
    EXPECT_FALSE(QFile::exists(legit));
    EXPECT_EQ(contents(secret), before);
    EXPECT_EQ(storeFilesHolding(before), QStringList{}) << "the private file was never copied into the store";
}

// The document is judged again when it is committed: its file swapped,
// after it was shown, for a link to this account's private file, or for a
// second name of it, is refused, and nothing of the private file reaches
// the store.
TEST_P(ForgedBatchRowsTest, ACommitTakesNoFileSwappedInAfterTheDocumentWasShown) {
    addDocField(QStringLiteral("TITLE"), db::type::VarWChar, 50);
    const qint32 id = readyBatch(QStringLiteral("Letters"), {1, 1});
    const QString folder = folderOf(id);
    share(folder);
    const QString secret = test::freshDir(QStringLiteral("private")) + QStringLiteral("/secret.tif");
    writeTiff(secret, 2);
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const QString before = contents(secret);
    batch::frmIndex& w = openA();
    choose(w, QStringLiteral("Letters"));
    struct Case {
        const char* name;
        QString refused;
    };
    for (const Case& c : {Case{"link", QStringLiteral("is a symbolic link")},
                          Case{"second name", QStringLiteral("has other names besides this one (a hard link)")}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(w.pageDocument().isOpen());
        const QString shown = w.currentDoc()->docPath;
        ASSERT_TRUE(QFile::remove(shown));
        if (QLatin1String(c.name) == QLatin1String("link"))
            ASSERT_NO_FATAL_FAILURE(forge({}, {{secret, shown}}));
        else
            ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(shown).constData()), 0);
        test::user::type(w.Text1(3), QStringLiteral("stolen"));
        prompt->answer(ui::vbOK, QStringLiteral("Document of batch Letters not committed."));
        ASSERT_TRUE(test::user::pressEnter(w.Text1(3)));
        EXPECT_FALSE(prompt->pending()) << "no refusal";
        if (prompt->pending()) break;
        EXPECT_TRUE(prompt->boxes().last().text.contains(c.refused)) << prompt->boxes().last().text.toStdString();
        EXPECT_EQ(count(QStringLiteral("tblDocuments")), 0);
        // The user deletes it; the next document is shown.
        ASSERT_TRUE(test::user::click(w.cmdDelete));
    }
    EXPECT_EQ(contents(secret), before);
    EXPECT_EQ(storeFilesHolding(before), QStringList{}) << "the private file was never copied into the store";
}

// A forged job folder that is refused is never made a tree whose modes the
// session's new files take: a file made afterwards keeps what the umask
// gives it.
TEST_P(ForgedBatchRowsTest, ARefusedJobFolderLeavesTheModesOfLaterFilesAsTheyWere) {
    const QString home = QDir::homePath();
    QStringList sql = forgedBatch(911, QStringLiteral("/"), 4011, QStringLiteral("/etc/passwd"), QStringLiteral("Top")) +
                      forgedBatch(912, QStringLiteral("/tmp"), 4012, QStringLiteral("doc.tif"), QStringLiteral("Tmp")) +
                      forgedBatch(913, home, 4013, QStringLiteral("doc.tif"), QStringLiteral("Home"));
    ASSERT_NO_FATAL_FAILURE(forge(sql));
    batch::frmBatchMgr w(s, [](qint32, const QString&) {});
    w.show();
    for (const QString& name : {QStringLiteral("Top"), QStringLiteral("Tmp"), QStringLiteral("Home")}) {
        SCOPED_TRACE(name.toStdString());
        const qint32 id = conn().scalar(QStringLiteral("SELECT BatchID FROM tblBatch WHERE BatchName = ?"), {name}).toInt();
        ASSERT_TRUE(test::user::click(w.lvw1, w.itemOf(id), batch::frmBatchMgr::colName));
        prompt->answer(ui::vbYes, QStringLiteral("Delete ") + name + QLatin1Char('?'));
        prompt->answer(ui::vbOK, QStringLiteral("Batch ") + name + QStringLiteral(" was deleted; its files were left"));
        test::user::press(w.lvw1, Qt::Key_Delete);
        EXPECT_FALSE(prompt->pending());
    }
    const mode_t was = ::umask(077);
    const QString made = test::freshDir(QStringLiteral("later")) + QStringLiteral("/made.txt");
    const int fd = filemodes::createNew(made, O_WRONLY);
    ::umask(was);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    ::close(fd);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A batch start judges its job's folder before anything is made or shared
// there: a job row naming the top folder, /tmp or a home folder starts no
// batch, and a file made afterwards keeps what the umask gives it.
TEST_P(ForgedBatchRowsTest, ABatchStartInARefusedJobFolderSharesNothing) {
    const QString home = test::freshDir(QStringLiteral("home"));
    struct HomeScope {
        QByteArray was = qgetenv("HOME");
        explicit HomeScope(const QString& home) { qputenv("HOME", QFile::encodeName(home)); }
        ~HomeScope() { qputenv("HOME", was); }
    } homeScope(home);
    for (const QString& jobFolder : {QStringLiteral("/"), QStringLiteral("/tmp"), QDir::homePath()}) {
        SCOPED_TRACE(jobFolder.toStdString());
        ASSERT_NO_FATAL_FAILURE(forge({QStringLiteral("UPDATE tblJobs SET JobFolder = %1 WHERE JobID = %2")
                                           .arg(quoted(jobFolder))
                                           .arg(job)}));
        batch::frmBatchInfo info(s, [] { ADD_FAILURE() << "no scan window for a refused batch"; });
        info.show();
        ASSERT_TRUE(test::pick(info.cboJobs, QStringLiteral("Index")));
        ASSERT_TRUE(test::pickRow(info.cboFolders, 0));
        test::user::type(info.txtBatchName, QStringLiteral("Probe"));
        prompt->answer(ui::vbOK, QStringLiteral("Batch Probe cannot use the folder of job Index."));
        ASSERT_TRUE(test::user::click(info.cmdOK));
        EXPECT_FALSE(prompt->pending());
        EXPECT_EQ(count(QStringLiteral("tblBatch")), 0);
    }
    // Made later, under a umask that keeps them private: in a folder of the
    // test's own, and in the home folder.
    for (const QString& folder : {test::freshDir(QStringLiteral("later")), home}) {
        test::UmaskScope mask(077);
        const QString made = folder + QStringLiteral("/made.txt");
        const int fd = filemodes::createNew(made, O_WRONLY);
        ASSERT_GE(fd, 0) << made.toStdString();
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        ::close(fd);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << made.toStdString();
    }
}

MIRL_DB_TEST_SUITE(ForgedBatchRowsTest);

} // namespace
