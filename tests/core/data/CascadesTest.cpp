/*
 * Tests the deletion cascades for folders, batches and versions against a database fixture, with
 * files on disk in the image store and job folders. FakeWorkspace stands in for the viewer: it
 * logs each grid or folder call the cascades make and throws on any page-side member.
 * ScriptedPrompt answers the confirmation and error boxes in turn. Each test builds rows and
 * files, runs the returned Outcome through windowhost::settle, then checks row counts, which files
 * remain and the logged calls. Some tests rename or drop a table so that one step fails, and
 * rename it back before counting.
 */
#include "core/records/Cascades.h"
#include "core/accounts/History.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/ui/Prompt.h"
#include "tests/core/data/DataFixture.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>

using namespace mirl;
using namespace mirl::core;

namespace {

// Records what the cascades ask of the workspace; the grid is a list of rows
// with a current position (1-based, 0 before the first row).
class FakeWorkspace : public WorkspaceView {
public:
    // Each request in the order it came, as text, so a test can compare the whole sequence, e.g.
    // {"folder rows:0", "refresh"}.
    QStringList calls;
    int rows = 0;
    int pos = 0;
    // The boxes shown when the workspace was refreshed.
    const test::ScriptedPrompt* prompt = nullptr;
    QStringList boxesAtRefresh;

    // Logs -1 for a recordset that is not open, so an open but empty result ("folder rows:0") is
    // told apart from none.
    void setFolderRows(db::Recordset rows) override {
        calls << QStringLiteral("folder rows:%1").arg(rows.isOpen() ? rows.recordCount() : -1);
    }
    // The snapshot lets a test check which boxes were already shown when the redraw came; it stays
    // empty when no prompt is set.
    void RefreshFolders() override {
        calls << "refresh";
        if (prompt) boxesAtRefresh = prompt->texts();
    }
    void RenameColumns() override { calls << "rename"; }
    void setShowVersions(bool on) override { calls << (on ? "versions:on" : "versions:off"); }
    int docRowCount() override { return rows; }
    int docPosition() override { return pos; }
    // Both counters drop by one, e.g. rows 5, pos 2 becomes rows 4, pos 1, and a following
    // moveDocNext brings pos back to 2.
    void dropCurrentDocRow() override {
        calls << QStringLiteral("drop:%1").arg(pos);
        --rows;
        --pos; // the next row now stands where the dropped one was
    }
    void moveDocNext() override { ++pos; }
    // Neither logged nor moving pos, so no expected call list ever contains it.
    void moveDocPrevious() override {}
    void showCurrentDocPage() override { calls << QStringLiteral("show:%1").arg(pos); }

    // The page side plays no part in deletions.
    [[noreturn]] static void unused() { throw std::logic_error("not used by the cascades"); }
    // Each page-side member throws std::logic_error, so a cascade that reaches one fails the test
    // instead of acting on a half-built fake.
    QList<qint32> docIds() override { unused(); }
    QString folderNumberText() override { unused(); }
    bool docAtEnd() override { unused(); }
    QStringList docColumnNames() override { unused(); }
    QVariant docValue(int) override { unused(); }
    void setDocValue(int, const QVariant&) override { unused(); }
    db::Recordset& docPathRows() override { unused(); }
    imaging::PageDocument& pageDocument() override { unused(); }
    imaging::ImageEdit& ImgEdit1() override { unused(); }
    imaging::ThumbnailView& ImgThumbnail1() override { unused(); }
    imaging::FileView& WebBrowser1() override { unused(); }
    imaging::ScanControl& ImgScan1() override { unused(); }
    CommonDialog& CommonDialog1() override { unused(); }
    void setCommandEnabled(const QString&, bool) override { unused(); }
    void setCaption(const QString&, const QString&) override { unused(); }
    bool thumbnailViewOn() override { unused(); }
    void setMainCommandEnabled(const QString&, bool) override { unused(); }
    void EnableDocButtons() override { unused(); }
    void DisableDocButtons() override { unused(); }
    void DisablePage() override { unused(); }
    void DisableViewer2() override { unused(); }
    void LoadData(qint32) override { unused(); }
    void showFolderReadOnly() override { unused(); }
    void showModalWindow(const QString&) override { unused(); }
};

// The tables rowsOf counts by MainID; tblDocPath and the batch tables are counted on their own
// there.
const QStringList kFolderTables{"tblMain", "tblDocuments", "tblArch",     "tblOwner",
                                "tblRet",  "tblVer",       "tblVerLatest"};

class CascadesTest : public test::DataTest {
protected:
    // The deletions as an administrator makes them; who may delete is
    // DeletionRightsTest's.
    void SetUp() override {
        DataTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // With PermAdmin set, rights never block a deletion, so each test sees only the cascade
        // itself.
        s.rights.PermAdmin = true;
    }

    // docs holds a, a2, b and c in creation order; files also lists stray.tif, which no row names.
    struct Folder {
        qint32 id = 0;
        QList<qint32> docs;
        QStringList files; // everything on disk that belongs to it
        // One doc1.tif per batch, under the job folder's Images/<batch id in hex>/.
        QStringList batchFiles;
    };

    // A folder with three documents (the first in two versions, one with two
    // file rows, one stored with a backslash path), an owner, expiry and
    // retention rows and two capture batches with their files.
    Folder makeFolder(const QString& jobFolder) {
        Folder f;
        f.id = addFolder();
        // The folder's store subdirectory name, e.g. id 26 gives "0000001A".
        const QString dir = hex(f.id);
        const qint32 a = addDoc(f.id, dir + "/fa1.tif");
        const qint32 a2 = addDoc(f.id, dir + "/fa2.tif");
        // A backslash separator, so the test shows that a stored Windows-style path still reaches
        // its file.
        const qint32 b = addDoc(f.id, dir + "\\fb.tif");
        const qint32 c = addDoc(f.id, dir + "/fc.pdf");
        // A second file row for c, whose file is made here, so one document owns two files.
        conn().exec("insert into tblDocPath (DocID, ImagePath, MainID) values (?, ?, ?)",
                    {c, dir + "/fc2.txt", f.id});
        touch(storeFile(dir + "/fc2.txt"));
        // A file row with a null path: the cascade must pass over it and still delete the row.
        conn().exec("insert into tblDocPath (DocID, ImagePath, MainID) values (?, ?, ?)",
                    {b, QString(), f.id});
        // a and a2 share chain a; b and c each head a chain of their own.
        addVersion(f.id, a, 1, a, false);
        addVersion(f.id, a2, 2, a, true);
        addVersion(f.id, b, 1, b, true);
        addVersion(f.id, c, 1, c, true);
        conn().exec("insert into tblOwner (MainID, GrpID) values (?, 1)", {f.id});
        conn().exec("insert into tblArch (MainID, DocID, Arch) values (?, ?, 0)", {f.id, b});
        conn().exec("insert into tblRet (MainID, FolTypeID) values (?, 1)", {f.id});
        // On disk under the folder but named by no row; FolderGoesWithEveryRowAndFile expects it
        // and the directory to remain.
        touch(storeFile(dir + "/stray.tif"));
        f.docs = {a, a2, b, c};
        for (const char* n : {"fa1.tif", "fa2.tif", "fb.tif", "fc.pdf", "fc2.txt", "stray.tif"})
            f.files << storeFile(dir + "/" + QString::fromLatin1(n));
        // Two batches whose MainID is written as text, matching how rowsOf queries tblBatch.
        for (int i = 0; i < 2; ++i) {
            const qint32 batch = qint32(conn().insertReturningId(
                "insert into tblBatch (JobID, MainID, BatchName) values (?, ?, ?)",
                {jobID(jobFolder), QString::number(f.id), QStringLiteral("B%1-%2").arg(f.id).arg(i)}, "BatchID"));
            const QString file = jobFolder + "/Images/" + hex(batch) + "/doc1.tif";
            touch(file);
            conn().exec("insert into tblBatchDoc (BatchID, DocNum, DocPath) values (?, 1, ?)", {batch, file});
            f.batchFiles << file;
        }
        return f;
    }
    // Reuses the job row for a folder when there is one, so all batches of a test share a single
    // job.
    qint32 jobID(const QString& folder) {
        const QVariant id = conn().scalar("select JobID from tblJobs where JobFolder=?", {folder});
        if (!id.isNull()) return id.toInt();
        return qint32(conn().insertReturningId("insert into tblJobs (JobName, JobFolder) values (?, ?)",
                                               {QStringLiteral("Job"), folder}, "JobID"));
    }
    static QString hex(qint32 n) { return QStringLiteral("%1").arg(n, 8, 16, QLatin1Char('0')).toUpper(); }
    // tblBatchDoc has no MainID and is counted whole, so the sum is exact only while every batch
    // document belongs to this folder.
    int rowsOf(const Folder& f) {
        int n = 0;
        for (const QString& t : kFolderTables)
            n += count(t, "MainID=?", {f.id});
        n += count("tblDocPath", "MainID=?", {f.id});
        n += count("tblBatch", "MainID=?", {QString::number(f.id)});
        n += count("tblBatchDoc");
        return n;
    }
    static int existing(const QStringList& files) {
        int n = 0;
        for (const QString& p : files)
            n += QFileInfo::exists(p) ? 1 : 0;
        return n;
    }
    // The DocIDs tblVerLatest lists for the chain, comma-joined, e.g. "12"; an empty string when
    // the chain has no latest row.
    QString latestOf(qint32 chain) {
        const db::Recordset rs = conn().query("select DocID from tblVerLatest where VerDocID=?", {chain});
        QStringList docs;
        for (int r = 0; r < rs.recordCount(); ++r)
            docs << rs.valueAt(r, 0).toString();
        return docs.join(',');
    }
};

TEST_P(CascadesTest, FolderGoesWithEveryRowAndFile) {
    const QString jobs = test::freshDir("jobs");
    const Folder f = makeFolder(jobs);
    // Checked as 2 to prove that the setup made the batch documents which must later be gone.
    const int batchRows = count("tblBatchDoc");
    s.handover.CurrentMainID = f.id;
    s.rights.LogEnabled = s.rights.LogDel = true;

    // A folder deleted later must not lose anything now.
    const qint32 keep = addFolder();
    const qint32 kept = addDoc(keep, hex(keep) + "/k.tif");
    addVersion(keep, kept, 1, kept, true);

    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbYes, "Delete the current folder? Are you sure?");
    FakeWorkspace view;
    windowhost::settle(DelFldr(s, &view));

    EXPECT_EQ(prompt.boxes().at(0).title, QStringLiteral("Delete Confirmation"));
    EXPECT_EQ(batchRows, 2);
    EXPECT_EQ(rowsOf(f), 0);
    EXPECT_EQ(count("tblDocPath", "DocID in (?, ?, ?, ?)", {f.docs[0], f.docs[1], f.docs[2], f.docs[3]}), 0);
    // A file no row names stays, and with it the folder's directory.
    EXPECT_EQ(existing(f.files + f.batchFiles), 1);
    EXPECT_TRUE(QFileInfo::exists(storeFile(hex(f.id) + "/stray.tif")));
    // One history row, because both LogEnabled and LogDel are set; DocID 0 marks it as a folder
    // entry.
    EXPECT_EQ(count("tblHistory", "Funct=? and MainID=? and DocID=0",
                    {QString::fromLatin1(hist::DeleteFolder.text), f.id}),
              1);
    // The grid is given an empty folder list, then redrawn.
    EXPECT_EQ(view.calls, (QStringList{"folder rows:0", "refresh"}));

    EXPECT_EQ(count("tblMain", "MainID=?", {keep}), 1);
    EXPECT_EQ(count("tblVerLatest", "MainID=?", {keep}), 1);
    EXPECT_TRUE(QFileInfo::exists(storeFile(hex(keep) + "/k.tif")));
}

TEST_P(CascadesTest, NoKeepsTheFolder) {
    const Folder f = makeFolder(test::freshDir("jobs"));
    const int rows = rowsOf(f);
    s.handover.CurrentMainID = f.id;
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbNo);
    windowhost::settle(DelFldr(s, nullptr));
    // With "No" answered, every row and every file stays.
    EXPECT_EQ(rowsOf(f), rows);
    EXPECT_EQ(existing(f.files + f.batchFiles), f.files.size() + f.batchFiles.size());
}

TEST_P(CascadesTest, FailureInsideTheTransactionDeletesNothing) {
    const Folder f = makeFolder(test::freshDir("jobs"));
    const int rows = rowsOf(f);
    const int paths = count("tblDocPath");
    s.handover.CurrentMainID = f.id;
    s.rights.LogEnabled = s.rights.LogDel = true;
    // The retention rows are deleted after the documents, paths, owner and expiry rows.
    conn().exec("alter table tblRet rename to tblRetGone");

    test::ScriptedPrompt prompt;
    // Yes to the confirmation, then OK to the error box whose text starts with "DelFldr: ".
    prompt.answer(ui::vbYes).answer(ui::vbOK, "DelFldr: ");
    windowhost::settle(DelFldr(s, nullptr));

    // Renamed back before counting, since rowsOf reads tblRet.
    conn().exec("alter table tblRetGone rename to tblRet");
    EXPECT_EQ(rowsOf(f), rows);
    EXPECT_EQ(count("tblDocPath"), paths);
    EXPECT_EQ(existing(f.files + f.batchFiles), f.files.size() + f.batchFiles.size());
    // No history row is written for a deletion that was rolled back.
    EXPECT_EQ(count("tblHistory"), 0);
    EXPECT_FALSE(s.link.sharedConn().inTransaction());
}

TEST_P(CascadesTest, AFailedHistoryRowIsToldBeforeTheWorkspaceIsRedrawn) {
    const Folder f = makeFolder(test::freshDir("jobs"));
    s.handover.CurrentMainID = f.id;
    s.rights.LogEnabled = s.rights.LogDel = true;
    // With tblHistory gone, only the history write fails, after the rows are deleted; the outcome
    // is still Done.
    conn().exec("drop table tblHistory");

    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbYes).answer(ui::vbOK, "UpdateHist: ");
    FakeWorkspace view;
    view.prompt = &prompt;
    EXPECT_EQ(windowhost::settle(DelFldr(s, &view)), Outcome::Kind::Done);
    EXPECT_EQ(rowsOf(f), 0);
    // The confirmation and the UpdateHist box were both shown before RefreshFolders, so the
    // failure is reported ahead of the redraw.
    ASSERT_EQ(view.boxesAtRefresh.size(), 2);
    EXPECT_TRUE(view.boxesAtRefresh[1].startsWith("UpdateHist: "));
}

TEST_P(CascadesTest, AFailedChainLookupIsToldBeforeTheDeletionsOwnFailure) {
    const qint32 f = addFolder();
    const qint32 d = addDoc(f, hex(f) + "/x.tif");
    // With tblVer renamed, the chain lookup fails before anything is deleted.
    conn().exec("alter table tblVer rename to tblVerGone");

    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, "GetVerDocID: ");
    FakeWorkspace view;
    Outcome o = DelAllVersions(s, d, &view);
    // The call only returns an Outcome; its boxes appear when it is settled.
    EXPECT_TRUE(prompt.boxes().isEmpty()) << "nothing is shown by core";
    // The deletion reads the chain again and fails after the box.
    EXPECT_THROW(windowhost::settle(std::move(o)), MirlError);
    conn().exec("alter table tblVerGone rename to tblVer");
    EXPECT_EQ(prompt.boxes().size(), 1);
    EXPECT_EQ(count("tblDocuments", "DocID=?", {d}), 1);
    // The document row stays and the workspace is never touched.
    EXPECT_TRUE(view.calls.isEmpty());
}

TEST_P(CascadesTest, PathsFromRowsNeverReachOutsideTheirFolders) {
    // A private folder of this account, outside the site's trees.
    const QString outside = test::freshDir("outside");
    // A file that the rows below try to reach from outside the store.
    const QString victim = outside + "/victim.txt";
    touch(victim);
    // Mode 0700 makes the folder private to this account.
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0700), 0);
    const QString jobs = test::freshDir("jobs");
    // A link inside the store that leads out of it.
    ASSERT_TRUE(QFile::link(outside, storeFile("link")));

    // A relative path that climbs out of the store, e.g. starting with "..".
    const QString up = QDir(s.link.ImageStoragePath).relativeFilePath(victim);
    ASSERT_TRUE(up.startsWith(".."));
    const qint32 f = addFolder();
    // Four ways out: relative climb, the same with backslashes, absolute, and through the link.
    for (const QString& p : {up, QString(up).replace('/', '\\'), victim, QString("link/victim.txt")}) {
        const qint32 d = addDoc(f);
        conn().exec("insert into tblDocPath (DocID, ImagePath, MainID) values (?, ?, ?)", {d, p, f});
    }
    const qint32 batch = qint32(conn().insertReturningId("insert into tblBatch (JobID, MainID) values (?, ?)",
                                                         {jobID(jobs), QString::number(f)}, "BatchID"));
    conn().exec("insert into tblBatchDoc (BatchID, DocPath) values (?, ?)", {batch, victim});
    // A batch path that climbs out of the job folder with "..".
    conn().exec("insert into tblBatchDoc (BatchID, DocPath) values (?, ?)",
                {batch, jobs + "/Images/" + hex(batch) + "/../../../outside/victim.txt"});

    s.handover.CurrentMainID = f;
    test::ScriptedPrompt prompt;
    // The link path gets a box of its own; the three other rows are reported together in the last
    // box, checked below.
    prompt.answer(ui::vbYes).answer(ui::vbOK, QDir::cleanPath(storeFile("link/victim.txt")) +
                                                  " stays: The path passes through a symbolic link, which is not "
                                                  "followed: " + QDir::cleanPath(storeFile("link")));
    windowhost::settle(DelFldr(s, nullptr));
    // Every scripted answer was used, so no expected box was missing.
    EXPECT_FALSE(prompt.pending());
    EXPECT_TRUE(QFileInfo::exists(victim));
    EXPECT_EQ(count("tblDocPath"), 0);
    EXPECT_EQ(count("tblBatchDoc"), 0);
    // The link itself is not removed.
    EXPECT_TRUE(QFileInfo(storeFile("link")).isSymLink());
    // Nothing was made outside the site's trees, no lock file either, and
    // each row that named a file there is named in the box.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"victim.txt"});
    const QString store = QDir::cleanPath(s.link.ImageStoragePath);
    for (const QString& p : {up, QString(up).replace('/', '\\'), victim})
        EXPECT_TRUE(prompt.boxes().last().text.contains(p + " stays: it lies outside " + store +
                                                        ", so it is not deleted."))
            << p.toStdString() << "\n"
            << prompt.boxes().last().text.toStdString();
}

// A folder whose store folder is a link (to a private folder of this
// account holding files of the folder's names) is refused before any row
// goes, naming the folder, and no lock file is made where the link leads;
// so also where the store's own root is named through a link (a site's
// mount point): the folder is walked as named, from that root.
TEST_P(CascadesTest, AStoreFolderThatIsALinkRefusesTheDeletion) {
    const QString store = s.link.ImageStoragePath;
    const QString named = test::freshDir("named") + "/store";
    ASSERT_TRUE(QFile::link(QDir::cleanPath(store), named));
    // Once with the store as given, once named through a link to it, so the refusal holds from
    // either root.
    for (const QString& root : {store, named + "/"}) {
        SCOPED_TRACE(root.toStdString());
        s.link.ImageStoragePath = root;
        const QString priv = test::freshDir("private");
        const qint32 f = addFolder();
        const qint32 d = addDoc(f, hex(f) + "/page.tif");
        // The folder's store directory is replaced by a link to a private folder holding page.tif.
        ASSERT_TRUE(QFile::rename(storeFile(hex(f) + "/page.tif"), priv + "/page.tif"));
        ASSERT_TRUE(QDir(storeFile(hex(f))).removeRecursively());
        ASSERT_EQ(::chmod(QFile::encodeName(priv).constData(), 0700), 0);
        ASSERT_TRUE(QFile::link(priv, storeFile(hex(f))));
        s.handover.CurrentMainID = f;
        test::ScriptedPrompt prompt;
        prompt.answer(ui::vbYes).answer(ui::vbOK,
                                        "No files can be removed from " + QDir::cleanPath(storeFile(hex(f))) +
                                            ": The path passes through a symbolic link, which is not "
                                            "followed: " +
                                            QDir::cleanPath(storeFile(hex(f))));
        windowhost::settle(DelFldr(s, nullptr));
        EXPECT_FALSE(prompt.pending());
        // The refusal comes before any row is deleted.
        EXPECT_EQ(count("tblDocPath", "DocID=?", {d}), 1);
        EXPECT_EQ(count("tblMain", "MainID=?", {f}), 1);
        EXPECT_EQ(QDir(priv).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"page.tif"});
    }
    // Restores the store path the loop changed.
    s.link.ImageStoragePath = store;
}

TEST_P(CascadesTest, EveryBatchOfTheFolderGoes) {
    const Folder f = makeFolder(test::freshDir("jobs"));
    // One more, whose job folder (forged) is the store's: its rows go, its
    // files stay, and one box says so.
    conn().exec("insert into tblBatch (JobID, MainID, BatchName) values (?, ?, 'Forged')",
                {jobID(QDir::cleanPath(s.link.ImageStoragePath)), QString::number(f.id)});
    s.handover.CurrentMainID = f.id;
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, "Batch Forged keeps its files: The job folder may not hold the image store");
    windowhost::settle(DelBatches(s));
    EXPECT_FALSE(prompt.pending());
    EXPECT_EQ(count("tblBatch"), 0);
    EXPECT_EQ(count("tblBatchDoc"), 0);
    EXPECT_EQ(existing(f.batchFiles), 0);
    // Batch deletion leaves the folder's document files alone.
    EXPECT_EQ(existing(f.files), f.files.size());
}

TEST_P(CascadesTest, DeletingAVersionMovesTheLatestPointer) {
    const qint32 f = addFolder();
    const qint32 v1 = addDoc(f, "v1.tif"), v2 = addDoc(f, "v2.tif"), v3 = addDoc(f);
    addVersion(f, v1, 1, v1, false);
    addVersion(f, v2, 2, v1, false);
    addVersion(f, v3, 3, v1, true);

    // The newest has no file row: its rows still go and version 2 becomes the latest.
    s.handover.NewVerDocID = v1;
    EXPECT_TRUE(windowhost::settle(DelVer(s, v3)));
    EXPECT_EQ(latestOf(v1), QString::number(v2));
    EXPECT_EQ(count("tblVer", "DocID=?", {v3}), 0);

    // A caller that left NewVerDocID unset still re-points the document's own chain.
    s.handover.NewVerDocID = 0;
    EXPECT_TRUE(windowhost::settle(DelVer(s, v2)));
    // With v2 gone too, v1 is the latest again.
    EXPECT_EQ(latestOf(v1), QString::number(v1));
    EXPECT_EQ(count("tblDocPath", "DocID=?", {v2}), 0);
    EXPECT_EQ(count("tblDocuments", "DocID=?", {v2}), 1); // the caller's to delete

    // The only version: no latest row remains.
    EXPECT_TRUE(windowhost::settle(DelVer(s, v1)));
    // Deleting the last version leaves no latest row for the chain.
    EXPECT_EQ(latestOf(v1), QString());
    EXPECT_EQ(count("tblVer"), 0);
}

TEST_P(CascadesTest, FailedVersionDeleteRollsBack) {
    const qint32 f = addFolder();
    const qint32 v1 = addDoc(f, "v1.tif");
    addVersion(f, v1, 1, v1, true);
    // With tblVerLatest renamed, re-pointing the latest row fails, and the whole version delete
    // must roll back.
    conn().exec("alter table tblVerLatest rename to tblVerLatestGone");
    test::ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, "DelVer: ");
    s.handover.NewVerDocID = v1;
    // A failed delete settles to false.
    EXPECT_FALSE(windowhost::settle(DelVer(s, v1)));
    EXPECT_EQ(count("tblDocPath", "DocID=?", {v1}), 1);
    EXPECT_EQ(count("tblVer", "DocID=?", {v1}), 1);
    EXPECT_FALSE(s.link.sharedConn().inTransaction());
}

TEST_P(CascadesTest, ChainNumbers) {
    const qint32 f = addFolder();
    const qint32 d = addDoc(f);
    // 0 for a document with no tblVer row; otherwise the chain number from its row, here 40000.
    EXPECT_EQ(windowhost::settle(GetVerDocID(s.link, d)), 0);
    addVersion(f, d, 2, 40000, true);
    EXPECT_EQ(windowhost::settle(GetVerDocID(s.link, d)), 40000);
}

TEST_P(CascadesTest, AllVersionsGoFromTheVersionsView) {
    const qint32 f = addFolder();
    const QString dir = hex(f) + "/";
    const qint32 v1 = addDoc(f, dir + "a1.tif"), v2 = addDoc(f, dir + "a2.tif"),
                 other = addDoc(f, dir + "o.tif");
    addVersion(f, v1, 1, v1, false);
    addVersion(f, v2, 2, v1, true);
    addVersion(f, other, 1, other, true);
    s.handover.ShowVersions = true;
    FakeWorkspace view;
    // Deleting from v2 removes both versions of chain v1 and leaves other.
    EXPECT_EQ(windowhost::settle(DelAllVersions(s, v2, &view)), Outcome::Kind::Done);

    // The handover names the removed chain, and the versions view is switched off.
    EXPECT_EQ(s.handover.NewVerDocID, v1);
    EXPECT_FALSE(s.handover.ShowVersions);
    EXPECT_EQ(view.calls, (QStringList{"refresh", "versions:off"}));
    EXPECT_EQ(count("tblDocuments"), 1);
    EXPECT_EQ(count("tblDocPath"), 1);
    EXPECT_EQ(count("tblVer"), 1);
    EXPECT_EQ(latestOf(v1), QString());
    EXPECT_FALSE(QFileInfo::exists(storeFile(dir + "a1.tif")));
    EXPECT_FALSE(QFileInfo::exists(storeFile(dir + "a2.tif")));
    EXPECT_TRUE(QFileInfo::exists(storeFile(dir + "o.tif")));
}

// Each case gives the grid size and position before the drop; e.g. {5, 5} leaves rows 4, pos 4 and
// expects show:4, while {1, 1} leaves no rows, so a refresh comes instead of a page.
TEST_P(CascadesTest, GridFollowsTheDeletedRow) {
    const struct {
        int rows, pos;
        QStringList calls;
    } cases[] = {
        {5, 5, {"drop:5", "show:4", "rename"}},
        {5, 2, {"drop:2", "show:2", "rename"}},
        {5, 0, {"drop:0", "show:0", "rename"}},
        {1, 1, {"drop:1", "refresh", "rename"}},
    };
    for (const auto& c : cases) {
        const qint32 f = addFolder();
        // A document without a chain still loses its file row and file.
        const qint32 d = addDoc(f, hex(f) + "/x.tif");
        FakeWorkspace view;
        view.rows = c.rows;
        view.pos = c.pos;
        EXPECT_EQ(windowhost::settle(DelAllVersions(s, d, &view)), Outcome::Kind::Done);
        EXPECT_EQ(view.calls, c.calls) << c.rows << " " << c.pos;
        EXPECT_EQ(count("tblDocuments", "DocID=?", {d}), 0);
        EXPECT_EQ(count("tblDocPath", "DocID=?", {d}), 0);
        EXPECT_FALSE(QFileInfo::exists(storeFile(hex(f) + "/x.tif")));
    }
}

MIRL_DB_TEST_SUITE(CascadesTest);

} // namespace
