// The DocuShare delete and archive window: criteria and the flag word, the
// search and its result list, deleting on the server, archiving to a day
// folder with its log, and the workspace command that opens the window.

#include "docushare/DSDelete.h"
#include "docushare/DsSession.h"
#include "docushare/SearchRules.h"
#include "platform/ui/Busy.h"
#include "platform/ui/PeerTask.h"
#include "tests/docushare/DsFixture.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/User.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QListWidget>
#include <QPushButton>

#include <sys/stat.h>

namespace mirl::test {
namespace {

using docushare::DSDelete;
namespace user = test::user;
namespace flag = docushare::searchflag;

// Tests the delete-and-archive window against a fake server. The plain tests pin the pure rules:
// how a search form becomes criteria and a flag word, how the masked date boxes are read, the day
// tag, the handle taken from a list row and the archive log line. The DsArchiveTest fixture logs
// on, fixes the archive clock, selects DELETE mode with a fresh archive folder and makes one
// collection. Each parameterised test then builds a DSDelete, types criteria and clicks commands
// through simulated user input, and waits for PeerTask before it checks the list, the server's
// items and the scripted boxes. Answers to prompts are queued before the click that shows them, in
// the order the boxes appear.
TEST(DsSearchRules, EachCriterionSetsItsBit) {
    // Each case pairs a form with the flag word searchRequest must give. The seven form fields
    // are, in order, content type, name, summary, description, keywords, start date and end date.
    struct Case {
        docushare::SearchForm form;
        quint32 flags;
    };
    // The empty form still yields Base. The last case fills every field, and its expected word is
    // checked as a single literal.
    const Case cases[] = {
        {{}, flag::Base},
        {{"image/tiff", {}, {}, {}, {}, {}, {}}, flag::Base | flag::ContentType},
        {{{}, "memo", {}, {}, {}, {}, {}}, flag::Base | flag::Name},
        {{{}, {}, "sum", {}, {}, {}, {}}, flag::Base | flag::Summary},
        {{{}, {}, {}, "desc", {}, {}, {}}, flag::Base | flag::Description},
        {{{}, {}, {}, {}, "kw", {}, {}}, flag::Base | flag::Keywords},
        {{{}, {}, {}, {}, {}, "06/01/04", "__/__/__"}, flag::Base | flag::Created},
        // An end date alone is no criterion.
        {{{}, {}, {}, {}, {}, "__/__/__", "06/01/04"}, flag::Base},
        {{"text/plain", "a", "b", "c", "d", "01/01/04", "12/31/04"}, 0x10d5040},
    };
    // The name is streamed so that a failing case shows which form it was.
    for (const Case& c : cases)
        EXPECT_EQ(docushare::searchRequest(c.form).flags, c.flags) << c.form.name.toStdString();

    // cases[8] is the form with every field set. Its name field arrives as criteria.title.
    const docushare::SearchRequest all = docushare::searchRequest(cases[8].form);
    EXPECT_EQ(all.criteria.title, QStringLiteral("a"));
    EXPECT_EQ(all.criteria.summary, QStringLiteral("b"));
    EXPECT_EQ(all.criteria.description, QStringLiteral("c"));
    EXPECT_EQ(all.criteria.keywords, QStringLiteral("d"));
    EXPECT_EQ(all.criteria.createdFrom, QDate(2004, 1, 1));
    EXPECT_EQ(all.criteria.createdTo, QDate(2004, 12, 31));
    // With only a start date, createdTo is copied from createdFrom, so the search covers that
    // single day.
    const docushare::SearchRequest one = docushare::searchRequest(cases[6].form);
    EXPECT_EQ(one.criteria.createdFrom, QDate(2004, 6, 1));
    EXPECT_EQ(one.criteria.createdTo, QDate(2004, 6, 1));
}

TEST(DsSearchRules, DatesTagsAndRowHandles) {
    // Two-digit years are read here as 99 to 1999 and 04 to 2004. 02/29/04 is accepted because
    // 2004 is a leap year, while 02/30 and month 13 are rejected. The empty mask gives no date.
    EXPECT_EQ(docushare::boxDate("12/31/99"), QDate(1999, 12, 31));
    EXPECT_EQ(docushare::boxDate("02/29/04"), QDate(2004, 2, 29));
    EXPECT_FALSE(docushare::boxDate("02/30/04"));
    EXPECT_FALSE(docushare::boxDate("13/01/04"));
    EXPECT_FALSE(docushare::boxDate("__/__/__"));
    // boxTyped only asks whether anything was typed: a single digit in the mask is enough.
    EXPECT_FALSE(docushare::boxTyped("__/__/__"));
    EXPECT_TRUE(docushare::boxTyped("1_/__/__"));

    // The helper builds the tag from a local date and time, with minutes defaulting to zero.
    const auto tag = [](int y, int m, int d, int h, int min = 0) {
        return docushare::dayTag(QDateTime(QDate(y, m, d), QTime(h, min)));
    };
    // The tag holds through the morning and changes at noon, not at midnight. Midnight on 30
    // December 1899 gives "0", so the count starts from that day.
    EXPECT_EQ(tag(2004, 6, 1, 10), QStringLiteral("94FB"));
    EXPECT_EQ(tag(2004, 6, 1, 11, 59), QStringLiteral("94FB"));
    EXPECT_EQ(tag(2004, 6, 1, 12), QStringLiteral("94FC")); // 38139.5: the even 38140
    EXPECT_EQ(tag(2004, 6, 2, 12), QStringLiteral("94FC")); // 38140.5: the even 38140
    EXPECT_EQ(tag(2004, 6, 2, 13), QStringLiteral("94FD"));
    EXPECT_EQ(tag(1899, 12, 30, 0), QStringLiteral("0"));

    // The handle is the last parenthesised part of the row, so a title with its own parentheses
    // still yields it. A row without one gives an empty string.
    EXPECT_EQ(docushare::handleOfRow("Memo (Document-4)"), QStringLiteral("Document-4"));
    EXPECT_EQ(docushare::handleOfRow("Plan (draft) (Document-12)"), QStringLiteral("Document-12"));
    EXPECT_EQ(docushare::handleOfRow("no handle"), QString());

    // Every field gets a distinct value so each one can be found in the log line. Summary is left
    // unset, so its value is empty.
    docushare::Item item;
    item.title = QStringLiteral("T");
    item.comment = QStringLiteral("C");
    item.description = QStringLiteral("D");
    item.keywords = QStringLiteral("K");
    item.owner = QStringLiteral("O");
    item.validatedFileName = QStringLiteral("v.txt");
    // The log line joins its parts with '|'. That makes 20 pieces: Date and Time, then nine
    // label/value pairs from Name to OriginalName.
    const QStringList pieces =
        docushare::archiveLogLine(item, QDateTime(QDate(2004, 6, 1), QTime(10, 0)), "/a/94FB/7_x.txt", "x.txt")
            .split(QLatin1Char('|'));
    ASSERT_EQ(pieces.size(), 20);
    // Date and Time carry their label and value in one piece, so only the start of each is
    // checked.
    EXPECT_TRUE(pieces[0].startsWith(QStringLiteral("Date:")));
    EXPECT_TRUE(pieces[1].startsWith(QStringLiteral("Time:")) && pieces[1].contains(QStringLiteral("10")));
    // Name is the archived path and DSName is validatedFileName. OriginalName is the last
    // argument, not a field of the item.
    EXPECT_EQ(pieces.mid(2),
              (QStringList{"Name", "/a/94FB/7_x.txt", "Title", "T", "Summary", "", "Comment", "C", "Description",
                           "D", "Keywords", "K", "Owner", "O", "DSName", "v.txt", "OriginalName", "x.txt"}));
}

class DsArchiveTest : public DsTest {
protected:
    // SetUp returns early when the base fixture skipped or failed, so nothing touches a server
    // that was never set up.
    void SetUp() override {
        DsTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        logOn();
        // The clock is pinned to 1 June 2004 at 10:00, so the day folder and the default date
        // window are predictable.
        docushare::setArchiveClock([] { return QDateTime(QDate(2004, 6, 1), QTime(10, 0)); });
        s().settings.ArchiveFunction = QStringLiteral("DELETE");
        // ArchiveDate is a day count: in ARCHIVE mode the default window reaches 90 days back from
        // the clock.
        s().settings.ArchiveDate = QStringLiteral("90");
        // The trailing slash lets the tests build paths by plain appending.
        archive = freshDir(QStringLiteral("arch")) + QLatin1Char('/');
        s().settings.ArchiveLocation = archive;
        // Every document made by doc() goes into this collection.
        coll = server->addCollection(0, QStringLiteral("Inbox"));
    }
    void TearDown() override {
        // An empty clock restores real time for the tests that follow.
        docushare::setArchiveClock({});
        DsTest::TearDown();
    }
    // Each call builds a new window from the current settings, so a settings change made before
    // the call takes effect.
    std::unique_ptr<DSDelete> window() {
        windowhost::WindowContext ctx{s(), main()};
        return std::make_unique<DSDelete>(ctx);
    }
    // Every document gets the owner "owner". The content defaults to "x" and the server file name
    // to a.txt. The item's number is returned.
    qint64 doc(const QString& title, const QByteArray& content = "x", const QString& name = "a.txt") {
        return server->addDocument(coll, title, {}, QStringLiteral("owner"), content, name);
    }
    static QStringList rowsOf(const DSDelete& w) {
        QStringList out;
        for (int i = 0; i < w.List1->count(); ++i)
            out << w.List1->item(i)->text();
        return out;
    }
    // A search by name alone (the default date window cleared).
    static void find(DSDelete& w, const QString& name) {
        // The dates are emptied because the window may fill a default window on load, which would
        // narrow the name search.
        user::type(w.mskDateFrom, QString());
        user::type(w.mskDateTo, QString());
        user::type(w.Text1, name);
        // Command1[0] starts the search.
        user::click(w.Command1[0]);
        // Waiting lets the search's background task finish before any rows are read.
        ui::PeerTask::waitForAll();
    }
    // A click on the first row, Ctrl and a click on the others.
    static void selectRows(DSDelete& w, const QList<int>& rows) {
        // The first plain click replaces the selection, and each later Ctrl-click adds a row to
        // it.
        for (int i = 0; i < rows.size(); ++i)
            user::click(w.List1, w.List1->model()->index(rows[i], 0),
                        i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        ui::PeerTask::waitForAll();
    }
    // A file of this account's own, for others to link to: "mine", 0600.
    QString ownFile() {
        const QString own = freshDir(QStringLiteral("own")) + QStringLiteral("/notes.txt");
        QFile f(own);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
        f.close();
        // Mode 0600 is recorded so expectOwnKept can tell whether anything changed the file.
        EXPECT_TRUE(QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        return own;
    }
    // The file keeps its bytes and mode.
    static void expectOwnKept(const QString& own) {
        QFile f(own);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("mine"));
        // stat follows links; masking with 07777 compares only the permission bits.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    QString archive;
    qint64 coll = 0;
};

TEST_P(DsArchiveTest, SearchesByEachCriterionAndListsTitleAndHandle) {
    const qint64 memo = doc(QStringLiteral("Budget memo"));
    const qint64 plan = doc(QStringLiteral("Plan (draft)"));
    const qint64 old = doc(QStringLiteral("Old memo"));
    server->edit(memo)->summary = QStringLiteral("Quarterly figures");
    server->edit(memo)->contentType = QStringLiteral("application/pdf");
    server->edit(plan)->description = QStringLiteral("The floor plan");
    server->edit(plan)->keywords = QStringLiteral("office, move");
    server->edit(old)->created = QDateTime(QDate(2004, 3, 2), QTime(9, 0));
    server->edit(memo)->created = server->edit(plan)->created = QDateTime(QDate(2004, 6, 1), QTime(9, 0));
    auto w = window();
    // The type box is filled with 63 entries and starts with none chosen, so by default it adds no
    // criterion.
    EXPECT_EQ(w->Combo1->count(), 63);
    EXPECT_EQ(w->Combo1->currentIndex(), -1);

    // Each search clicks Command1[2] (Clear) first, so the criteria start empty every time.
    const auto search = [&](const std::function<void(DSDelete&)>& fill) {
        user::click(w->Command1[2]);
        fill(*w);
        user::click(w->Command1[0]);
        ui::PeerTask::waitForAll();
        return rowsOf(*w);
    };
    // The padded upper-case text still matches "memo" in any case. "Plan (draft)" does not match,
    // and each row shows the title with the handle in parentheses.
    EXPECT_EQ(search([](DSDelete& d) { user::type(d.Text1, QStringLiteral("  MEMO ")); }),
              (QStringList{QStringLiteral("Budget memo (Document-%1)").arg(memo),
                           QStringLiteral("Old memo (Document-%1)").arg(old)}));
    // The name box is left holding the trimmed text.
    EXPECT_EQ(w->Text1->text(), QStringLiteral("MEMO"));
    EXPECT_EQ(w->Frame1->title(), QStringLiteral("Search Results: 2"));
    // numberOfRow maps a row index back to the item number. Row 1 here is the old memo.
    EXPECT_EQ(w->numberOfRow(1), old);
    EXPECT_EQ(search([](DSDelete& d) { user::type(d.Text2, QStringLiteral("quarterly")); }).size(), 1);
    EXPECT_EQ(search([](DSDelete& d) { user::type(d.Text3, QStringLiteral("floor")); }),
              (QStringList{QStringLiteral("Plan (draft) (Document-%1)").arg(plan)}));
    EXPECT_EQ(search([](DSDelete& d) { user::type(d.Text4, QStringLiteral("move")); }).size(), 1);
    EXPECT_EQ(search([](DSDelete& d) { user::choose(d.Combo1, QStringLiteral("application/pdf")); }).size(), 1);
    // Only the old memo was created in March, so only it falls inside this range.
    EXPECT_EQ(search([](DSDelete& d) {
                  user::type(d.mskDateFrom, QStringLiteral("03/01/04"));
                  user::type(d.mskDateTo, QStringLiteral("03/31/04"));
              }),
              (QStringList{QStringLiteral("Old memo (Document-%1)").arg(old)}));
    // The start alone is one day.
    EXPECT_EQ(search([](DSDelete& d) { user::type(d.mskDateFrom, QStringLiteral("06/01/04")); }).size(), 2);

    // A search with no hits shows a box, leaves the list empty and drops the count from the frame
    // title.
    prompt->answer(ui::vbOK, QStringLiteral("No results were found"));
    EXPECT_TRUE(search([](DSDelete& d) { user::type(d.Text1, QStringLiteral("nothing like it")); }).isEmpty());
    EXPECT_EQ(w->Frame1->title(), QStringLiteral("Search Results"));
    // A name of only blanks plus an end date alone is no criterion, which matches the flag rule
    // tested above.
    prompt->answer(ui::vbOK, QStringLiteral("Please enter a criteria to search for."));
    search([](DSDelete& d) {
        user::type(d.Text1, QStringLiteral("   "));
        user::type(d.mskDateTo, QStringLiteral("06/01/04"));
    });
    EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("No Criteria..."));
    // A forced failure of the search call shows the loading error instead of results.
    server->force(docushare::FakeServer::Op::Search, 500);
    prompt->answer(ui::vbOK, QStringLiteral("Error on loading search results"));
    search([](DSDelete& d) { user::type(d.Text1, QStringLiteral("memo")); });

    // Leaving a date box that holds an impossible date shows a box as the focus leaves it.
    prompt->answer(ui::vbOK, QStringLiteral("Invalid date entered."));
    user::type(w->mskDateFrom, QStringLiteral("13/45/04"));
    user::press(w->mskDateFrom, Qt::Key_Tab);
    // The box has been answered by the time Tab returns.
    ASSERT_FALSE(prompt->pending());
    // The box takes the keyboard back; emptied, it is no date to check.
    user::settle();
    EXPECT_EQ(QApplication::focusWidget(), w->mskDateFrom);
    user::type(w->mskDateFrom, QString());
    user::press(w->mskDateFrom, Qt::Key_Tab);
}

TEST_P(DsArchiveTest, LoadSetsTheModeAndTheDefaultWindow) {
    auto del = window();
    // In DELETE mode only Command2[0] (delete) is enabled, and no default dates are filled in.
    EXPECT_TRUE(del->Command2[0]->isEnabled());
    EXPECT_FALSE(del->Command2[1]->isEnabled());
    EXPECT_FALSE(docushare::boxTyped(del->mskDateFrom->text()));

    // ARCHIVE mode with the clock on 15 March and ArchiveDate 90 gives a window from 16 December
    // 2003 (15 + 31 + 29 + 15 = 90 days back) to 15 March 2004.
    docushare::setArchiveClock([] { return QDateTime(QDate(2004, 3, 15), QTime(9, 0)); });
    s().settings.ArchiveFunction = QStringLiteral("ARCHIVE");
    auto arch = window();
    // ARCHIVE mode reverses the buttons: only Command2[1] (archive) is enabled.
    EXPECT_FALSE(arch->Command2[0]->isEnabled());
    EXPECT_TRUE(arch->Command2[1]->isEnabled());
    EXPECT_EQ(arch->mskDateFrom->text(), QStringLiteral("12/16/03"));
    EXPECT_EQ(arch->mskDateTo->text(), QStringLiteral("03/15/04"));
    // The list's tooltip names the mode.
    EXPECT_EQ(arch->List1->toolTip(), QStringLiteral("Please select item(s) from the list to archive."));
    // Clear empties the default window too.
    user::click(arch->Command1[2]);
    ui::PeerTask::waitForAll();
    EXPECT_FALSE(docushare::boxTyped(arch->mskDateFrom->text()));

    // Any other value, padded or not, enables both commands.
    s().settings.ArchiveFunction = QStringLiteral(" other ");
    auto both = window();
    EXPECT_TRUE(both->Command2[0]->isEnabled() && both->Command2[1]->isEnabled());
}

TEST_P(DsArchiveTest, DeleteRemovesOnlyWhatTheServerDeleted) {
    QList<qint64> n;
    for (int i = 0; i < 5; ++i)
        n << doc(QStringLiteral("doc %1").arg(i));
    auto w = window();
    find(*w, QStringLiteral("doc"));
    ASSERT_EQ(w->List1->count(), 5);

    // Nothing selected: nothing happens.
    user::click(w->Command2[0]);
    ui::PeerTask::waitForAll();
    EXPECT_TRUE(prompt->boxes().isEmpty());

    // Answering No to the confirmation deletes nothing.
    selectRows(*w, {0, 2, 3});
    prompt->answer(ui::vbNo, QStringLiteral("cannot be undone"));
    user::click(w->Command2[0]);
    ui::PeerTask::waitForAll();
    EXPECT_NE(server->item(n[0]), nullptr);

    // Row 2's item is already gone elsewhere: the server refuses it.
    server->Delete(n[2]);
    selectRows(*w, {0, 2, 3});
    // The refused item gets its own box naming it before the completion box.
    prompt->answer(ui::vbYes, QStringLiteral("cannot be undone"))
        .answer(ui::vbOK, QStringLiteral("doc 2"))
        .answer(ui::vbOK, QStringLiteral("Operation Completed..."));
    user::click(w->Command2[0]);
    ui::PeerTask::waitForAll();
    // Rows 0 and 3 are removed. The refused row stays and moves up to index 1, leaving 5 − 2 = 3
    // rows.
    EXPECT_EQ(server->item(n[0]), nullptr);
    EXPECT_EQ(server->item(n[3]), nullptr);
    EXPECT_EQ(rowsOf(*w).size(), 3);
    EXPECT_TRUE(rowsOf(*w)[1].startsWith(QStringLiteral("doc 2 ")));
    EXPECT_EQ(w->Frame1->title(), QStringLiteral("Search Results: 3"));
    // Handles moved with their rows.
    EXPECT_EQ(w->numberOfRow(2), n[4]);

    // A completion that fails stops the run; nothing after it is deleted.
    selectRows(*w, {0, 2});
    // The completion of the run's first delete is forced to fail.
    server->force(docushare::FakeServer::Op::Completion, 1);
    prompt->answer(ui::vbYes)
        .answer(ui::vbOK, QStringLiteral("Delete failed because of an error or cancellation."))
        .answer(ui::vbOK, QStringLiteral("Operation Completed..."));
    user::click(w->Command2[0]);
    ui::PeerTask::waitForAll();
    // The failed run leaves all three rows in place.
    EXPECT_EQ(rowsOf(*w).size(), 3);
    // This total of Delete calls recorded over the whole test pins how far the failed run got.
    EXPECT_EQ(server->calls.filter(QStringLiteral("Delete")).size(), 5);
}

TEST_P(DsArchiveTest, ArchiveDownloadsLogsAndThenDeletes) {
    const qint64 a = doc(QStringLiteral("Alpha (final)"), "alpha bytes", QStringLiteral("alpha.pdf"));
    // This server name climbs out through parent folders. The 5000 bytes are there to check the
    // size of the saved file.
    const qint64 b = doc(QStringLiteral("Beta"), QByteArray(5000, 'b'), QStringLiteral("../../../beta.txt"));
    const qint64 c = doc(QStringLiteral("Gamma"), "gamma", QStringLiteral("gamma.txt"));
    server->edit(a)->keywords = QStringLiteral("k");
    s().settings.ArchiveFunction = QStringLiteral("ARCHIVE");
    auto w = window();
    // Clear empties the default date window that ARCHIVE mode filled on load.
    user::click(w->Command1[2]);
    // "a" matches Alpha, Beta and Gamma; the first two rows are selected.
    find(*w, QStringLiteral("a"));
    ASSERT_EQ(w->List1->count(), 3);
    selectRows(*w, {0, 1});

    // The confirmation names the archive folder; answering Yes starts the run.
    prompt->answer(ui::vbYes, QStringLiteral("archive ALL selected items to ") + archive)
        .answer(ui::vbOK, QStringLiteral("Operation Completed..."));
    user::click(w->Command2[1]);
    ui::PeerTask::waitForAll();

    // The day folder is named by the tag of the pinned clock.
    const QString day = archive + QStringLiteral("94FB/");
    // Each saved file is named by the item number, an underscore and the server's file name.
    QFile fa(day + QStringLiteral("%1_alpha.pdf").arg(a));
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll(), QByteArray("alpha bytes"));
    // A server name with folders stays inside the day folder.
    EXPECT_EQ(QFileInfo(day + QStringLiteral("%1_beta.txt").arg(b)).size(), 5000);
    // The folder holds three files: two downloads and the log.
    EXPECT_EQ(QDir(day).entryList(QDir::Files).size(), 3);
    QFile log(day + QStringLiteral("Arc94FB.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    // Each entry ends in CR LF, so two entries split on '\n' into three pieces, the last one
    // empty.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith('\r'));
    const QStringList first = QString::fromUtf8(lines[0].chopped(1)).split(QLatin1Char('|'));
    ASSERT_EQ(first.size(), 20);
    // Piece 3 is the Name value (the full archived path), 5 is Title, 13 is Keywords and 19 is
    // OriginalName.
    EXPECT_EQ(first[3], day + QStringLiteral("%1_alpha.pdf").arg(a));
    EXPECT_EQ(first[5], QStringLiteral("Alpha (final)"));
    EXPECT_EQ(first[13], QStringLiteral("k"));
    EXPECT_EQ(first[19], QStringLiteral("alpha.pdf"));
    // Archived items are deleted from the server; the unselected Gamma stays.
    EXPECT_EQ(server->item(a), nullptr);
    EXPECT_EQ(server->item(b), nullptr);
    EXPECT_NE(server->item(c), nullptr);
    // A completed run empties the results and the criteria.
    EXPECT_TRUE(w->progress->isHidden());
    EXPECT_EQ(w->List1->count(), 0);
    EXPECT_TRUE(w->Text1->text().isEmpty());

    // A download that fails on the second of three: the first is archived
    // and deleted, the rest stay, the list is left as it was.
    const qint64 d = doc(QStringLiteral("Delta"));
    const qint64 e = doc(QStringLiteral("Kappa"));
    // With Alpha and Beta gone, "a" now matches Gamma, Delta and Kappa.
    find(*w, QStringLiteral("a"));
    ASSERT_EQ(rowsOf(*w).size(), 3);
    selectRows(*w, {0, 1, 2});
    // Delta is removed behind the window's back, so its download fails.
    server->Delete(d);
    prompt->answer(ui::vbYes).answer(ui::vbOK, QStringLiteral("Archive failed."));
    user::click(w->Command2[1]);
    ui::PeerTask::waitForAll();
    EXPECT_EQ(server->item(c), nullptr);
    EXPECT_NE(server->item(e), nullptr);
    EXPECT_EQ(rowsOf(*w).size(), 3);
    log.close();
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log gains only Gamma's line: two line ends before plus one.
    EXPECT_EQ(log.readAll().count('\n'), 3);
}

TEST_P(DsArchiveTest, ArchiveNeedsALocation) {
    doc(QStringLiteral("One"));
    s().settings.ArchiveFunction = QStringLiteral("ARCHIVE");
    // No location: the settings are asked for, the server is not contacted.
    s().settings.ArchiveLocation.clear();
    auto w = window();
    find(*w, QStringLiteral("One"));
    selectRows(*w, {0});
    bool settings = false;
    // The hook records that the window asked for the settings.
    w->onSettingsWanted = [&] { settings = true; };
    const int calls = int(server->calls.size());
    prompt->answer(ui::vbOK, QStringLiteral("Please enter an archive path in the DocuShare/MFD Settings."));
    user::click(w->Command2[1]);
    ui::PeerTask::waitForAll();
    EXPECT_TRUE(settings);
    // The window closes itself as rejected.
    EXPECT_EQ(w->result(), QDialog::Rejected);
    // The call count is unchanged, so the server was never contacted.
    EXPECT_EQ(server->calls.size(), calls);

    // A location that does not exist, and the user says No.
    s().settings.ArchiveLocation = archive + QStringLiteral("missing/");
    auto again = window();
    find(*again, QStringLiteral("One"));
    selectRows(*again, {0});
    // Yes answers the confirmation and No answers the offer to create the folder.
    prompt->answer(ui::vbYes).answer(ui::vbNo, QStringLiteral(" does not exist. Create?"));
    user::click(again->Command2[1]);
    ui::PeerTask::waitForAll();
    // No folder is made and no download is attempted.
    EXPECT_FALSE(QFileInfo::exists(archive + QStringLiteral("missing")));
    EXPECT_EQ(server->calls.filter(QStringLiteral("Download")).size(), 0);
}

// The day folder may be one the site's group writes in: a log name another
// account made a link to this account's own file is refused, never written
// through; the item stays on the server and the box says why.
TEST_P(DsArchiveTest, AnArchiveLogThatIsALinkIsNotWrittenThrough) {
    const qint64 a = doc(QStringLiteral("Alpha"), "alpha bytes", QStringLiteral("alpha.pdf"));
    s().settings.ArchiveFunction = QStringLiteral("ARCHIVE");
    const QString own = ownFile();
    // The day folder and the link at the log's name are made before the run.
    ASSERT_TRUE(QDir().mkpath(archive + QStringLiteral("94FB")));
    ASSERT_TRUE(QFile::link(own, archive + QStringLiteral("94FB/Arc94FB.log")));
    auto w = window();
    find(*w, QStringLiteral("Alpha"));
    selectRows(*w, {0});
    // Four boxes follow in order: the confirmation, the refusal of the link, the list of items
    // left on the server and the completion.
    prompt->answer(ui::vbYes, QStringLiteral("archive ALL selected items to "))
        .answer(ui::vbOK,
                QStringLiteral("Arc94FB.log is a symbolic link, which is not followed. The item stays on "
                               "the server."))
        .answer(ui::vbOK, QStringLiteral("The server did not delete these items"))
        .answer(ui::vbOK, QStringLiteral("Operation Completed..."));
    user::click(w->Command2[1]);
    ui::PeerTask::waitForAll();
    EXPECT_FALSE(prompt->pending());
    // The file the link points to keeps its bytes and mode.
    expectOwnKept(own);
    // The item was not archived, so it is not deleted either.
    EXPECT_NE(server->item(a), nullptr);
}

// A download's own name in the day folder that another account made a link
// to this account's file: the download takes the name's place, and the
// file the link led to keeps its bytes and mode.
TEST_P(DsArchiveTest, ALinkAtADownloadsNameIsReplacedNotWrittenThrough) {
    const qint64 a = doc(QStringLiteral("Alpha"), "alpha bytes", QStringLiteral("alpha.pdf"));
    s().settings.ArchiveFunction = QStringLiteral("ARCHIVE");
    const QString own = ownFile();
    const QString day = archive + QStringLiteral("94FB/");
    const QString got = day + QStringLiteral("%1_alpha.pdf").arg(a);
    ASSERT_TRUE(QDir().mkpath(day));
    // The link sits at the exact name the download will use.
    ASSERT_TRUE(QFile::link(own, got));
    auto w = window();
    find(*w, QStringLiteral("Alpha"));
    selectRows(*w, {0});
    prompt->answer(ui::vbYes, QStringLiteral("archive ALL selected items to "))
        .answer(ui::vbOK, QStringLiteral("Operation Completed..."));
    user::click(w->Command2[1]);
    ui::PeerTask::waitForAll();
    EXPECT_FALSE(prompt->pending());
    expectOwnKept(own);
    struct stat st {};
    // lstat does not follow links, so it sees that the name itself is now a regular file.
    ASSERT_EQ(::lstat(QFile::encodeName(got).constData(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the download is a file of the day folder";
    QFile fa(got);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll(), QByteArray("alpha bytes"));
    // The archive succeeded, so the item is deleted.
    EXPECT_EQ(server->item(a), nullptr);
}

TEST_P(DsArchiveTest, TheWorkspaceCommandChecksRightsAndLogsOnItself) {
    // The account has the server right but neither delete nor archive, so the command answers with
    // access denied. RunCommand still reports the command as handled.
    s().rights.PermAdmin = false;
    s().rights.PermDS = true;
    s().rights.PermDel = false;
    s().rights.PermArch = false;
    prompt->answer(ui::vbOK, QStringLiteral("Access is denied."));
    EXPECT_TRUE(main().RunCommand(QStringLiteral("DSArchive")));

    // With the delete right granted, this viewer program title disables the command. The title is
    // restored afterwards.
    s().rights.PermDel = true;
    const QString title = ui::programTitle();
    ui::setProgramTitle(QStringLiteral("Mirl 2004 Viewer"));
    prompt->answer(ui::vbOK, QStringLiteral("DocuShare Archive has been disabled for this version."));
    main().RunCommand(QStringLiteral("DSArchive"));
    ui::PeerTask::waitForAll();
    ui::setProgramTitle(title);

    // Not logged on: a log-on with the stored settings; a refusal ends it silently.
    s().handover.DSLoggedIn = false;
    // The session's server is dropped, so the command must make a new one. Replacing `server`
    // gives it a fresh fake that has no account, so the log-on is refused.
    docushare::dsSession(s()).DSServer.reset();
    server = std::make_shared<docushare::FakeServer>();
    s().settings.DocuShareLocation = QStringLiteral("https://ds.example/");
    s().settings.DSUserName = QStringLiteral("user");
    main().RunCommand(QStringLiteral("DSArchive"));
    ui::PeerTask::waitForAll();
    EXPECT_EQ(docushare::dsSession(s()).DSServer, server);
    EXPECT_FALSE(server->IsLoggedOn());
    // The log-on used the stored location.
    EXPECT_EQ(server->lastLogon().address, QStringLiteral("https://ds.example/"));

    // Accepted: the window opens (closed here by Cancel).
    server->setAccount(QStringLiteral("user"), QString());
    QString shown;
    {
        // ScriptedModal runs the callback when the window is shown modally; Command1[1] cancels
        // it.
        ScriptedModal modal;
        modal.then<DSDelete>([&](DSDelete& d) {
            shown = d.windowTitle();
            user::click(d.Command1[1]);
            ui::PeerTask::waitForAll();
        });
        main().RunCommand(QStringLiteral("DSArchive"));
        ui::PeerTask::waitForAll();
    }
    EXPECT_EQ(shown, QStringLiteral("DocuShare Delete/Archive"));
    // The command's own log-on leaves the shared logged-in flag false.
    EXPECT_FALSE(s().handover.DSLoggedIn);

    // No client.
    docushare::setServerFactory([]() -> std::shared_ptr<docushare::Server> { return nullptr; });
    prompt->answer(ui::vbOK, QStringLiteral("DocuShare Windows Client needs to be installed on this workstation."));
    main().RunCommand(QStringLiteral("DSArchive"));
    ui::PeerTask::waitForAll();
}

// The window holds the hourglass while a search or a run asks the server,
// and the ordinary pointer is back at each way it ends.
TEST_P(DsArchiveTest, ThePointerComesBackWheneverASearchOrRunEnds) {
    doc(QStringLiteral("Alpha"));
    doc(QStringLiteral("Beta"));
    auto w = window();
    find(*w, QStringLiteral("a"));
    ASSERT_EQ(w->List1->count(), 2);
    // The pointer is back after a successful search.
    EXPECT_FALSE(ui::isBusy());

    prompt->answer(ui::vbOK, QStringLiteral("No results were found"));
    find(*w, QStringLiteral("nothing like it"));
    EXPECT_FALSE(ui::isBusy());

    find(*w, QStringLiteral("a"));
    selectRows(*w, {0, 1});
    // Answering No to the confirmation also restores the pointer.
    prompt->answer(ui::vbNo, QStringLiteral("cannot be undone"));
    user::click(w->Command2[0]);
    // There is no wait here: the pointer is already back when the click returns.
    EXPECT_FALSE(ui::isBusy());

    // The failed completion takes the error path, which also has to restore the pointer.
    server->force(docushare::FakeServer::Op::Completion, 1);
    prompt->answer(ui::vbYes, QStringLiteral("cannot be undone"))
        .answer(ui::vbOK, QStringLiteral("Delete failed because of an error or cancellation."))
        .answer(ui::vbOK, QStringLiteral("Operation Completed..."));
    user::click(w->Command2[0]);
    ui::PeerTask::waitForAll();
    EXPECT_FALSE(prompt->pending());
    EXPECT_FALSE(ui::isBusy());
}

TEST_P(DsArchiveTest, TextsFit) {
    windowhost::WindowContext ctx{s(), main()};
    // A new window is built for the check of whether its texts fit.
    expectTextsFit([&] { return new DSDelete(ctx); });
}

// These tests run on SQLite only.
INSTANTIATE_TEST_SUITE_P(Db, DsArchiveTest, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace
} // namespace mirl::test
