// The workspace's two Delete commands as core calls, on both database kinds:
// each deletes what it names and writes its history entry for the document
// it deleted.

#include "core/records/DocumentDeletion.h"
#include "core/records/FolderCascade.h"
#include "core/store/ImageStore.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "tests/core/data/DataFixture.h"
#include "windowhost/Outcomes.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

using namespace mirl;

namespace {

// Fixture over the shared data test, so each case below runs once per database kind through
// MIRL_DB_TEST_SUITE, using the session s, conn() and the record helpers the base gives.
class DocumentDeletionTest : public test::DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        // Stops when the base skipped this database kind or failed fatally, so no rights are set
        // on a session without a database.
        if (IsSkipped() || HasFatalFailure()) return;
        // Logging and delete logging are switched on so the cases can expect history rows;
        // PermAdmin gives the session admin rights for the deletes.
        s.rights.LogEnabled = s.rights.LogDel = true;
        s.rights.PermAdmin = true;
    }
    // Reads every tblHistory row as "Funct|MainID|DocID" in recordset order, so a case can compare
    // the whole log with one QStringList.
    QStringList history() {
        const db::Recordset rs = conn().query(QStringLiteral("select Funct, MainID, DocID from tblHistory"));
        QStringList out;
        for (int r = 0; r < rs.recordCount(); ++r)
            out << QStringLiteral("%1|%2|%3").arg(rs.valueAt(r, 0).toString(), rs.valueAt(r, 1).toString(),
                                                  rs.valueAt(r, 2).toString());
        return out;
    }
};

TEST_P(DocumentDeletionTest, AVersionGoesAloneAndTheHighestLeftBecomesCurrent) {
    const qint32 f = addFolder();
    const qint32 v1 = addDoc(f, "v1.tif"), v2 = addDoc(f, "v2.tif"), v3 = addDoc(f, "v3.tif");
    // All three version rows pass v1 as their fourth argument, and only v3 is passed true; loose
    // gets no version row at all.
    addVersion(f, v1, 1, v1, false);
    addVersion(f, v2, 2, v1, false);
    addVersion(f, v3, 3, v1, true);
    const qint32 loose = addDoc(f, "loose.tif");

    core::Result<qint32> r = core::deleteVersionAndLog(s, v3, f);
    // The value is v1, the document the chain's rows share, and v2 becomes current because 2 is
    // the highest version number left once 3 is gone.
    EXPECT_EQ(r.value, v1);
    EXPECT_EQ(s.handover.NewVerDocID, v1);
    EXPECT_EQ(s.handover.CurrentDocID, v2);
    EXPECT_EQ(count("tblDocuments", "DocID=?", {v3}), 0);
    EXPECT_FALSE(QFileInfo::exists(storeFile("v3.tif")));
    // Four documents went in and only v3 left, so v1, v2 and loose remain.
    EXPECT_EQ(count("tblDocuments"), 3);
    // settle runs the returned outcome to its final kind, which must be Done.
    EXPECT_EQ(windowhost::settle(std::move(r.outcome)), core::Outcome::Kind::Done);
    // Exactly one history row, titled for a version deletion and naming folder f and the deleted
    // v3.
    EXPECT_EQ(history(), QStringList{QStringLiteral("Desktop Client - Delete Version Document|%1|%2").arg(f).arg(v3)});

    // A document without a version row: nothing deleted, nothing logged.
    r = core::deleteVersionAndLog(s, loose, f);
    // A value of 0 reports that no version row was found, yet the outcome is still Done rather
    // than an error.
    EXPECT_EQ(r.value, 0);
    EXPECT_TRUE(r.outcome.isDone());
    EXPECT_EQ(count("tblDocuments", "DocID=?", {loose}), 1);
    EXPECT_TRUE(QFileInfo::exists(storeFile("loose.tif")));
    // Still only the row written for v3.
    EXPECT_EQ(history().size(), 1);
}

// v1 and v2 form one chain and other its own; deleting through v2 removes both v1 and v2 and the
// file a1.tif, leaving only other, and the one history row names v2, the document asked for.
TEST_P(DocumentDeletionTest, ADocumentGoesWithEveryVersionAndItsHistoryNamesIt) {
    const qint32 f = addFolder();
    const qint32 v1 = addDoc(f, "a1.tif"), v2 = addDoc(f, "a2.tif"), other = addDoc(f, "o.tif");
    addVersion(f, v1, 1, v1, false);
    addVersion(f, v2, 2, v1, true);
    addVersion(f, other, 1, other, true);

    EXPECT_EQ(windowhost::settle(core::deleteDocumentAndLog(s, v2, f, nullptr)), core::Outcome::Kind::Done);
    EXPECT_EQ(count("tblDocuments"), 1);
    EXPECT_FALSE(QFileInfo::exists(storeFile("a1.tif")));
    EXPECT_TRUE(QFileInfo::exists(storeFile("o.tif")));
    EXPECT_EQ(history(), QStringList{QStringLiteral("Desktop Client - Delete Document|%1|%2").arg(f).arg(v2)});

    // A failed deletion writes no history.
    conn().exec("alter table tblVerLatest rename to tblVerLatestGone");
    EXPECT_ANY_THROW(windowhost::settle(core::deleteDocumentAndLog(s, other, f, nullptr)));
    conn().exec("alter table tblVerLatestGone rename to tblVerLatest");
    // The throw left no second history row, and other's document row is still there.
    EXPECT_EQ(history().size(), 1);
    EXPECT_EQ(count("tblDocuments", "DocID=?", {other}), 1);
}

// A row that names its file by ObjectPath alone (older data, another
// system's rows): the file goes with the row on every road that deletes
// documents or folders, unless another document's row still names it.
TEST_P(DocumentDeletionTest, AFileNamedByObjectPathAloneGoesWithItsRowUnlessAnotherRowNamesIt) {
    using Road = std::function<core::Outcome(qint32 mainID, qint32 docID)>;
    // Each road pairs a trace label with a call taking folder and document ids; the folder and
    // purge roads ignore the document id and act on the whole folder f.
    const std::pair<const char*, Road> roads[] = {
        {"the document", [&](qint32 f, qint32 d) { return core::deleteDocumentAndLog(s, d, f, nullptr); }},
        {"the version", [&](qint32 f, qint32 d) { return core::deleteVersionAndLog(s, d, f).outcome; }},
        {"the document the tree lists",
         [&](qint32 f, qint32 d) { return core::deleteListedDocumentAndLog(s, d, f); }},
        {"the folder", [&](qint32 f, qint32) { return core::deleteFolder(s, f); }},
        {"the purge", [&](qint32 f, qint32) { return core::purgeFolder(s, f); }},
    };
    for (const auto& [road, run] : roads) {
        // Every road runs twice: once with only d's tblDocPath row naming the file, once with a
        // row in another folder g naming the same file spelt with a leading "./".
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::string(road) + (named ? ", another row naming the file" : ""));
            // A fresh folder and document on each pass, so one road's deletions cannot reach
            // another pass's rows.
            const qint32 f = addFolder(), d = addDoc(f);
            addVersion(f, d, 1, d, true);
            // The file sits in f's store folder and is tied to d only through the ObjectPath row
            // inserted below.
            const QString file = core::storeFolderName(f) + QStringLiteral("/object.tif");
            touch(storeFile(file));
            conn().exec(QStringLiteral("insert into tblDocPath (DocID, ObjectPath, MainID) values (?, ?, ?)"),
                        {d, file, f});
            if (named) {
                const qint32 g = addFolder(), other = addDoc(g);
                // The "./" prefix checks that a differently spelt path to the same file still
                // counts as naming it.
                conn().exec(
                    QStringLiteral("insert into tblDocPath (DocID, ObjectPath, MainID) values (?, ?, ?)"),
                    {other, QStringLiteral("./") + file, g});
            }
            EXPECT_EQ(windowhost::settle(run(f, d)), core::Outcome::Kind::Done);
            EXPECT_EQ(count(QStringLiteral("tblDocPath"), QStringLiteral("DocID = ?"), {d}), 0);
            // d's path row is gone in both passes, but the file survives exactly when another row
            // names it: named false means deleted, true means kept.
            EXPECT_EQ(QFileInfo::exists(storeFile(file)), named);
        }
    }
}

// Instantiates every TEST_P above for each database kind.
MIRL_DB_TEST_SUITE(DocumentDeletionTest);

} // namespace
