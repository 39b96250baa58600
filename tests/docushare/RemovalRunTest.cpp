// The search, delete and archive runs of the DocuShare delete and archive
// window, driven without the window: what each run tells the window, in
// which order, and what it leaves on the server and on disk.

#include "docushare/ContentRemoval.h"
#include "docushare/DsSession.h"
#include "platform/ui/PeerTask.h"
#include "tests/support/docushare/FakeServer.h"
#include "tests/support/TestEnv.h"
#include "tests/workspace/WorkspaceFixture.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mirl::test {
namespace {

using docushare::ContentRemoval;
using docushare::FakeServer;
using docushare::FoundRow;
using docushare::RunEnd;

// The window's side: a task of the test's own, and what the runs tell.
class RecordingView final : public docushare::RemovalView {
public:
    ui::PeerTask& task() override { return task_; }
    void listed(const QList<FoundRow>& rows) override { found = rows; }
    void runProgress(int done, int total) override { progress << QStringLiteral("%1/%2").arg(done).arg(total); }
    void runEnded(const RunEnd& end) override { ended << end; }
    void settingsWanted() override { ++settings; }
    void tell(core::Outcome o) override { windowhost::settle(std::move(o)); }

    QList<FoundRow> found;
    QStringList progress;
    QList<RunEnd> ended;
    int settings = 0;

private:
    ui::PeerTask task_{nullptr, QStringLiteral("DSServer"), 0};
};

class RemovalRunTest : public WorkspaceRowsTest {
protected:
    void SetUp() override {
        WorkspaceRowsTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        docushare::LogonParams p;
        p.userName = QStringLiteral("user");
        p.password = QStringLiteral("secret");
        ASSERT_EQ(server->Logon(p), docushare::result::Ok);
        docushare::dsSession(s()).DSServer = server;
        docushare::setArchiveClock([] { return QDateTime(QDate(2004, 6, 1), QTime(10, 0)); });
        coll = server->addCollection(0, QStringLiteral("Inbox"));
    }
    void TearDown() override {
        docushare::setArchiveClock({});
        WorkspaceRowsTest::TearDown();
    }
    // Runs `o` as the window does, to the run's end.
    void run(core::Outcome o) {
        view.tell(std::move(o));
        ui::PeerTask::waitForAll();
    }
    FoundRow row(const QString& title, const QByteArray& content = "x") {
        const qint64 n = server->addDocument(coll, title, {}, QStringLiteral("owner"), content,
                                             title.toLower() + QStringLiteral(".txt"));
        return {title + QStringLiteral(" (Document-%1)").arg(n), n};
    }

    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    RecordingView view;
    qint64 coll = 0;
};

TEST_P(RemovalRunTest, TheModeFollowsTheFunctionAndOnlyAnExactArchiveGetsADateWindow) {
    const struct {
        const char* function;
        const char* days;
        bool deleteOn, archiveOn, window;
    } cases[] = {
        {"DELETE", "90", true, false, false},
        {"ARCHIVE", "90", false, true, true},
        {" ARCHIVE ", "90", false, true, false},
        {"ARCHIVE", "0", false, true, false},
        {"ARCHIVE", "ninety", false, true, false},
        {"other", "90", true, true, false},
    };
    for (const auto& c : cases) {
        s().settings.ArchiveFunction = QString::fromLatin1(c.function);
        s().settings.ArchiveDate = QString::fromLatin1(c.days);
        const docushare::RemovalMode m = ContentRemoval(s(), view).mode();
        EXPECT_EQ(m.deleteOn, c.deleteOn) << c.function;
        EXPECT_EQ(m.archiveOn, c.archiveOn) << c.function;
        EXPECT_EQ(m.tip.isEmpty(), c.deleteOn && c.archiveOn) << c.function;
        EXPECT_EQ(bool(m.from), c.window) << c.function << " " << c.days;
    }
    s().settings.ArchiveFunction = QStringLiteral("ARCHIVE");
    s().settings.ArchiveDate = QStringLiteral("90");
    const docushare::RemovalMode m = ContentRemoval(s(), view).mode();
    EXPECT_EQ(m.from, QDate(2004, 3, 3));
    EXPECT_EQ(m.to, QDate(2004, 6, 1));
}

TEST_P(RemovalRunTest, ADeleteRunEndsWithTheRowsTheServerDeleted) {
    const QList<FoundRow> rows{row(QStringLiteral("One")), row(QStringLiteral("Two")), row(QStringLiteral("Three"))};
    ContentRemoval removal(s(), view);

    // No: nothing is asked of the server, and the list stays as it is.
    const int calls = int(server->calls.size());
    prompt->answer(ui::vbNo, QStringLiteral("cannot be undone"));
    run(removal.deleteRun(rows));
    EXPECT_EQ(server->calls.size(), calls);
    EXPECT_TRUE(view.ended.isEmpty());

    // The second is gone already: the server refuses it; the list learns of
    // the other two once they are gone, then the boxes come.
    server->Delete(rows[1].number);
    prompt->answer(ui::vbYes, QStringLiteral("cannot be undone"))
        .answer(ui::vbOK, QStringLiteral("they stay in the list:\nTwo (Document-"),
                [&] { EXPECT_EQ(view.ended.size(), 1); })
        .answer(ui::vbOK, QStringLiteral("Operation Completed..."));
    run(removal.deleteRun(rows));
    ASSERT_EQ(view.ended.size(), 1);
    EXPECT_EQ(view.ended[0].deleted, (QList<int>{0, 2}));
    EXPECT_FALSE(view.ended[0].clear);
    EXPECT_EQ(server->item(rows[0].number), nullptr);
    EXPECT_EQ(server->item(rows[2].number), nullptr);
    EXPECT_EQ(view.progress, (QStringList{"0/3", "1/3", "2/3", "3/3"}));

    // A completion that fails stops the run at its first row.
    const QList<FoundRow> more{row(QStringLiteral("Four")), row(QStringLiteral("Five"))};
    server->force(FakeServer::Op::Completion, 1);
    prompt->answer(ui::vbYes)
        .answer(ui::vbOK, QStringLiteral("Delete failed because of an error or cancellation."))
        .answer(ui::vbOK, QStringLiteral("Operation Completed..."));
    run(removal.deleteRun(more));
    EXPECT_TRUE(view.ended.last().deleted.isEmpty());
    // The test's own delete, the first run's three, this run's one.
    EXPECT_EQ(server->calls.filter(QStringLiteral("Delete")).size(), 5);
}

TEST_P(RemovalRunTest, AnArchiveRunDeletesOnlyWhatItLogged) {
    const QString archive = freshDir(QStringLiteral("arch")) + QLatin1Char('/');
    s().settings.ArchiveLocation = archive;
    const QList<FoundRow> rows{row(QStringLiteral("Alpha"), "alpha"), row(QStringLiteral("Beta"), "beta")};
    const QString day = archive + QStringLiteral("94FB/");

    // The log cannot be written (a folder holds its name): the first item
    // is downloaded but stays on the server, and the run ends there.
    ASSERT_TRUE(QDir().mkpath(day + QStringLiteral("Arc94FB.log")));
    {
        ContentRemoval removal(s(), view);
        prompt->answer(ui::vbYes, QStringLiteral("archive ALL selected items to ") + archive)
            .answer(ui::vbOK, QStringLiteral("could not be written"))
            .answer(ui::vbOK, QStringLiteral("they stay in the list:\nAlpha (Document-"))
            .answer(ui::vbOK, QStringLiteral("Operation Completed..."));
        run(removal.archiveRun(rows));
    }
    EXPECT_NE(server->item(rows[0].number), nullptr);
    EXPECT_NE(server->item(rows[1].number), nullptr);
    EXPECT_TRUE(server->calls.filter(QStringLiteral("Delete")).isEmpty());
    ASSERT_EQ(view.ended.size(), 1);
    EXPECT_TRUE(view.ended[0].deleted.isEmpty());
    EXPECT_FALSE(view.ended[0].clear) << "what stayed on the server stays listed";

    // Logged: each item is deleted after its line, and the list is emptied.
    ASSERT_TRUE(QDir(day + QStringLiteral("Arc94FB.log")).removeRecursively());
    ContentRemoval removal(s(), view);
    prompt->answer(ui::vbYes).answer(ui::vbOK, QStringLiteral("Operation Completed..."));
    run(removal.archiveRun(rows));
    EXPECT_EQ(server->item(rows[0].number), nullptr);
    EXPECT_EQ(server->item(rows[1].number), nullptr);
    EXPECT_EQ(view.ended.last().deleted, (QList<int>{0, 1}));
    EXPECT_TRUE(view.ended.last().clear);
    QFile log(day + QStringLiteral("Arc94FB.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count('\n'), 2);

    // Without a location the settings are wanted, after the box, and the
    // server is not asked.
    s().settings.ArchiveLocation.clear();
    ContentRemoval none(s(), view);
    const int calls = int(server->calls.size());
    prompt->answer(ui::vbOK, QStringLiteral("Please enter an archive path"), [&] { EXPECT_EQ(view.settings, 0); });
    run(none.archiveRun(rows));
    EXPECT_EQ(view.settings, 1);
    EXPECT_EQ(server->calls.size(), calls);
}

TEST_P(RemovalRunTest, TheArchiveCommandNeedsTheFullEditionAndARightToRemove) {
    const struct {
        bool admin, ds, del, arch;
        const char* title;
        bool allowed;
    } cases[] = {
        {true, false, false, false, "Mirl 2004", true},
        {false, true, true, false, "Mirl 2004", true},
        {false, true, false, true, "MIRL 2004", true},
        {false, true, false, false, "Mirl 2004", false},
        {false, false, true, true, "Mirl 2004", false},
        {true, true, true, true, "Mirl 2004 Viewer", false},
    };
    const QString title = ui::programTitle();
    for (const auto& c : cases) {
        s().rights.PermAdmin = c.admin;
        s().rights.PermDS = c.ds;
        s().rights.PermDel = c.del;
        s().rights.PermArch = c.arch;
        ui::setProgramTitle(QString::fromLatin1(c.title));
        const core::Outcome o = docushare::archiveAllowed(s());
        EXPECT_EQ(o.isDone(), c.allowed) << c.title << c.admin << c.ds << c.del << c.arch;
        if (!c.allowed) {
            ASSERT_EQ(o.reports().size(), 1u);
            EXPECT_EQ(o.reports()[0].box.title, QStringLiteral("DocuShare Archive"));
        }
    }
    ui::setProgramTitle(title);
}

INSTANTIATE_TEST_SUITE_P(Db, RemovalRunTest, ::testing::Values(DbKind::SQLite), dbKindName);

} // namespace
} // namespace mirl::test
