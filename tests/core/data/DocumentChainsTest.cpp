/*
 * Tests the core writers on both database kinds: adding documents and versions, deleting folders,
 * chains and versions, and moving chains between folders. Each test checks rows and store files
 * together. The fixture adds three field columns to tblDocuments and writes source files into a
 * fresh "in" folder. expectSound runs the chain and file violation checkers. A step hook,
 * installed through FailAt or directly with setStepHook, is called at named steps ("document",
 * "rows", "committed", "copying"). Tests use it to throw at a step or to look at the state at that
 * moment. Failures are checked by error number through test::errorOf.
 */
#include "core/records/DocumentWriter.h"
#include "core/records/FolderCascade.h"
#include "core/records/VersionChains.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/PlacementSweep.h"
#include "core/store/SiteTrees.h"
#include "core/StepSeam.h"
#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "tests/core/data/DataFixture.h"
#include "tests/core/data/StoreChecks.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <future>
#include <stdexcept>
#include <thread>

using namespace mirl;
using namespace mirl::core;

namespace {

// Makes the writers fail at one named step while it is installed.
class FailAt {
public:
    // The step name is copied into the lambda, so the hook does not depend on the caller's pointer
    // staying valid.
    explicit FailAt(const char* step) {
        seam::setStepHook([want = std::string(step)](const char* at) {
            // Only the matching step throws, and the number 999 lets a test tell the injected
            // failure apart from any real error.
            if (want == at) throw MirlError(999, "test", "injected failure");
        });
    }
    // Clearing the hook on destruction makes a FailAt cover exactly its own block; calls after the
    // block run without a hook.
    ~FailAt() { seam::setStepHook({}); }
};

class DocumentChainsTest : public test::DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const db::SqlDialect& d = conn().dialect();
        // The columns come from the dialect so each kind gets its own column type; the first test
        // fills TITLE, DATED and PAGES through NewDocument::fields.
        conn().exec("ALTER TABLE tblDocuments ADD " + d.fieldColumn("TITLE", db::type::VarWChar, 50));
        conn().exec("ALTER TABLE tblDocuments ADD " + d.fieldColumn("DATED", db::type::Date, 0));
        conn().exec("ALTER TABLE tblDocuments ADD " + d.fieldColumn("PAGES", db::type::Integer, 0));
        in = test::freshDir("in");
    }
    void TearDown() override {
        // This is cleared again here because a test that set a hook directly may fail an assertion
        // before it resets the hook itself.
        seam::setStepHook({});
        DataTest::TearDown();
    }

    // Writing the same name again overwrites the file in "in", so source("scan.tif", "second")
    // gives the second version a new body under the old name.
    QString source(const QString& name, const QByteArray& bytes = "II*\0page") {
        QFile f(in + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // A chain of 0 starts a new chain. Any other value adds the next version to that chain, and
    // the first test expects the writer to refuse a chain that belongs to another folder.
    WrittenDocument add(qint32 mainID, const QString& file = {}, qint32 chain = 0) {
        NewDocument d;
        d.mainID = mainID;
        if (!file.isEmpty()) d.file = openOwnFile(file);
        d.chain = chain;
        return writeDocument(conn(), s.link.ImageStoragePath, d);
    }
    QStringList storeFiles(qint32 mainID) {
        // Only files are listed, sorted by name; a folder with no store directory gives an empty
        // list.
        return QDir(storeFile(storeFolderName(mainID))).entryList(QDir::Files, QDir::Name);
    }
    QString pathOf(qint32 docID) {
        return conn().scalar("SELECT ImagePath FROM tblDocPath WHERE DocID = ?", {docID}).toString();
    }
    void expectSound() {
        // The violations are joined into one string, so an empty string means the data is sound
        // and a failure prints every line.
        EXPECT_EQ(test::chainViolations(conn()).join('\n').toStdString(), "");
        expectFilesSound();
    }
    void expectFilesSound() {
        EXPECT_EQ(test::fileViolations(conn(), s.link.ImageStoragePath).join('\n').toStdString(), "");
    }

    QString in;
};

TEST_P(DocumentChainsTest, ADocumentAndItsVersionsAreWrittenWhole) {
    const qint32 f = addFolder();
    NewDocument d;
    d.mainID = f;
    d.fields = {{"TITLE", "O'Brien's lease"}, {"DATED", QDate(2004, 1, 5)}, {"PAGES", 3}};
    d.file = openOwnFile(source("scan.tif"));
    d.expires = QDate(2030, 12, 31);
    const WrittenDocument w = writeDocument(conn(), s.link.ImageStoragePath, d);

    // The first version starts its own chain: its chain id is its own DocID and its number is 1.
    EXPECT_EQ(w.chain, w.docID);
    EXPECT_EQ(w.verNum, 1);
    EXPECT_EQ(w.imagePath, storeFolderName(f) + "/scan.tif");
    EXPECT_TRUE(QFileInfo::exists(d.file->at().path())) << "a copy keeps the source";
    EXPECT_EQ(rows(R"(SELECT MainID, "TITLE", "PAGES" FROM tblDocuments WHERE DocID = ?)", {w.docID}),
              QStringList{QString("%1|O'Brien's lease|3").arg(f)});
    EXPECT_EQ(db::SqlDialect::toDateTime(
                  conn().scalar(R"(SELECT "DATED" FROM tblDocuments WHERE DocID = ?)", {w.docID})).date(),
              QDate(2004, 1, 5));
    EXPECT_EQ(rows("SELECT DocID, ImagePath, MainID FROM tblDocPath"),
              QStringList{QString("%1|%2|%3").arg(w.docID).arg(w.imagePath).arg(f)});
    EXPECT_EQ(rows("SELECT MainID, DocID, VerNum, VerDocID FROM tblVer"),
              QStringList{QString("%1|%2|1|%2").arg(f).arg(w.docID)});
    // The writer also adds an unarchived tblArch row (Arch = 0) for the new document.
    EXPECT_EQ(count("tblArch", "MainID = ? AND DocID = ? AND Arch = 0", {f, w.docID}), 1);

    // The next version: number 2, the latest row follows it, and a file of
    // the same name gets a name of its own.
    const WrittenDocument v2 = add(f, source("scan.tif", "second"), w.chain);
    EXPECT_EQ(v2.verNum, 2);
    // A second scan.tif in the same store folder gets the suffix _1 instead of replacing the first
    // file.
    EXPECT_EQ(v2.imagePath, storeFolderName(f) + "/scan_1.tif");
    // There is still one latest row, and it now points at v2 within the same chain.
    EXPECT_EQ(rows("SELECT MainID, DocID, VerDocID FROM tblVerLatest"),
              QStringList{QString("%1|%2|%3").arg(f).arg(v2.docID).arg(w.chain)});
    EXPECT_EQ(storeFiles(f), (QStringList{"scan.tif", "scan_1.tif"}));
    expectSound();

    // A chain of another folder, or one that is gone, is refused with nothing written.
    const qint32 other = addFolder();
    const int docs = count("tblDocuments");
    // Three refusals follow: a chain from another folder gives InvalidProcedureCall, a chain id
    // with no row (99999) gives RowDeleted, and a folder deleted beforehand gives RowDeleted.
    EXPECT_EQ(test::errorOf([&] { add(other, source("x.tif"), w.chain); }), err::InvalidProcedureCall);
    EXPECT_EQ(test::errorOf([&] { add(f, source("x.tif"), 99999); }), db::err::RowDeleted);
    conn().exec("DELETE FROM tblMain WHERE MainID = ?", {other});
    EXPECT_EQ(test::errorOf([&] { add(other, source("x.tif")); }), db::err::RowDeleted);
    EXPECT_EQ(count("tblDocuments"), docs);
    // The folder named "other" got a store file during the attempt, and the refusal removed it
    // again.
    EXPECT_TRUE(storeFiles(other).isEmpty()) << "the placed file went again";
}

TEST_P(DocumentChainsTest, ABatchDocumentIsCommittedOnlyUnderItsClaim) {
    const qint32 f = addFolder();
    const QString jobs = test::freshDir("jobs");
    const qint32 job = qint32(conn().insertReturningId("INSERT INTO tblJobs (JobName, JobFolder) VALUES (?, ?)",
                                                       {"Job", jobs}, "JobID"));
    // The batch row expects two documents (DocCount 2) and names a station different from the one
    // the first write attempt will claim.
    const qint32 batch = qint32(conn().insertReturningId(
        "INSERT INTO tblBatch (JobID, MainID, Status, UserID, StationID, DocCount) VALUES (?, ?, 22, ?, ?, 2)",
        {job, QString::number(f), "anna", "10.0.0.7"}, "BatchID"));
    const QString folder = batchFolderPath(jobs, batch);
    QDir().mkpath(folder);
    QFile(source("i0001.tif")).copy(folder + "/i0001.tif");
    const qint32 batchDoc = qint32(conn().insertReturningId(
        "INSERT INTO tblBatchDoc (BatchID, DocNum, DocPath) VALUES (?, 1, ?)", {batch, folder + "/i0001.tif"},
        "BatchDocID"));

    NewDocument d;
    d.mainID = f;
    d.file = openOwnFile(folder + "/i0001.tif");
    BatchSource source;
    source.batchID = batch;
    source.batchDocID = batchDoc;
    source.userID = "anna";
    source.stationID = "10.0.0.9";
    source.batchFile = folder + "/i0001.tif";
    d.batch = source;
    // A BatchSource with no area and no committed open file is refused before anything is written.
    EXPECT_EQ(test::errorOf([&] { writeDocument(conn(), s.link.ImageStoragePath, d); }), err::InvalidProcedureCall)
        << "without the file opened in its held batch folder";
    // The area is resolved from the batch folder, and the file is then opened inside that area;
    // the writer needs both before it will commit a batch document.
    source.area = SiteTrees::of(s.link).areaAt(folder);
    ASSERT_TRUE(source.area.ok()) << source.area.refusal.toStdString();
    source.committed = SiteTrees::openDocument(source.area, source.batchFile).opened;
    ASSERT_TRUE(source.committed);
    d.batch = source;
    EXPECT_EQ(test::errorOf([&] { writeDocument(conn(), s.link.ImageStoragePath, d); }), db::err::RowChanged)
        << "another station's claim";
    EXPECT_EQ(count("tblDocuments"), 0);
    EXPECT_EQ(count("tblBatchDoc"), 1);
    EXPECT_TRUE(QFileInfo::exists(folder + "/i0001.tif"));
    EXPECT_TRUE(storeFiles(f).isEmpty());

    // With the station that matches the batch row, the write commits. The tblBatchDoc row goes,
    // DocCount drops from 2 to 1, and the batch file is removed.
    d.batch->stationID = "10.0.0.7";
    const WrittenDocument w = writeDocument(conn(), s.link.ImageStoragePath, d);
    EXPECT_EQ(w.imagePath, storeFolderName(f) + "/i0001.tif");
    EXPECT_EQ(count("tblBatchDoc"), 0);
    EXPECT_EQ(conn().scalar("SELECT DocCount FROM tblBatch").toInt(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder + "/i0001.tif")) << "the batch file goes after the commit";
    expectSound();
}

TEST_P(DocumentChainsTest, AFailedInsertLeavesNoRowAndNoFile) {
    const qint32 f = addFolder();
    // The failure is injected once at "document" and once at "rows"; each attempt must come back
    // with the injected 999.
    for (const char* step : {"document", "rows"}) {
        FailAt fail(step);
        EXPECT_EQ(test::errorOf([&] { add(f, source("scan.tif")); }), 999) << step;
    }
    {
        // Rolled back after the file's marker went, the caller's transaction
        // would leave the file with no row and no marker.
        db::Transaction t(conn());
        // Inside a transaction held by the caller, the writer refuses outright with
        // InvalidProcedureCall.
        EXPECT_EQ(test::errorOf([&] { add(f, source("scan.tif")); }), err::InvalidProcedureCall);
    }
    // No marker file may be left in the store's .placing folder after the failed and refused
    // attempts.
    EXPECT_EQ(QDir(s.link.ImageStoragePath + ".placing").entryList(QDir::Files), QStringList());
    EXPECT_EQ(count("tblDocuments") + count("tblDocPath") + count("tblVer") + count("tblVerLatest"), 0);
    EXPECT_TRUE(storeFiles(f).isEmpty());
    // The destructor of t has rolled the caller's transaction back by now, so none may still be
    // open.
    EXPECT_FALSE(conn().inTransaction());
}

// Three documents (one in two versions, one archived), two batches of the
// folder and one of another.
TEST_P(DocumentChainsTest, AFolderGoesWithItsRowsBatchesAndFilesAfterTheCommit) {
    const qint32 f = addFolder(), other = addFolder();
    const WrittenDocument a = add(f, source("a.tif")), a2 = add(f, source("a2.tif"), a.chain);
    const WrittenDocument b = add(f, source("b.tif")), c = add(f);
    const QString arch = test::freshDir("arch");
    recordArchiveRoot(conn(), arch);
    test::nameArchiveFolders({arch});
    // b is moved into the archive's Images tree under its store folder name, and its row is then
    // marked archived with ArchPath and ArchDate.
    const QString archived = arch + "/Images/" + storeFolderName(f) + "/b.tif";
    QDir().mkpath(QFileInfo(archived).path());
    QFile::copy(storeFile(b.imagePath), archived);
    QFile::remove(storeFile(b.imagePath));
    conn().exec("UPDATE tblDocPath SET ArchPath = ?, ArchDate = ? WHERE DocID = ?",
                {arch, conn().dialect().dateValue(QDate(2004, 2, 1)), b.docID});
    conn().exec("INSERT INTO tblOwner (MainID, GrpID) VALUES (?, 1)", {f});
    conn().exec("INSERT INTO tblRet (MainID, FolTypeID) VALUES (?, 1)", {f});
    const QString jobs = test::freshDir("jobs");
    const qint32 job = qint32(
        conn().insertReturningId("INSERT INTO tblJobs (JobFolder) VALUES (?)", {jobs}, "JobID"));
    QStringList batchFiles;
    // Three batches are made, two for f and one for other. MainID is bound as a string here, as it
    // is everywhere tblBatch is filled.
    for (qint32 folder : {f, f, other}) {
        const qint32 batch = qint32(conn().insertReturningId("INSERT INTO tblBatch (JobID, MainID) VALUES (?, ?)",
                                                             {job, QString::number(folder)}, "BatchID"));
        const QString file = batchFolderPath(jobs, batch) + "/i1.tif";
        QDir().mkpath(QFileInfo(file).path());
        QFile::copy(source("p.tif"), file);
        conn().exec("INSERT INTO tblBatchDoc (BatchID, DocPath) VALUES (?, ?)", {batch, file});
        batchFiles << file;
    }
    // Only a, a2 and the archived b have files; c was added without one, so c is not in the list.
    const QStringList files{storeFile(a.imagePath), storeFile(a2.imagePath), archived};
    (void)c;

    {
        // A failure inside the transaction deletes nothing.
        FailAt fail("rows");
        // A throw at "rows" has to leave every row, batch and file of the folder as it was.
        EXPECT_EQ(test::errorOf([&] { deleteFolder(conn(), s.link.ImageStoragePath, f); }), 999);
    }
    EXPECT_EQ(count("tblDocuments", "MainID = ?", {f}), 4);
    EXPECT_EQ(count("tblBatch"), 3);
    for (const QString& file : files + batchFiles)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    bool filesAtCommit = false;
    // At the "committed" step the rows are already gone while the files are still on disk, which
    // shows the files are removed only after the commit.
    seam::setStepHook([&](const char* step) {
        if (std::string(step) != "committed") return;
        filesAtCommit = QFileInfo::exists(files[0]) && QFileInfo::exists(batchFiles[0]);
        EXPECT_EQ(count("tblDocuments", "MainID = ?", {f}), 0) << "rows are gone when files start to go";
    });
    deleteFolder(conn(), s.link.ImageStoragePath, f);
    seam::setStepHook({});
    EXPECT_TRUE(filesAtCommit);

    for (const char* t : {"tblMain", "tblDocuments", "tblVer", "tblVerLatest", "tblArch", "tblOwner", "tblRet"})
        EXPECT_EQ(count(t, "MainID = ?", {f}), 0) << t;
    EXPECT_EQ(count("tblDocPath"), 0);
    // Only the batch of the other folder survives, along with its single tblBatchDoc row.
    EXPECT_EQ(rows("SELECT MainID FROM tblBatch"), QStringList{QString::number(other)});
    EXPECT_EQ(count("tblBatchDoc"), 1);
    for (const QString& file : files + batchFiles.mid(0, 2))
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(batchFiles[0]).path())) << "the batch's folder went too";
    EXPECT_TRUE(QFileInfo::exists(batchFiles[2])) << "another folder's batch stays";
    EXPECT_FALSE(QFileInfo::exists(storeFile(storeFolderName(f))));
    // The archive's store folder for f is removed once its last file has gone.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(archived).path())) << "the emptied archive folder goes";
}

// An archived row whose path climbs out of the archive's Images folder into
// its root (forged) names no file: the file there stays, the removal says
// so, and nothing (no lock file) is made in that folder.
TEST_P(DocumentChainsTest, AnArchivedPathThatClimbsOutOfItsTreeIsLeftAndNothingIsMadeThere) {
    const qint32 f = addFolder();
    const WrittenDocument d = add(f, source("a.tif"));
    const QString arch = test::freshDir("arch");
    recordArchiveRoot(conn(), arch);
    test::nameArchiveFolders({arch});
    QDir().mkpath(arch + "/Images");
    const QString kept = arch + "/kept/page.tif";
    QDir().mkpath(QFileInfo(kept).path());
    QFile::copy(source("p.tif"), kept);
    // The relative path "../kept/page.tif", read below arch/Images, points to arch/kept/page.tif,
    // which is outside the Images tree.
    conn().exec(
        "UPDATE tblDocPath SET ImagePath = ?, ArchPath = ?, ArchDate = ? WHERE DocID = ?",
        {QStringLiteral("../kept/page.tif"), arch, conn().dialect().dateValue(QDate(2004, 2, 1)), d.docID});
    QStringList left;
    // The document's rows are still deleted, and deleteChain returns its DocID, even though the
    // file is left where it is.
    EXPECT_EQ(deleteChain(conn(), s.link.ImageStoragePath, d.docID, &left), QList<qint32>{d.docID});
    EXPECT_TRUE(QFileInfo::exists(kept));
    // Hidden and system entries are listed too, so a lock file made next to page.tif would show
    // up.
    EXPECT_EQ(QDir(QFileInfo(kept).path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"page.tif"});
    EXPECT_TRUE(left.join('\n').contains("../kept/page.tif stays: it lies outside " + arch + "/Images"))
        << left.join('\n').toStdString();
}

// A file a removal cannot delete is named with the reason.
TEST_P(DocumentChainsTest, AFileThatStaysIsNamedWithWhy) {
    const qint32 f = addFolder();
    const WrittenDocument d = add(f, source("a.tif"));
    // A folder where the row names its file.
    QFile::remove(storeFile(d.imagePath));
    // A directory is put where the row expects a file, at exactly that path.
    ASSERT_TRUE(QDir().mkpath(storeFile(d.imagePath)));
    QStringList left;
    deleteChain(conn(), s.link.ImageStoragePath, d.docID, &left);
    EXPECT_TRUE(QFileInfo(storeFile(d.imagePath)).isDir());
    // The message gives the path in its cleaned form.
    EXPECT_EQ(left, QStringList{QDir::cleanPath(storeFile(d.imagePath)) +
                                " could not be deleted: it is a folder, which a document's row never names."});
}

TEST_P(DocumentChainsTest, FilesThatOtherRowsNeedStay) {
    const qint32 other = addFolder();
    // Older data: a document of another folder whose file lies in f's folder,
    // a second row naming the same file as one of f's, in any spelling the
    // program reads as that file (%1 the folder, %2 the name).
    for (const char* spelt : {"%1/%2", "./%1/%2", " %1\\%2 ", "x/../%1//%2"}) {
        SCOPED_TRACE(spelt);
        const qint32 f = addFolder();
        const WrittenDocument mine = add(f, source("a.tif"));
        // The stray document gets no file of its own; its tblDocPath row names mine's file in one
        // of the spellings.
        const qint32 stray = addDoc(other);
        conn().exec("INSERT INTO tblDocPath (DocID, ImagePath, MainID) VALUES (?, ?, ?)",
                    {stray,
                     QString::fromLatin1(spelt).arg(mine.imagePath.section('/', 0, 0),
                                                    mine.imagePath.section('/', 1)),
                     other});
        {
            // Inside a caller's transaction, deleting the folder is refused because files cannot
            // be removed while the rows could still be rolled back.
            db::Transaction t(conn());
            EXPECT_EQ(test::errorOf([&] { deleteFolder(conn(), s.link.ImageStoragePath, f); }),
                      err::InvalidProcedureCall)
                << "files would go while the caller can still roll the rows back";
        }
        deleteFolder(conn(), s.link.ImageStoragePath, f);
        EXPECT_EQ(count("tblDocuments", "MainID = ?", {f}), 0);
        // The folder's rows are gone, but the file stays because the stray row in the other folder
        // still names it.
        EXPECT_TRUE(QFileInfo::exists(storeFile(mine.imagePath)));
    }
    expectFilesSound();
}

// A document deleted while another window or station holds its file's lock
// past the wait: the file goes with its rows all the same (that holder's
// save finds it gone and refuses), and while the holder still holds it a
// marker lets the sweep after a log-in remove it should it come back.
TEST_P(DocumentChainsTest, AFileHeldPastTheWaitGoesWithItsRows) {
    const qint32 f = addFolder();
    const WrittenDocument w = add(f, source("held.tif"));
    const QString file = storeFile(w.imagePath);
    std::promise<void> taken, done;
    // The holder thread keeps the file's lock until done is set, standing in for another window or
    // station.
    std::thread holder([&] {
        const FileLock lock(file);
        taken.set_value();
        done.get_future().wait();
    });
    taken.get_future().wait();
    qint64 now = 0;
    // The fake clock makes each wait add its milliseconds to now, so waiting past the limit takes
    // no real time.
    FileLock::setClock({[&] { return now; }, [&](int ms) { now += ms; }});
    deleteChain(conn(), s.link.ImageStoragePath, w.docID);
    // The real clock is restored before the holder is released, so the thread's unlock runs on it.
    FileLock::setClock({});
    done.set_value();
    holder.join();
    EXPECT_EQ(count("tblDocuments"), 0);
    EXPECT_FALSE(QFileInfo::exists(file));
    // now must reach at least twice the wait limit: one full wait for the holder and then one
    // more.
    EXPECT_GE(now, 2 * FileLock::waitLimit()) << "it waited for the holder, then once more";

    QFile back(file); // as a save that had passed its last check would
    ASSERT_TRUE(back.open(QIODevice::WriteOnly));
    back.close();
    // The marker left while the holder still held the lock lets the sweep find the recreated file;
    // it removes exactly one.
    EXPECT_EQ(removeAbandonedPlacements(conn(), s.link.ImageStoragePath), 1);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_P(DocumentChainsTest, DeletingAVersionRepointsItsChain) {
    const qint32 f = addFolder();
    const WrittenDocument v1 = add(f, source("v1.tif"));
    const WrittenDocument v2 = add(f, source("v2.tif"), v1.chain);
    const WrittenDocument v3 = add(f, source("v3.tif"), v1.chain);
    conn().exec("INSERT INTO tblArch (MainID, DocID, Arch) VALUES (?, ?, 0)", {f, v3.docID});

    // Deleting v3, the latest version, makes v2 the latest and takes v3's tblArch row and file
    // with it.
    EXPECT_EQ(deleteVersion(conn(), s.link.ImageStoragePath, v3.docID), QList<qint32>{v3.docID});
    EXPECT_EQ(rows("SELECT DocID FROM tblVerLatest"), QStringList{QString::number(v2.docID)});
    EXPECT_EQ(count("tblArch"), 0);
    EXPECT_FALSE(QFileInfo::exists(storeFile(v3.imagePath)));
    expectSound();

    // An older version: the latest stays.
    deleteVersion(conn(), s.link.ImageStoragePath, v1.docID);
    EXPECT_EQ(rows("SELECT DocID FROM tblVerLatest"), QStringList{QString::number(v2.docID)});
    // Once v2 is the chain's only version, deleting the chain clears the version, latest and
    // document tables.
    EXPECT_EQ(deleteChain(conn(), s.link.ImageStoragePath, v2.docID), QList<qint32>{v2.docID});
    EXPECT_EQ(count("tblVerLatest") + count("tblVer") + count("tblDocuments"), 0);
    EXPECT_TRUE(storeFiles(f).isEmpty());
}

TEST_P(DocumentChainsTest, AMoveTakesTheWholeChainAndNeverReplacesAFile) {
    const qint32 from = addFolder(), to = addFolder();
    const WrittenDocument v1 = add(from, source("a.tif", "one"));
    const WrittenDocument v2 = add(from, source("b.tif", "two"), v1.chain);
    const WrittenDocument v3 = add(from, source("c.tif", "three"), v1.chain);
    // The target folder already holds an a.tif with other contents, so the moved a.tif must not
    // take that name.
    const WrittenDocument theirs = add(to, source("a.tif", "theirs"));
    conn().exec("INSERT INTO tblArch (MainID, DocID, Arch) VALUES (?, ?, 0)", {from, v2.docID});

    {
        // A failure before the commit: copies gone, rows and files as they were.
        FailAt fail("rows");
        // A throw at "rows" during the move has to leave both folders' rows and files untouched.
        EXPECT_EQ(test::errorOf([&] { moveChain(conn(), s.link.ImageStoragePath, v3.docID, to); }), 999);
    }
    EXPECT_EQ(count("tblDocuments", "MainID = ?", {from}), 3);
    EXPECT_EQ(storeFiles(from), (QStringList{"a.tif", "b.tif", "c.tif"}));
    EXPECT_EQ(storeFiles(to), QStringList{"a.tif"});

    // Asking for the move by v3 still takes the whole chain, so three DocIDs come back.
    EXPECT_EQ(moveChain(conn(), s.link.ImageStoragePath, v3.docID, to).size(), 3);
    const QString dir = storeFolderName(to) + "/";
    for (const char* t : {"tblDocuments", "tblVer", "tblDocPath"})
        EXPECT_EQ(count(t, "MainID = ?", {to}), 4) << t;
    EXPECT_EQ(count("tblArch", "MainID = ? AND DocID = ?", {to, v2.docID}), 1);
    EXPECT_EQ(count("tblVerLatest", "MainID = ? AND DocID = ?", {to, v3.docID}), 1);
    // The moved a.tif is renamed a_1.tif, and reading both files proves neither one replaced the
    // other.
    EXPECT_EQ(pathOf(v1.docID), dir + "a_1.tif");
    EXPECT_EQ(pathOf(theirs.docID), dir + "a.tif");
    QFile mine(storeFile(dir + "a_1.tif")), kept(storeFile(dir + "a.tif"));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly) && kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "one");
    EXPECT_EQ(kept.readAll(), "theirs");
    EXPECT_TRUE(storeFiles(from).isEmpty());
    expectSound();

    // The source folder's deletion leaves the moved chain alone; a move to
    // where it is changes nothing.
    deleteFolder(conn(), s.link.ImageStoragePath, from);
    EXPECT_EQ(count("tblDocuments", "MainID = ?", {to}), 4);
    // Moving a chain to the folder it is already in returns an empty list.
    EXPECT_TRUE(moveChain(conn(), s.link.ImageStoragePath, v1.docID, to).isEmpty());
    expectSound();

    // A move refused after its copies were made (its target deleted
    // meanwhile) leaves no store folder it made for them.
    const qint32 gone = addFolder();
    conn().exec("DELETE FROM tblMain WHERE MainID = ?", {gone});
    EXPECT_EQ(test::errorOf([&] { moveChain(conn(), s.link.ImageStoragePath, v1.docID, gone); }),
              db::err::RowDeleted);
    EXPECT_FALSE(QFileInfo::exists(storeFile(storeFolderName(gone))));
    EXPECT_EQ(count("tblDocuments", "MainID = ?", {to}), 4);

    // An archived version keeps the chain where it is.
    conn().exec("UPDATE tblDocPath SET ArchPath = ?, ArchDate = ? WHERE DocID = ?",
                {test::freshDir("arch"), conn().dialect().dateValue(QDate(2004, 2, 1)), v1.docID});
    const qint32 elsewhere = addFolder();
    EXPECT_EQ(test::errorOf([&] { moveChain(conn(), s.link.ImageStoragePath, v2.docID, elsewhere); }),
              kArchivedVersion);
    EXPECT_EQ(count("tblDocuments", "MainID = ?", {to}), 4);
}

// Versions whose files cannot be taken along (one deleted, one replaced by
// another account's link to a file of its own) move without them: their rows
// keep naming the old folder, the link and its file stay as they are, and
// the move says which it left and why.
TEST_P(DocumentChainsTest, AMoveLeavesTheFilesItCannotTakeAndSaysWhy) {
    const qint32 from = addFolder(), to = addFolder();
    const WrittenDocument v1 = add(from, source("a.tif", "one"));
    const WrittenDocument v2 = add(from, source("b.tif", "two"), v1.chain);
    const WrittenDocument v3 = add(from, source("c.tif", "three"), v1.chain);
    const QString theirs = source("theirs.tif", "theirs");
    ASSERT_TRUE(QFile::remove(storeFile(v2.imagePath)));
    ASSERT_TRUE(QFile::remove(storeFile(v3.imagePath)));
    // v2's file is deleted and v3's is replaced by a symbolic link to a file outside the store.
    ASSERT_TRUE(QFile::link(theirs, storeFile(v3.imagePath)));

    QStringList left;
    // All three versions move. Only v1's file goes with them, and the rows of v2 and v3 keep
    // naming the old folder.
    EXPECT_EQ(moveChain(conn(), s.link.ImageStoragePath, v1.docID, to, &left).size(), 3);
    EXPECT_EQ(count("tblDocuments", "MainID = ?", {to}), 3);
    EXPECT_EQ(pathOf(v1.docID), storeFolderName(to) + "/a.tif");
    EXPECT_EQ(pathOf(v2.docID), v2.imagePath);
    EXPECT_EQ(pathOf(v3.docID), v3.imagePath);
    // Only the link produces a line, and it names the document by v1's DocID; the missing v2 file
    // adds no line at all.
    EXPECT_EQ(left,
              QStringList{QString("Document %1 moved without its file, and its row still names the file in "
                                  "the old folder: %2 is a symbolic link, which is not followed.")
                              .arg(v1.docID)
                              .arg(storeFile(v3.imagePath))});
    EXPECT_EQ(QFileInfo(storeFile(v3.imagePath)).symLinkTarget(), theirs);
    QFile kept(theirs);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "theirs");
    EXPECT_EQ(storeFiles(to), QStringList{"a.tif"});
}

// Another station saves a version (its file replaced by a rename, as every
// save does) after the move opened the files and before it locked that one:
// the move stops and changes nothing, and the page saved stays the
// document's.
TEST_P(DocumentChainsTest, AFileReplacedBeforeTheMoveLockedItKeepsTheDocumentWhereItIs) {
    const qint32 from = addFolder(), to = addFolder();
    const WrittenDocument v1 = add(from, source("a.tif", "one"));
    const WrittenDocument v2 = add(from, source("b.tif", "two"), v1.chain);
    int copying = 0;
    seam::setStepHook([&](const char* step) {
        // The hook acts on the second "copying" step only, and there it renames a new file over
        // v2's store file, as a save elsewhere would.
        if (std::string(step) != "copying" || ++copying != 2) return;
        const QString saved = source("saved.tif", "saved elsewhere");
        ASSERT_EQ(::rename(QFile::encodeName(saved).constData(),
                           QFile::encodeName(storeFile(v2.imagePath)).constData()),
                  0);
    });
    try {
        moveChain(conn(), s.link.ImageStoragePath, v1.docID, to);
        // Reaching this line means the move finished without throwing, which this test counts as a
        // failure.
        ADD_FAILURE() << "moved with a file replaced meanwhile";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), db::err::RowChanged);
        // The MirlError must carry RowChanged, with a description naming the replaced file.
        EXPECT_EQ(e.description(),
                  storeFile(v2.imagePath) +
                      " was replaced while the document was moved; the document stays in its "
                      "folder.");
    }
    seam::setStepHook({});
    EXPECT_EQ(count("tblDocuments", "MainID = ?", {from}), 2);
    EXPECT_EQ(pathOf(v1.docID), v1.imagePath);
    EXPECT_EQ(pathOf(v2.docID), v2.imagePath);
    QFile saved(storeFile(v2.imagePath));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "saved elsewhere");
    // The move must not leave behind the target store folder it created.
    EXPECT_FALSE(QFileInfo::exists(storeFile(storeFolderName(to))));
    expectSound();
}

// A few hundred random adds, new versions, deletes and moves keep every
// chain whole, on both kinds.
TEST_P(DocumentChainsTest, ChainsStayWholeThroughRandomWork) {
    if (!isPostgres()) conn().exec("PRAGMA synchronous=OFF"); // durability is not what this tests
    // The fixed seed makes the run repeat the same sequence of operations every time.
    QRandomGenerator rng(20041);
    QList<qint32> folders{addFolder(), addFolder(), addFolder()};
    auto anyDoc = [&]() -> qint32 {
        const db::Recordset rs = conn().query("SELECT DocID FROM tblDocuments ORDER BY DocID");
        // 0 means there are no documents yet, which sends the switch to case 0, an add.
        return rs.recordCount() == 0 ? 0 : rs.valueAt(int(rng.bounded(rs.recordCount())), 0).toInt();
    };
    int moved = 0, versions = 0;
    for (int op = 0; op < 300; ++op) {
        const qint32 folder = folders[int(rng.bounded(folders.size()))];
        const qint32 doc = anyDoc();
        // Two ops in three carry a file named p0 to p3, so names repeat within folders and force
        // renamed copies.
        const QString file = rng.bounded(3) ? source(QString("p%1.tif").arg(rng.bounded(4))) : QString();
        // With no documents only an add is possible. Otherwise cases 0 and 1 add, 2 adds a
        // version, 3 deletes a version, 4 deletes a chain one time in four, and 5 moves a chain.
        switch (doc == 0 ? 0 : rng.bounded(6)) {
        case 0:
        case 1:
            add(folder, file);
            break;
        case 2: {
            const qint32 chain = chainOf(conn(), doc);
            // The new version is added in the document's own folder, because a chain from another
            // folder is refused, as the first test shows.
            const qint32 home = conn().scalar("SELECT MainID FROM tblDocuments WHERE DocID = ?", {doc}).toInt();
            add(home, file, chain);
            ++versions;
            break;
        }
        case 3:
            deleteVersion(conn(), s.link.ImageStoragePath, doc);
            break;
        case 4:
            if (rng.bounded(4) == 0) deleteChain(conn(), s.link.ImageStoragePath, doc);
            break;
        case 5:
            moved += moveChain(conn(), s.link.ImageStoragePath, doc, folder).isEmpty() ? 0 : 1;
            break;
        }
    }
    // These thresholds show the run really made moves, added versions and built chains longer than
    // two.
    EXPECT_GT(moved, 10);
    EXPECT_GT(versions, 10);
    EXPECT_GT(count("tblVer", "VerNum > 2"), 0);
    expectSound();
}

MIRL_DB_TEST_SUITE(DocumentChainsTest);

} // namespace
