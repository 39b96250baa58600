// The indexing station's work without its window, on both database kinds:
// two stations on connections of their own claiming one batch, the refused
// choices, the checks of the entries and the values they give, and the
// commit and Delete down to the end of the batch, with a claim taken over
// meanwhile.

#include "IndexFixture.h"

#include "batch/IndexStation.h"
#include "platform/db/FieldTypes.h"
#include "tests/support/QtPrinters.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <memory>

using namespace mirl;
using batch::Choice;
using batch::IndexEntry;
using batch::IndexStation;
using batch::Next;
using batch::Step;

namespace {

// Collects the names in the order the station returns them, so each comparison checks both which
// batches are waiting and their order; no rows give an empty list.
QStringList names(const QList<batch::BatchRow>& rows) {
    QStringList out;
    for (const batch::BatchRow& r : rows)
        out << r.name;
    return out;
}

// The box an outcome shows last ("" for none), with its title after a bar when it has one.
QString lastIndexBox(const core::Outcome& o) {
    // No reports give the empty string, which the case table below reads as "accepted". Only the
    // last report is compared, so earlier boxes of the same outcome are never checked here.
    if (o.reports().empty()) return {};
    const ui::Box& box = o.reports().back().box;
    // With a title, text "X" and title "Batches" give "X|Batches", which is why the refused
    // choices below check the end of the string for "|Batches".
    return box.title.isEmpty() ? box.text : box.text + QLatin1Char('|') + box.title;
}

// A field's value as a case lists it: "NAME=value", "NAME=null".
QString shown(const QString& name, const QVariant& v) {
    // Printing null as "null" separates a column sent empty from one sent as null: the blank entry
    // of a text list gives "KIND=", while an untouched number gives "PAGES=null".
    return name + QLatin1Char('=') + (v.isNull() ? QStringLiteral("null") : v.toString());
}

// The tail of the message for a batch that is deleted or held by another station; each check puts
// the batch name in front, as in "Monday" + kGone.
const QString kGone = QStringLiteral(" is no longer available for Indexing. Please select a different batch.");

} // namespace

class IndexStationTest : public test::IndexTest {
protected:
    // The first row of the query, with status, user name and station address joined by bars, as in
    // "22|<user>|<address>". value(0) gives an empty string once the batch row is deleted.
    QString claimOf(qint32 id) {
        return rows(QStringLiteral("SELECT Status, UserID, StationID FROM tblBatch WHERE BatchID = ?"), {id})
            .value(0);
    }
    // The stamper has nothing to tell while stamping is off.
    static void noBoxes(core::Outcome o) {
        // The outcome is taken by value so this can be handed to commit as the stamper callback;
        // on failure the last box is printed.
        EXPECT_TRUE(o.reports().empty()) << lastIndexBox(o).toStdString();
    }
};

// Both stations list the batch before either claims it. After the first claim the second is
// refused, and its waiting list empties because the batch is no longer Index Ready.
TEST_P(IndexStationTest, OfTwoStationsOnlyOneHoldsABatchUntilItHandsItBack) {
    const qint32 id = readyBatch(QStringLiteral("Monday"), {1, 1});
    IndexStation a(s);
    auto b = std::make_unique<IndexStation>(secondSession());
    EXPECT_EQ(names(a.waitingBatches().value), QStringList{QStringLiteral("Monday")});
    EXPECT_EQ(names(b->waitingBatches().value), QStringList{QStringLiteral("Monday")});

    const core::Result<Choice> first = a.choose(id, QStringLiteral("Monday"));
    EXPECT_EQ(first.value, Choice::Claimed);
    EXPECT_TRUE(first.outcome.isDone());
    // A claim also records the batch's target folder, the one readyBatch put into MainID.
    EXPECT_EQ(a.targetFolder(), folder);
    const core::Result<Choice> second = b->choose(id, QStringLiteral("Monday"));
    EXPECT_EQ(second.value, Choice::Gone);
    EXPECT_EQ(lastIndexBox(second.outcome), QStringLiteral("Monday") + kGone);
    EXPECT_EQ(b->claimed(), 0);
    // The claim row carries the user and station address of the fixture's own session.
    EXPECT_EQ(claimOf(id), QStringLiteral("22|O'Brien|10.0.0.7"));
    EXPECT_TRUE(b->waitingBatches().value.isEmpty());

    // The lowest document first, its file judged; choosing the batch it
    // holds again keeps the claim.
    EXPECT_EQ(a.nextDocument().value, Next::Shown);
    EXPECT_EQ(a.current()->docNum, 1);
    EXPECT_TRUE(a.shownFile());
    EXPECT_TRUE(a.fileRefusal().isDone());
    // Choosing the batch already held returns Claimed again and does not give it up.
    EXPECT_EQ(a.choose(id, QStringLiteral("Monday")).value, Choice::Claimed);
    EXPECT_EQ(a.documentsLeft(QStringLiteral("Test")).value, 2);

    // Handed back, the other station takes it; a station that goes hands
    // back what it holds.
    EXPECT_TRUE(a.release().isDone());
    EXPECT_EQ(a.claimed(), 0);
    EXPECT_FALSE(a.current());
    EXPECT_EQ(statusOf(id), batch::status::IndexReady);
    EXPECT_EQ(b->choose(id, QStringLiteral("Monday")).value, Choice::Claimed);
    EXPECT_EQ(claimOf(id), QStringLiteral("22|bea|10.0.0.8"));
    // Destroying the station hands back what it holds, without a call to release.
    b.reset();
    EXPECT_EQ(statusOf(id), batch::status::IndexReady);
}

// Whatever becomes of a new choice, the batch held before goes back to the
// queue: a station never holds two batches, nor one it did not choose last.
TEST_P(IndexStationTest, ANewChoiceHandsBackTheBatchHeldEvenWhenItCannotBeClaimed) {
    const qint32 one = readyBatch(QStringLiteral("One"), {1});
    const qint32 two = readyBatch(QStringLiteral("Two"), {1});
    IndexStation a(s);
    ASSERT_EQ(a.choose(one, QStringLiteral("One")).value, Choice::Claimed);
    ASSERT_EQ(a.nextDocument().value, Next::Shown);
    // A new choice made while a document of "One" is shown: "One" goes back to the queue before
    // "Two" is claimed, and the shown document is dropped.
    const core::Result<Choice> again = a.choose(two, QStringLiteral("Two"));
    EXPECT_EQ(again.value, Choice::Claimed);
    EXPECT_TRUE(again.outcome.isDone());
    EXPECT_EQ(a.claimed(), two);
    EXPECT_FALSE(a.current()) << "no document of the batch handed back";
    EXPECT_EQ(statusOf(one), batch::status::IndexReady);
    EXPECT_EQ(claimOf(two), QStringLiteral("22|O'Brien|10.0.0.7"));

    // The other station takes the first batch; this one asks for it and is
    // told it is gone, and lets go of the second all the same.
    IndexStation b(secondSession());
    ASSERT_EQ(b.choose(one, QStringLiteral("One")).value, Choice::Claimed);
    // The refused choice still gives up "Two", so after a Gone the station holds nothing.
    const core::Result<Choice> taken = a.choose(one, QStringLiteral("One"));
    EXPECT_EQ(taken.value, Choice::Gone);
    EXPECT_EQ(lastIndexBox(taken.outcome), QStringLiteral("One") + kGone);
    EXPECT_EQ(a.claimed(), 0);
    EXPECT_EQ(statusOf(two), batch::status::IndexReady);
    EXPECT_EQ(b.choose(two, QStringLiteral("Two")).value, Choice::Claimed);
    EXPECT_EQ(claimOf(two), QStringLiteral("22|bea|10.0.0.8"));
    // The second station held "One"; its own choice of "Two" handed "One" back.
    EXPECT_EQ(statusOf(one), batch::status::IndexReady) << "handed back by the other station in turn";
}

TEST_P(IndexStationTest, ChoicesThatCannotBeClaimedAreToldAndHoldNothing) {
    const qint32 gone = readyBatch(QStringLiteral("Gone"), {1});
    const qint32 orphan = readyBatch(QStringLiteral("Orphan"), {1});
    // The orphan batch is pointed at a fresh folder, and that folder's tblMain row is then
    // deleted, so its MainID names no folder.
    const qint32 orphanFolder = addFolder();
    conn().exec(QStringLiteral("UPDATE tblBatch SET MainID = ? WHERE BatchID = ?"),
                {QString::number(orphanFolder), orphan});
    conn().exec(QStringLiteral("DELETE FROM tblMain WHERE MainID = ?"), {orphanFolder});
    // A job whose folder is the image store holds no batch area.
    const qint32 storeJob = addJob(QStringLiteral("Store"), s.link.ImageStoragePath);
    const qint32 forged = addBatch(storeJob, QStringLiteral("Forged"), batch::status::IndexReady);
    conn().exec(QStringLiteral("UPDATE tblBatch SET MainID = ? WHERE BatchID = ?"), {QString::number(folder), forged});
    // A batch with no pages writes no TIFF and so no folder; the folder is made by hand so the end
    // of the batch can be seen to remove it.
    const qint32 empty = readyBatch(QStringLiteral("Empty"), {});
    const QString emptyFolder = folderOf(empty);
    QDir().mkpath(emptyFolder);
    // The batch row and its folder are deleted, yet the station is still asked for it by id and
    // name.
    batch::deleteBatch(conn(), core::SiteTrees::of(s.link), gone, batch::BatchFolder::Remove);

    IndexStation station(s);
    core::Result<Choice> c = station.choose(gone, QStringLiteral("Gone"));
    EXPECT_EQ(c.value, Choice::Gone);
    EXPECT_EQ(lastIndexBox(c.outcome), QStringLiteral("Gone") + kGone);

    c = station.choose(orphan, QStringLiteral("Orphan"));
    // A missing folder is refused as NoFolder, with an OK-only critical box titled Batches, and
    // the batch row is left untouched.
    EXPECT_EQ(c.value, Choice::NoFolder);
    EXPECT_EQ(lastIndexBox(c.outcome),
              QStringLiteral(
                  "Orphan is an invalid batch. The original folder that was assigned to this batch is no "
                  "long available. Please select a different batch to index.|Batches"));
    EXPECT_EQ(c.outcome.reports().back().box.style, ui::vbOKOnly | ui::vbCritical);
    EXPECT_EQ(statusOf(orphan), batch::status::IndexReady) << "its row stays as it was";

    c = station.choose(forged, QStringLiteral("Forged"));
    EXPECT_EQ(c.value, Choice::Refused);
    // Only the start and the title of this message are compared.
    EXPECT_TRUE(lastIndexBox(c.outcome).startsWith(QStringLiteral("Batch Forged cannot be indexed. ")));
    EXPECT_TRUE(lastIndexBox(c.outcome).endsWith(QStringLiteral("|Batches")));
    EXPECT_EQ(statusOf(forged), batch::status::IndexReady);
    EXPECT_EQ(station.claimed(), 0);

    // A batch without documents is claimed and ends at once, with its folder.
    EXPECT_EQ(station.choose(empty, QStringLiteral("Empty")).value, Choice::Claimed);
    EXPECT_EQ(station.nextDocument().value, Next::Ended);
    EXPECT_EQ(station.claimed(), 0);
    EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {empty}), 0);
    EXPECT_FALSE(QFileInfo::exists(emptyFolder));
}

TEST_P(IndexStationTest, EntriesAreCheckedInRowOrderAndGiveTheValuesTheColumnsTake) {
    addDocField(QStringLiteral("TITLE"), db::type::VarWChar, 50);
    addDocField(QStringLiteral("PAGES"), db::type::Integer, 4);
    addDocField(QStringLiteral("DATED"), db::type::Date, 8);
    addDocField(QStringLiteral("KIND"), db::type::VarWChar, 20, {QStringLiteral("memo"), QStringLiteral("brief")});
    addDocField(QStringLiteral("NUM"), db::type::Integer, 4, {QStringLiteral("7"), QStringLiteral("x")});
    IndexStation station(s);
    // Five fields were added, and seven columns are reported. The test fills index 1 with the
    // folder number, and the added fields take indexes 2 to 6 in the order they were added.
    ASSERT_TRUE(station.loadColumns().isDone());
    ASSERT_EQ(station.columns().size(), 7);
    enum { kTitle = 2, kPages, kDated, kKind, kNum };
    // The expected date goes through the dialect, so the same expectation holds whichever database
    // kind the suite runs on.
    const QString dec1 = shown(QStringLiteral("DATED"),
                               conn().dialect().dateValue(QDateTime(QDate(2005, 12, 1), QTime(0, 0))));

    // "typed" sets entries by column index. In these cases the second part of an entry is used
    // only for the rows that have a value list. "after" with index 0 means no check, because no
    // tested column is index 0.
    struct Case {
        const char* name;
        QList<QPair<int, IndexEntry>> typed;
        const char* message; // "" accepted
        int entry;           // the entry refused (-1: none in particular)
        bool onList;
        QStringList fields;                     // accepted: the values, in column order
        QPair<int, IndexEntry> after;           // an entry as the checks left it
    };
    const QString jan5 = shown(QStringLiteral("DATED"),
                               conn().dialect().dateValue(QDateTime(QDate(2004, 1, 5), QTime(0, 0))));
    const char* none = "You must fill out at least one field.";
    const char* number = "Please enter a valid number.";
    const char* date = "Please enter a valid date in this format (mm/dd/yy).";
    // The expected field lists show that an empty text column is left out, while a number or date
    // column is always sent, as null when empty. Trimming happens before the "at least one field"
    // check. One-digit days pass but a one-digit month does not. "04" becomes 2004. Dates are
    // written back into the entry as mm/dd/yyyy. 3000000000 is above 2147483647, the largest
    // 32-bit signed value.
    const Case cases[] = {
        {"nothing", {}, none, -1, false, {}, {}},
        {"blanks only", {{kTitle, {QStringLiteral("   "), {}}}}, none, -1, false, {}, {kTitle, {}}},
        {"the blank entry of a text list",
         {{kKind, {{}, QStringLiteral(" ")}}},
         "",
         -1,
         false,
         {"PAGES=null", "DATED=null", "KIND=", "NUM=null"},
         {}},
        {"typed texts trimmed, dates month first",
         {{kTitle, {QStringLiteral(" A title "), {}}}, {kPages, {QStringLiteral("12"), {}}},
          {kDated, {QStringLiteral("12/1/2005"), {}}}, {kNum, {{}, QStringLiteral("7")}}},
         "",
         -1,
         false,
         {"TITLE=A title", "PAGES=12", dec1, "NUM=7"},
         {kDated, {QStringLiteral("12/01/2005"), {}}}},
        {"a number", {{kPages, {QStringLiteral("12"), {}}}}, "", -1, false, {"PAGES=12", "DATED=null", "NUM=null"}, {}},
        {"not a number", {{kPages, {QStringLiteral("12a"), {}}}}, number, kPages, false, {}, {}},
        {"a two-digit year",
         {{kDated, {QStringLiteral("01/05/04"), {}}}},
         "",
         -1,
         false,
         {"PAGES=null", jan5, "NUM=null"},
         {kDated, {QStringLiteral("01/05/2004"), {}}}},
        {"a four-digit year",
         {{kDated, {QStringLiteral("01/05/2004"), {}}}},
         "",
         -1,
         false,
         {"PAGES=null", jan5, "NUM=null"},
         {kDated, {QStringLiteral("01/05/2004"), {}}}},
        {"the year 1800", {{kDated, {QStringLiteral("01/05/1800"), {}}}}, date, kDated, false, {}, {}},
        {"no such day", {{kDated, {QStringLiteral("13/45/2004"), {}}}}, date, kDated, false, {}, {}},
        {"a list's entry that is no number", {{kNum, {{}, QStringLiteral("x")}}}, number, kNum, true, {}, {}},
        {"the blank entry of a number list", {{kNum, {{}, QStringLiteral(" ")}}}, number, kNum, true, {}, {}},
        {"a number beyond 32 bits", {{kPages, {QStringLiteral("3000000000"), {}}}}, number, kPages, false, {}, {}},
        {"a one-digit month", {{kDated, {QStringLiteral("1/5/2004"), {}}}}, date, kDated, false, {}, {}},
        {"the first refusal stops",
         {{kPages, {QStringLiteral("x"), {}}}, {kDated, {QStringLiteral(" bad "), {}}}},
         number,
         kPages,
         false,
         {},
         {kDated, {QStringLiteral(" bad "), {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh entries, because checkEntries rewrites them in place, such
        // as the date it reformats. Entry 1 carries the folder number, as the window's row 2 does.
        QList<IndexEntry> entries(station.columns().size());
        entries[1].text = QString::number(folder);
        for (const auto& [i, e] : c.typed)
            entries[i] = e;
        const core::Result<batch::EntryCheck> r = station.checkEntries(entries);
        const QString message = QString::fromUtf8(c.message);
        EXPECT_EQ(r.value.accepted, message.isEmpty());
        EXPECT_EQ(lastIndexBox(r.outcome), message);
        // Every refusal in the table is expected to be correctable; the refused entry and its list
        // flag are compared only when a message is expected.
        if (!message.isEmpty()) {
            EXPECT_TRUE(r.value.correctable);
            EXPECT_EQ(r.value.entry, c.entry);
            EXPECT_EQ(r.value.onList, c.onList);
        }
        QStringList fields;
        for (const core::DocumentField& f : r.value.fields)
            fields << shown(f.name, f.value);
        EXPECT_EQ(fields, c.fields);
        // Reading the entry after the check shows what checkEntries left there. In the last case "
        // bad " is untouched, because the check stopped at the number.
        if (c.after.first) {
            EXPECT_EQ(entries.at(c.after.first).text, c.after.second.text);
        }
    }
}

TEST_P(IndexStationTest, CommitAndDeleteTakeDocumentsOffUntilTheBatchEndsAndATakenClaimWritesNothing) {
    addDocField(QStringLiteral("TITLE"), db::type::VarWChar, 50);
    // Three documents with 2, 1 and 1 pages, and one document field; the two stations below share
    // the batch in turn.
    const qint32 id = readyBatch(QStringLiteral("Friday"), {2, 1, 1});
    const QList<batch::BatchDocRow> docs = batch::batchDocs(conn(), id);
    const QString own = folderOf(id);
    IndexStation a(s);
    ASSERT_TRUE(a.loadColumns().isDone());
    ASSERT_EQ(a.choose(id, QStringLiteral("Friday")).value, Choice::Claimed);
    ASSERT_EQ(a.nextDocument().value, Next::Shown);
    // Builds the entries the way the window sends them and returns the checked field values. This
    // also makes sure each title is accepted before it is committed.
    const auto entriesFor = [&](const QString& title) {
        QList<IndexEntry> entries(a.columns().size());
        entries[1].text = QString::number(folder);
        entries[2].text = title;
        core::Result<batch::EntryCheck> checked = a.checkEntries(entries);
        EXPECT_TRUE(checked.value.accepted);
        return checked.value.fields;
    };

    // The title " First " is stored trimmed as "First". "left" counts the two documents still in
    // the batch after the first is committed.
    core::Result<IndexStation::Committed> done = a.commit(entriesFor(QStringLiteral(" First ")), folder, noBoxes);
    EXPECT_EQ(done.value.step, Step::Done);
    EXPECT_EQ(done.value.left, 2);
    EXPECT_TRUE(done.outcome.isDone());
    const QString title = conn().dialect().quoteField(QStringLiteral("TITLE"));
    EXPECT_EQ(rows(QStringLiteral("SELECT MainID, %1 FROM tblDocuments").arg(title)),
              QStringList{QStringLiteral("%1|First").arg(folder)});
    // A commit hands the new document's DocID over to the session.
    EXPECT_EQ(s.handover.CurrentDocID, conn().scalar(QStringLiteral("SELECT DocID FROM tblDocuments")).toInt());
    // The committed document's file is gone from the batch folder, and nothing is current until
    // nextDocument is called.
    EXPECT_FALSE(QFileInfo::exists(docs.at(0).docPath));
    EXPECT_FALSE(a.current());

    // The manager sets the batch Ready and another station takes it: this
    // station's commit and Delete write nothing, and it holds nothing.
    ASSERT_EQ(a.nextDocument().value, Next::Shown);
    // This is the manager's step from In Progress back to Ready. It returns the status it wrote,
    // and the second station can then claim the batch.
    ASSERT_EQ(batch::setQueueState(conn(), id, batch::status::IndexInProgress, batch::State::Ready,
                                   QStringLiteral("admin"), QStringLiteral("st9")),
              batch::status::IndexReady);
    IndexStation b(secondSession());
    ASSERT_EQ(b.choose(id, QStringLiteral("Friday")).value, Choice::Claimed);
    // The claim was taken over, so the commit writes nothing: still one tblDocuments row, the
    // second file still there, and the station lets go of the batch.
    done = a.commit(entriesFor(QStringLiteral("Second")), folder, noBoxes);
    EXPECT_EQ(done.value.step, Step::Gone);
    EXPECT_EQ(lastIndexBox(done.outcome), QStringLiteral("Friday") + kGone);
    EXPECT_EQ(a.claimed(), 0);
    EXPECT_EQ(count(QStringLiteral("tblDocuments")), 1);
    EXPECT_TRUE(QFileInfo::exists(docs.at(1).docPath));
    // The Gone commit dropped the current document, so there is nothing to delete.
    EXPECT_EQ(a.deleteDocument().value, Step::Refused) << "nothing current";

    // The new holder deletes the rest; the last Delete ends the batch.
    for (int d = 1; d < docs.size(); ++d) {
        ASSERT_EQ(b.nextDocument().value, Next::Shown);
        EXPECT_EQ(b.current()->batchDocID, docs.at(d).batchDocID);
        EXPECT_EQ(b.deleteDocument().value, Step::Done);
        EXPECT_FALSE(QFileInfo::exists(docs.at(d).docPath));
    }
    // After the last Delete the batch row and folder are gone. The row count stays at one because
    // Delete writes no document.
    EXPECT_EQ(b.nextDocument().value, Next::Ended);
    EXPECT_EQ(count(QStringLiteral("tblBatch"), QStringLiteral("BatchID = ?"), {id}), 0);
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_EQ(count(QStringLiteral("tblDocuments")), 1);
}

MIRL_DB_TEST_SUITE(IndexStationTest);
