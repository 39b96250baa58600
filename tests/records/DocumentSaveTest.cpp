// What the document forms save, without a form, on both database kinds: the
// new-version rule (a document of its own, the next version of the chain
// asked for, or nothing), the update with its expiry row, the TIFF import's
// document with its built file, and the new document taken back when its
// source brought no page.

#include "records/DocumentSave.h"
#include "core/Session.h"
#include "core/fields/FieldRows.h"
#include "core/store/ImageStore.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/TestEnv.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "workspace/DocumentCommands.h"
#include "workspace/DocumentCommandsView.h"
#include "workspace/frmMainQV.h"

#include <QDate>
#include <QFileInfo>

using namespace mirl;
using records::DocumentSave;
using records::ExpiryEntry;
using records::RowEntry;

namespace {

// Fixture for the DocumentSave tests. Before each test it adds a TITLE document field, turns on
// every history switch and makes a fresh folder. SetUp stops early when the base setup was skipped
// or failed, so nothing is created on a database kind that is not available.
class DocumentSaveTest : public test::WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        addDocField(QStringLiteral("TITLE"));
        // All four log switches are on, so adds, updates and deletes each write the tblhistory row
        // that the tests compare.
        s().rights.LogEnabled = s().rights.LogAdd = s().rights.LogUpdate = s().rights.LogDel = true;
        folder = addFolder();
    }
    // The rows of the document form with TITLE typed.
    QList<RowEntry> titled(const QString& title) {
        // Takes the third of the document's field rows as the typed column. The entry's third
        // member stays empty, so only the title text differs from case to case.
        const QList<core::FieldRow> columns = core::documentFieldRows(s().link);
        return {{columns.at(2), title, QString()}};
    }
    // Each history row in insertion order as "funct|mainid|docid", for example "Desktop Client -
    // Add Document|<folder>|<doc>".
    QStringList history() {
        return rows(QStringLiteral("select funct, mainid, docid from tblhistory order by histid"));
    }
    // "VerNum|DocID" of a chain, then "latest DocID".
    QStringList chain(qint32 verDocID) {
        return rows(QStringLiteral("select vernum, docid from tblver where verdocid=? order by vernum"),
                    {verDocID}) +
               rows(QStringLiteral("select docid from tblverlatest where verdocid=?"), {verDocID});
    }
    int documents() { return conn().scalar(QStringLiteral("select count(*) from tblDocuments")).toInt(); }
    // The text of the last report's box, or an empty string when the outcome reported nothing. The
    // refusal checks compare against this text.
    static QString told(const core::Outcome& o) {
        return o.reports().empty() ? QString() : o.reports().back().box.text;
    }

    // The folder made in SetUp. Every add and update in these tests targets it unless a test makes
    // another.
    qint32 folder = 0;
};

TEST_P(DocumentSaveTest, AnAddMakesADocumentOfItsOwnOrTheNextVersionOfTheChainAskedForAndNothingElse) {
    const qint32 v1 = addDocument(folder, {{"TITLE", "Lease"}});
    const qint32 v2 = addDocument(folder, {{"TITLE", "Lease 2"}}, v1);
    const qint32 gone = addDocument(folder, {{"TITLE", "Gone"}});
    // Deleting the version rows and the document leaves an id that named a chain once but now
    // names none.
    conn().exec(QStringLiteral("delete from tblVer where VerDocID=?"), {gone});
    conn().exec(QStringLiteral("delete from tblVerLatest where VerDocID=?"), {gone});
    conn().exec(QStringLiteral("delete from tblDocuments where DocID=?"), {gone});
    // A document in a second folder, so that asking for a version of its chain can be refused as
    // another folder's.
    const qint32 elsewhere = addFolder();
    const qint32 theirs = addDocument(elsewhere, {{"TITLE", "Theirs"}});

    // What each case must leave behind: a document that starts its own chain, version 3 of the
    // lease chain, or no row at all.
    enum Made { Own, NextOfLease, Nothing };
    const struct {
        const char* name;
        DocumentSave save;
        Made made;
        QString refusal; // the failure box's start and a piece of it
    } cases[] = {
        {"a new document", DocumentSave(s()), Own, {}},
        {"the next version of the lease", DocumentSave::newVersionOf(s(), v1), NextOfLease, {}},
        {"a version of no chain", DocumentSave::newVersionOf(s(), 0), Nothing,
         QStringLiteral("The document has no versions.")},
        {"a version of a chain deleted meanwhile", DocumentSave::newVersionOf(s(), gone), Nothing,
         QStringLiteral("no longer exist")},
        {"a version of another folder's chain", DocumentSave::newVersionOf(s(), theirs), Nothing,
         QStringLiteral("belong to another folder")},
    };
    // The count and the history are taken first, so a refused case can be shown to have written
    // neither a document nor a history row.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        const int before = documents();
        const QStringList logged = history();
        // addsVersion is true for every newVersionOf save, even one that is then refused, and
        // false only for the plain DocumentSave.
        EXPECT_EQ(c.save.addsVersion(), c.made != Own);
        core::Result<qint32> added = c.save.add(QString::number(folder), titled(c.name), {});
        // The show-image-on-row-change flag is expected to be set after every add, whether the add
        // succeeded or was refused.
        EXPECT_TRUE(s().handover.ShowImageOnRowChange);
        if (c.made == Nothing) {
            EXPECT_EQ(added.value, 0);
            EXPECT_EQ(added.outcome.kind(), core::Outcome::Kind::Failed);
            EXPECT_TRUE(told(added.outcome).startsWith(QStringLiteral("Add Records: ")))
                << told(added.outcome).toStdString();
            EXPECT_TRUE(told(added.outcome).contains(c.refusal)) << told(added.outcome).toStdString();
            EXPECT_EQ(documents(), before);
            EXPECT_EQ(history(), logged);
            continue;
        }
        // ASSERT rather than EXPECT, so the chain and history checks below never run with a zero
        // id.
        ASSERT_NE(added.value, 0) << told(added.outcome).toStdString();
        EXPECT_TRUE(added.outcome.isDone());
        EXPECT_EQ(s().handover.CurrentDocID, added.value);
        EXPECT_EQ(documents(), before + 1);
        if (c.made == Own) {
            // A document of its own starts a chain keyed by its own id, as version 1 and as the
            // latest.
            EXPECT_EQ(chain(added.value),
                      (QStringList{QStringLiteral("1|%1").arg(added.value), QString::number(added.value)}));
            EXPECT_EQ(history().last(),
                      QStringLiteral("Desktop Client - Add Document|%1|%2").arg(folder).arg(added.value));
        } else {
            // The chain stays keyed by v1. The new document is appended as version 3 after v1 and
            // v2 and becomes the chain's latest.
            EXPECT_EQ(chain(v1),
                      (QStringList{QStringLiteral("1|%1").arg(v1), QStringLiteral("2|%1").arg(v2),
                                   QStringLiteral("3|%1").arg(added.value), QString::number(added.value)}));
            EXPECT_EQ(history().last(),
                      QStringLiteral("Desktop Client - Add New Version|%1|%2").arg(folder).arg(added.value));
        }
    }
    // A folder number that is none is refused before anything is written.
    const int before = documents();
    // "x" is not a number, so the add stops with VB-style error 13 and the document count is
    // unchanged.
    core::Result<qint32> none = DocumentSave(s()).add(QStringLiteral("x"), titled(QStringLiteral("x")), {});
    EXPECT_EQ(told(none.outcome), QStringLiteral("Add Records: 13 - Type mismatch"));
    EXPECT_EQ(documents(), before);
}

TEST_P(DocumentSaveTest, AnUpdateWritesTheValuesAndKeepsRedatesOrRemovesTheExpiryRow) {
    const qint32 doc = addDocument(folder, {{"TITLE", "Old"}});
    // The date is typed as the form shows it, MM/dd/yyyy.
    const QDate day(2031, 5, 6);
    const QString dayText = day.toString(QStringLiteral("MM/dd/yyyy"));
    // The number of tblarch expiry rows for the document: 0 or 1.
    const auto expiry = [&] {
        return rows(QStringLiteral("select expdate from tblarch where docid=?"), {doc}).size();
    };
    // The cases run in order on one document, and each depends on the row the previous one left.
    // The first adds the row, the second re-dates it, the third (both flags false) keeps it, and
    // the fourth (first flag true, second false) removes it.
    const struct {
        const char* name;
        ExpiryEntry entry;
        int rowsAfter;
    } cases[] = {
        {"ticked with a date: added", {true, true, dayText}, 1},
        {"ticked again: re-dated, still one", {true, true, dayText}, 1},
        {"the folder's expiry in force: kept", {false, false, QString()}, 1},
        {"not ticked: removed", {true, false, dayText}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::Result<qint32> updated =
            DocumentSave(s()).update(QString::number(folder), QString::number(doc), titled(c.name), c.entry);
        // A successful update returns the document's own id.
        EXPECT_EQ(updated.value, doc) << told(updated.outcome).toStdString();
        EXPECT_EQ(expiry(), c.rowsAfter);
        // The title takes each case's name, which shows that the values were written in every
        // round.
        EXPECT_EQ(
            conn().scalar(QStringLiteral("select \"TITLE\" from tblDocuments where docid=?"), {doc}).toString(),
            QString::fromLatin1(c.name));
        EXPECT_EQ(history().last(),
                  QStringLiteral("Desktop Client - Update Document|%1|%2").arg(folder).arg(doc));
    }
    // No version row changes on an update.
    EXPECT_EQ(chain(doc), (QStringList{QStringLiteral("1|%1").arg(doc), QString::number(doc)}));
    // A document gone meanwhile: nothing written, told.
    conn().exec(QStringLiteral("delete from tblDocuments where docid=?"), {doc});
    // Updating a document that was deleted meanwhile returns 0, and its box text starts
    // "UpdateRecord:  - " with two spaces.
    core::Result<qint32> gone = DocumentSave(s()).update(QString::number(folder), QString::number(doc),
                                                         titled(QStringLiteral("New")), {});
    EXPECT_EQ(gone.value, 0);
    EXPECT_TRUE(told(gone.outcome).startsWith(QStringLiteral("UpdateRecord:  - ")))
        << told(gone.outcome).toStdString();
}

// The import's document takes the built file into the store under its own
// name and removes it from the temporary folder, with no history entry; a
// built file gone is told in the import's words and writes nothing.
TEST_P(DocumentSaveTest, TheImportsDocumentTakesItsBuiltFileIntoTheStore) {
    // A built two-page TIFF in a fresh temporary folder, with pages numbered 1 and 2.
    const QString built = test::freshDir(QStringLiteral("temp")) + QStringLiteral("/i1234567.tif");
    test::writePages(built, {1, 2});
    const QStringList logged = history();
    core::Result<qint32> added =
        DocumentSave::withFile(s(), built)
            .add(QString::number(folder), titled(QStringLiteral("Scan")), ExpiryEntry::none());
    ASSERT_NE(added.value, 0) << told(added.outcome).toStdString();
    // The stored path is the folder's document folder plus the built file's own name, and
    // tbldocpath holds exactly that path.
    const QString stored = core::GetDocFolder(s().link, folder) + QStringLiteral("/i1234567.tif");
    EXPECT_EQ(rows(QStringLiteral("select imagepath from tbldocpath where docid=?"), {added.value}),
              QStringList{stored});
    // Both pages reach the store in their original order.
    EXPECT_EQ(test::pageIds(store + stored), (QList<int>{1, 2}));
    EXPECT_FALSE(QFileInfo::exists(built));
    EXPECT_EQ(history(), logged);
    // Two entries: one version row and the latest row.
    EXPECT_EQ(chain(added.value).size(), 2) << "a version row, so that the folder lists it";

    // The same built path is used again, and the file is gone after the first import.
    const int before = documents();
    core::Result<qint32> missing =
        DocumentSave::withFile(s(), built)
            .add(QString::number(folder), titled(QStringLiteral("Scan")), ExpiryEntry::none());
    EXPECT_EQ(missing.value, 0);
    // The box text is the import's own "53 File not found: " followed by the path.
    EXPECT_EQ(told(missing.outcome), QStringLiteral("53 File not found: ") + built);
    EXPECT_EQ(documents(), before);
}

// A new document whose source brought no page is kept only when the user
// says so; the user who added it takes it back without the right to delete.
// A version, or a document that got its page, is not asked about.
TEST_P(DocumentSaveTest, ANewDocumentWithoutAPageIsAskedAboutAndTakenBackByTheUserWhoAddedIt) {
    // Not an admin but allowed to add. The second case shows that the adding user can still take
    // the document back without a delete right.
    s().rights.PermAdmin = false;
    s().rights.PermAdd = true;
    workspace::frmMainQV& w = open(folder);
    core::WorkspaceView& view = w.documentView().workspace();
    const QString question = QStringLiteral(
        "No page came in, so the new document has no pages.\nKeep the document without pages?");

    // Answered Yes, the page-less document stays stored.
    DocumentSave kept(s());
    const qint32 first = kept.add(QString::number(folder), titled(QStringLiteral("Kept")), {}).value;
    core::Outcome asked = kept.keepOnlyWithPages(view);
    ASSERT_TRUE(asked.asks());
    EXPECT_EQ(asked.question().text, question);
    EXPECT_TRUE(asked.answer(ui::vbYes).isDone());
    EXPECT_EQ(
        conn().scalar(QStringLiteral("select count(*) from tblDocuments where docid=?"), {first}).toInt(), 1);

    // Answered No, the document, its version rows and nothing else go, and a Delete Document
    // history row is written.
    DocumentSave dropped(s());
    const qint32 second = dropped.add(QString::number(folder), titled(QStringLiteral("Dropped")), {}).value;
    ASSERT_NE(second, 0);
    // The form leaves the workspace standing on the new document.
    workspace::WorkspaceDocumentHost(w.documentView()).showSavedDocument(second, true);
    EXPECT_TRUE(dropped.keepOnlyWithPages(view).answer(ui::vbNo).isDone());
    EXPECT_EQ(
        conn().scalar(QStringLiteral("select count(*) from tblDocuments where docid=?"), {second}).toInt(),
        0);
    EXPECT_TRUE(chain(second).isEmpty());
    EXPECT_EQ(history().last(),
              QStringLiteral("Desktop Client - Delete Document|%1|%2").arg(folder).arg(second));

    DocumentSave paged(s());
    const qint32 third = paged.add(QString::number(folder), titled(QStringLiteral("Paged")), {}).value;
    // A file row gives the third document a page, so it is not asked about.
    addFileRow(third, storeTiff(folder, QStringLiteral("p.tif")));
    EXPECT_FALSE(paged.keepOnlyWithPages(view).asks());

    // A new version of the first document, still without a page, is not asked about either.
    DocumentSave version = DocumentSave::newVersionOf(s(), first);
    ASSERT_NE(version.add(QString::number(folder), titled(QStringLiteral("Kept 2")), {}).value, 0);
    EXPECT_FALSE(version.keepOnlyWithPages(view).asks());
}

MIRL_DB_TEST_SUITE(DocumentSaveTest);

} // namespace
