// What the "Select" tree's commands do to folders and documents, without
// its window, on both database kinds: who is asked before a deletion and
// what a Yes deletes, a move's refusal, question and failure, and the
// lookups of a folder's record and a document's file.

#include "records/SelectActions.h"
#include "core/StepSeam.h"
#include "core/store/SiteTrees.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QFile>

#include <string>

namespace mirl::test {
namespace {

using Kind = core::Outcome::Kind;

class SelectActionsTest : public WorkspaceRowsTest {
protected:
    void SetUp() override {
        WorkspaceRowsTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        addFolderField(QStringLiteral("CLIENT"));
        addDocField(QStringLiteral("TITLE"));
    }
    void TearDown() override {
        core::seam::setStepHook({});
        WorkspaceRowsTest::TearDown();
    }
    int count(const QString& sql, const QVariantList& values = {}) {
        return conn().scalar(sql, values).toInt();
    }
    void own(qint32 mainID) {
        conn().exec(QStringLiteral("INSERT INTO tblOwner (GrpID, MainID) VALUES (?, ?)"),
                    {s().rights.UserGrpID, mainID});
    }
};

// Only the owning group or an administrator is asked; a No deletes nothing,
// a Yes leaves the deletion to the folder or document the session holds.
TEST_P(SelectActionsTest, OnlyTheOwnerOrAnAdministratorIsAskedAndOnlyYesGoesOn) {
    const struct {
        const char* name;
        bool owner, admin;
        int answer; // 0: refused without a question
        Kind kind;
    } cases[] = {
        {"another group's", false, false, 0, Kind::Failed},
        {"administrator, No", false, true, ui::vbNo, Kind::Cancelled},
        {"owner, Yes", true, false, ui::vbYes, Kind::Done},
    };
    records::SelectActions actions(s());
    // The tree offers its Delete entries to holders of the delete right.
    s().rights.PermDel = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint32 folder = addFolder({{"CLIENT", c.name}});
        const qint32 doc = addDocument(folder, {{"TITLE", "deed"}});
        if (c.owner) own(folder);
        s().rights.PermAdmin = c.admin;
        s().handover.CurrentDocID = 0;
        for (const bool ofDocument : {false, true}) {
            if (c.answer)
                prompt->answer(c.answer,
                               ofDocument ? "Delete deed? Are you sure?" : "Delete Acme? Are you sure?");
            else
                prompt->answer(ui::vbOK, "Access is denied.");
            const core::Outcome asked = ofDocument ? actions.askDeleteDocument(folder, doc, "deed")
                                                   : actions.askDeleteFolder(folder, "Acme");
            EXPECT_EQ(windowhost::settle(asked), c.kind);
            EXPECT_EQ(s().handover.CurrentMainID, folder);
            if (c.answer) {
                EXPECT_EQ(prompt->boxes().last().style,
                          ui::vbYesNo | ui::vbCritical | (ofDocument ? 0 : int(ui::vbDefaultButton2)));
            }
        }
        // The document became the current one only where it may go.
        EXPECT_EQ(s().handover.CurrentDocID, c.answer ? doc : 0);
        EXPECT_EQ(count("SELECT count(*) FROM tblDocuments WHERE DocID = ?", {doc}), 1);
        EXPECT_EQ(count("SELECT count(*) FROM tblMain WHERE MainID = ?", {folder}), 1);
    }
}

// The deletions work on the current folder and document: a version goes
// with its file and its chain keeps the one before; a folder goes whole. A
// failure before the commit keeps everything and says why.
TEST_P(SelectActionsTest, DeletionsRemoveWhatTheSessionHoldsOrNothingAndSayWhy) {
    const qint32 folder = addFolder({{"CLIENT", "Acme"}});
    const qint32 first = addDocument(folder, {{"TITLE", "v1"}});
    const qint32 second = addDocument(folder, {{"TITLE", "v2"}}, first);
    addFileRow(second, storeTiff(folder, QStringLiteral("v2.tif")));
    const QString file = store + core::storeFolderName(folder) + QStringLiteral("/v2.tif");
    s().rights.LogEnabled = s().rights.LogDel = true;
    s().handover.CurrentMainID = folder;
    s().handover.CurrentDocID = second;
    records::SelectActions actions(s());

    core::seam::setStepHook([](const char* step) {
        if (std::string(step) == "rows") throw MirlError(999, "test", "injected");
    });
    prompt->answer(ui::vbOK, "test - 999 - injected");
    EXPECT_EQ(windowhost::settle(actions.DeleteDoc()), Kind::Failed);
    prompt->answer(ui::vbOK, "DeleteFolder:  - 999 - injected");
    EXPECT_EQ(windowhost::settle(actions.DeleteFolder()), Kind::Failed);
    core::seam::setStepHook({});
    EXPECT_EQ(count("SELECT count(*) FROM tblDocuments WHERE MainID = ?", {folder}), 2);
    EXPECT_TRUE(QFile::exists(file));

    EXPECT_EQ(windowhost::settle(actions.DeleteDoc()), Kind::Done);
    EXPECT_EQ(count("SELECT count(*) FROM tblDocuments WHERE DocID = ?", {second}), 0);
    EXPECT_EQ(count("SELECT DocID FROM tblVerLatest WHERE VerDocID = ?", {first}), first);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(
        count(
            "SELECT count(*) FROM tblHistory WHERE Funct = 'Desktop Client - Delete Document' AND DocID = ?",
            {second}),
        1);

    EXPECT_EQ(windowhost::settle(actions.DeleteFolder()), Kind::Done);
    EXPECT_EQ(count("SELECT count(*) FROM tblMain WHERE MainID = ?", {folder}), 0);
    EXPECT_EQ(count("SELECT count(*) FROM tblDocuments WHERE MainID = ?", {folder}), 0);
}

// A move needs the edit right outside the viewer edition and a Yes; its
// documents move in order, each with its chain, and one that fails stops
// the move there, the ones before it moved.
TEST_P(SelectActionsTest, AMoveIsAskedForThenMovesEachChainUntilOneFails) {
    records::SelectActions actions(s());
    prompt->answer(ui::vbOK, "Access is denied.");
    EXPECT_EQ(windowhost::settle(actions.confirmMove(true)), Kind::Failed);
    s().rights.PermAdmin = false;
    s().rights.PermEdit = false;
    prompt->answer(ui::vbOK, "Access is denied.");
    EXPECT_EQ(windowhost::settle(actions.confirmMove(false)), Kind::Failed);
    s().rights.PermEdit = true;
    prompt->answer(ui::vbNo, "Do you want to move document(s) to a different folder?");
    EXPECT_EQ(windowhost::settle(actions.confirmMove(false)), Kind::Cancelled);
    prompt->answer(ui::vbYes, "Do you want to move document(s) to a different folder?");
    EXPECT_EQ(windowhost::settle(actions.confirmMove(false)), Kind::Done);

    const qint32 from = addFolder({{"CLIENT", "From"}}), to = addFolder({{"CLIENT", "To"}});
    const qint32 a = addDocument(from, {{"TITLE", "a"}});
    const qint32 b = addDocument(from, {{"TITLE", "b"}});
    const qint32 bNext = addDocument(from, {{"TITLE", "b2"}}, b);
    const qint32 c = addDocument(from, {{"TITLE", "c"}});
    for (const qint32 d : {a, b, bNext, c})
        addFileRow(d, storeTiff(from, QStringLiteral("%1.tif").arg(d)));
    EXPECT_TRUE(actions.makeTargetFolder(to).isDone());
    EXPECT_TRUE(QDir(store + core::storeFolderName(to)).exists());

    int copies = 0;
    core::seam::setStepHook([&](const char* step) {
        // The fourth file copied is c's: a and both versions of b went before.
        if (std::string(step) == "copied" && ++copies == 4) throw MirlError(999, "test", "injected");
    });
    QStringList left;
    int moved = 0;
    core::Outcome stopped;
    for (const qint32 d : {a, b, c}) {
        stopped = actions.moveDocument(d, to, left);
        if (!stopped.isDone()) break;
        ++moved;
    }
    core::seam::setStepHook({});
    EXPECT_EQ(moved, 2);
    EXPECT_TRUE(left.isEmpty());
    prompt->answer(ui::vbOK, "RNodes: 999 - injected");
    EXPECT_EQ(windowhost::settle(records::SelectActions::moveEnded(left, std::move(stopped))), Kind::Failed);
    for (const qint32 d : {a, b, bNext})
        EXPECT_EQ(count("SELECT MainID FROM tblDocuments WHERE DocID = ?", {d}), to) << d;
    EXPECT_EQ(count("SELECT MainID FROM tblDocuments WHERE DocID = ?", {c}), from);

    // A store folder that cannot be made (a file has its name) refuses.
    const qint32 blocked = addFolder({{"CLIENT", "Blocked"}});
    QFile plain(store + core::storeFolderName(blocked));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    prompt->answer(ui::vbOK, "Unable to create " + store + core::storeFolderName(blocked));
    EXPECT_EQ(windowhost::settle(actions.makeTargetFolder(blocked)), Kind::Failed);
}

// The record of a folder that exists becomes current.
TEST_P(SelectActionsTest, AFolderRecordIsFoundOrRefused) {
    const qint32 folder = addFolder({{"CLIENT", "Acme"}});
    records::SelectActions actions(s());

    s().handover.CurrentMainID = 0;
    EXPECT_FALSE(windowhost::settle(actions.openFolderRecord(folder + 100)));
    EXPECT_EQ(s().handover.CurrentMainID, 0);
    EXPECT_TRUE(windowhost::settle(actions.openFolderRecord(folder)));
    EXPECT_EQ(s().handover.CurrentMainID, folder);
}

MIRL_DB_TEST_SUITE(SelectActionsTest);

} // namespace
} // namespace mirl::test
