/*
 * Tests the SharePoint and iManage hand-offs against each database backend, with the connector
 * classes replaced by fakes registered in the global ConnectorHost. Each fake records what it was
 * given in a shared Calls, can run a hook mid-call and can throw a MirlError with a chosen code.
 * Tests drive StartSP and StartiManage through windowhost::settle, answer the expected message
 * boxes with ScriptedPrompt, and read tblHistory back as Funct|MainID|DocID strings to check which
 * log rows were written and when. TearDown unregisters both factories so no fake outlives its
 * test.
 */
#include "core/handoffs/Handoffs.h"
#include "core/store/ArchiveRoots.h"
#include "platform/base/Folders.h"
#include "platform/connectors/ConnectorClasses.h"
#include "platform/connectors/ConnectorHost.h"
#include "platform/ui/Prompt.h"
#include "tests/core/data/DataFixture.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <QFileInfo>
#include <QObject>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::core;
using connectors::ConnectorHost;

namespace {

// What the connectors were given, and a failure they raise when asked.
struct Calls {
    // Incremented on each factory call, so it counts connector objects made, not runs.
    int created = 0;
    // One entry per run: the connection string and root joined by '|' for SharePoint, the handed
    // path for iManage.
    QStringList runs;
    // Non-zero makes each run throw a MirlError with this code after the call is recorded.
    long raise = 0;
    // Tests use it to change shared state or snapshot the prompts while a hand-off is mid-way.
    std::function<void()> running; // called as the connector runs
};

// Q_INTERFACES lets qobject_cast reach the SP interface from the QObject the factory returns.
class FakeSP : public QObject, public connectors::SPClass {
    Q_OBJECT
    Q_INTERFACES(mirl::connectors::SPClass)
public:
    explicit FakeSP(Calls& c) : c_(c) {}
    // The call is recorded before the hook and the throw, so a failing run still shows in runs.
    void RunSP(db::Connection& conn, const QString& root) override {
        c_.runs << conn.connectionString() + QLatin1Char('|') + root;
        if (c_.running) c_.running();
        if (c_.raise)
            throw MirlError(c_.raise, QStringLiteral("SP_DLL"), QStringLiteral("The portal said no"));
    }

private:
    Calls& c_;
};

class FakeZorp : public QObject, public connectors::ZorpClassStartup {
    Q_OBJECT
    Q_INTERFACES(mirl::connectors::ZorpClassStartup)
public:
    explicit FakeZorp(Calls& c) : c_(c) {}
    QVariant RunZorp(const QString& path) override {
        c_.runs << path;
        if (c_.running) c_.running();
        if (c_.raise)
            throw MirlError(c_.raise, QStringLiteral("VedoDirudoz"), QStringLiteral("Dialog failed"));
        return {};
    }

private:
    Calls& c_;
};

class HandoffsTest : public test::DataTest {
protected:
    // Both factories are reset to empty before the base teardown; they capture this, so leaving
    // them registered would leave the global host calling into a destroyed fixture.
    void TearDown() override {
        ConnectorHost::global().setClassFactory(QLatin1String(connectors::kSPClassName), {});
        ConnectorHost::global().setClassFactory(QLatin1String(connectors::kZorpClassName), {});
        DataTest::TearDown();
    }
    // The factory builds a new Fake on every call, bound to this fixture's calls member, so later
    // reassignments of calls are still seen.
    template <class Fake> void install(const char* className) {
        ConnectorHost::global().setClassFactory(QLatin1String(className), [this] {
            ++calls.created;
            return new Fake(calls);
        });
    }
    QStringList history() {
        return rows(QStringLiteral("select Funct, MainID, DocID from tblHistory order by HistID"));
    }
    Calls calls;
};

// Both rows name the folder shown where SharePoint was asked
// for, whatever another window (an indexing commit) made current meanwhile;
// from the main window, none.
TEST_P(HandoffsTest, SharePointGetsTheConnectionAndRootBetweenTwoRows) {
    install<FakeSP>("SP_DLL.SPClass");
    s.rights.LogEnabled = s.rights.LogSP = true;
    s.handover.CurrentMainID = 99;
    CurrentDocRows shown;
    shown.mainID = 27;
    shown.docID = 31;
    // The hook moves the current folder mid-run; DocID is logged as 0 even though document 31 was
    // shown.
    calls.running = [&] { s.handover.CurrentMainID = 98; };
    windowhost::settle(StartSP(s, shown));
    calls.running = {};
    EXPECT_EQ(calls.runs,
              QStringList{s.link.sharedConn().connectionString() + QLatin1Char('|') + s.link.ImageStoragePath});
    EXPECT_EQ(history(), (QStringList{QStringLiteral("Desktop Client - SharePoint Access|27|0"),
                                      QStringLiteral("SharePoint Access|27|0")}));
    windowhost::settle(StartSP(s, {}));
    EXPECT_EQ(history().mid(2), (QStringList{QStringLiteral("Desktop Client - SharePoint Access|0|0"),
                                             QStringLiteral("SharePoint Access|0|0")}));
    // Clearing the log leaves the shared connection open, so StartSP does not close it.
    conn().exec(QStringLiteral("delete from tblHistory"));
    EXPECT_TRUE(s.link.sharedConn().isOpen());

    // Either switch off: no rows.
    s.rights.LogSP = false;
    windowhost::settle(StartSP(s, {}));
    s.rights.LogSP = true;
    s.rights.LogEnabled = false;
    windowhost::settle(StartSP(s, {}));
    // Four runs in all: the two switches decide only whether rows are written, never whether the
    // connector runs.
    EXPECT_EQ(calls.runs.size(), 4);
    EXPECT_EQ(history().size(), 0);
}

TEST_P(HandoffsTest, SharePointFailuresKeepTheFirstRowOnly) {
    s.rights.LogEnabled = s.rights.LogSP = true;
    test::ScriptedPrompt prompt;
    // Not installed: no plug-in provides the class here.
    prompt.answer(ui::vbOK, QStringLiteral("StartSP: 429 - Cannot create the object \"sp_dll.spclass\""));
    windowhost::settle(StartSP(s, {}));
    // Installed under a lowercase name, the class is still found; its error code and text reach
    // the box as 'StartSP: code - text'.
    install<FakeSP>("sp_dll.spclass");
    calls.raise = 5;
    prompt.answer(ui::vbOK, QStringLiteral("StartSP: 5 - The portal said no"));
    windowhost::settle(StartSP(s, {}));
    // The first box is OK-only, and each failed attempt keeps only its first row, as neither the
    // missing class nor the thrown error gets to the second row.
    EXPECT_EQ(prompt.boxes().at(0).style, ui::vbOKOnly);
    EXPECT_EQ(history(), (QStringList{QStringLiteral("Desktop Client - SharePoint Access|0|0"),
                                      QStringLiteral("Desktop Client - SharePoint Access|0|0")}));
}

TEST_P(HandoffsTest, IManageGetsACopyOfTheLiveOrArchivedFileElseSaysThereIsNone) {
    install<FakeZorp>("VedoDirudoz.ZorpClassStartup");
    s.rights.LogEnabled = s.rights.LogIM = true;
    // A live store file and an archived copy under a recorded, named archive root give the two
    // cases that find a file.
    touch(storeFile(QStringLiteral("0000001B/i0000002A.tif")));
    const QString archive = test::freshDir(QStringLiteral("archive"));
    recordArchiveRoot(conn(), archive);
    test::nameArchiveFolders({archive});
    const QString archived = archive + QStringLiteral("/Images/0000001B/old.tif");
    touch(archived);
    // archived is true exactly when an archive path is given; nullopt stands for no file row, an
    // empty string for a row without a path.
    const auto row = [](qint32 mainID, qint32 docID, std::optional<QString> path, const QString& archPath = {}) {
        CurrentDocRows r;
        r.mainID = mainID;
        r.docID = docID;
        r.imagePath = std::move(path);
        r.archPath = archPath;
        r.archived = !archPath.isEmpty();
        return r;
    };
    const struct {
        const char* what;
        CurrentDocRows rows;
        QString handed; // the file the connector gets; "" when none
        const char* message;
    } cases[] = {
        {"file there, stored with \\", row(11, 12, QStringLiteral("0000001B\\i0000002A.tif")),
         storeFile(QStringLiteral("0000001B/i0000002A.tif")), nullptr},
        {"archived", row(19, 20, QStringLiteral("0000001B/old.tif"), archive), archived, nullptr},
        {"file missing", row(13, 14, QStringLiteral("0000001B/gone.tif")), QString(),
         "Could not locate the document's file to upload - "},
        {"no path", row(15, 16, QString()), QString(), "There is no document file to upload."},
        {"no file row", row(17, 18, std::nullopt), QString(), "There is no document file to upload."},
    };
    test::ScriptedPrompt prompt;
    for (const auto& c : cases) {
        // Reset per case; the installed factory refers to the member, so it keeps working after
        // this assignment.
        calls = Calls{};
        const int rowsBefore = int(history().size());
        if (c.message) prompt.answer(ui::vbOK, QString::fromLatin1(c.message));
        windowhost::settle(StartiManage(s, c.rows));
        // Every case creates the connector once even with nothing to hand over, and once more when
        // it actually runs.
        EXPECT_EQ(calls.created, c.handed.isEmpty() ? 1 : 2) << c.what;
        // The current folder and document are taken over in every case, including those that end
        // in a message.
        EXPECT_EQ(s.handover.CurrentMainID, *c.rows.mainID) << c.what;
        EXPECT_EQ(s.handover.CurrentDocID, *c.rows.docID) << c.what;
        // A copy of this account's alone under the file's name, never the stored path.
        ASSERT_EQ(calls.runs.size(), c.handed.isEmpty() ? 0 : 1) << c.what;
        if (!c.handed.isEmpty()) {
            EXPECT_EQ(QFileInfo(calls.runs[0]).fileName(), QFileInfo(c.handed).fileName()) << c.what;
            EXPECT_TRUE(calls.runs[0].startsWith(folders::privateTemp() + QLatin1Char('/'))) << c.what;
        }
        // Two history rows per handed file, none when the user is told there is no file.
        EXPECT_EQ(int(history().size()) - rowsBefore, c.handed.isEmpty() ? 0 : 2) << c.what;
        if (c.message) {
            EXPECT_EQ(prompt.boxes().last().title, QStringLiteral("iManage")) << c.what;
        }
    }
    // The first case, stored with a backslash, is logged first with its folder and document.
    EXPECT_EQ(history().first(), QStringLiteral("Desktop Client - iManage Log In|11|12"));

    // No current rows: nothing is taken over, and the user hears why.
    prompt.answer(ui::vbOK, QStringLiteral("There is no document file to upload."));
    windowhost::settle(StartiManage(s, {}));
    // 17 is the last case's folder, left in place because empty rows take nothing over.
    EXPECT_EQ(s.handover.CurrentMainID, 17);
}

TEST_P(HandoffsTest, IManageFailures) {
    s.rights.LogEnabled = s.rights.LogIM = true;
    s.handover.CurrentMainID = 3;
    touch(storeFile(QStringLiteral("0000001B/i0000002A.tif")));
    CurrentDocRows rows;
    rows.mainID = 11;
    rows.docID = 12;
    rows.imagePath = QStringLiteral("0000001B/i0000002A.tif");
    test::ScriptedPrompt prompt;
    // Not installed: the check fails before anything is taken over or written.
    prompt.answer(ui::vbOK,
                  QStringLiteral("Please make sure iManage Client is installed and configured properly."));
    windowhost::settle(StartiManage(s, rows));
    // An exclamation box under the program title, with the handover still at 3 and no history row
    // written.
    EXPECT_EQ(prompt.boxes().at(0).style, ui::vbExclamation);
    EXPECT_EQ(prompt.boxes().at(0).title, ui::programTitle());
    EXPECT_EQ(s.handover.CurrentMainID, 3);
    EXPECT_TRUE(history().isEmpty());

    // A lowercase name is found too; error 91 comes back as 'StiManage: 91 - Dialog failed' and
    // only the log-in row is kept.
    install<FakeZorp>("vedodirudoz.zorpclassstartup");
    calls.raise = 91;
    prompt.answer(ui::vbOK, QStringLiteral("StiManage: 91 - Dialog failed"));
    windowhost::settle(StartiManage(s, rows));
    EXPECT_EQ(history(), QStringList{QStringLiteral("Desktop Client - iManage Log In|11|12")});
}

TEST_P(HandoffsTest, AFailedHistoryRowIsToldBeforeTheConnectorRuns) {
    install<FakeSP>("SP_DLL.SPClass");
    install<FakeZorp>("VedoDirudoz.ZorpClassStartup");
    s.rights.LogEnabled = s.rights.LogSP = s.rights.LogIM = true;
    touch(storeFile(QStringLiteral("0000001B/i0000002A.tif")));
    CurrentDocRows rows;
    rows.mainID = 11;
    rows.docID = 12;
    rows.imagePath = QStringLiteral("0000001B/i0000002A.tif");
    // Dropping tblHistory makes every history write fail, so each hand-off must report each failed
    // row and still run.
    conn().exec(QStringLiteral("drop table tblHistory"));

    const std::function<Outcome()> starts[] = {[this, &rows] { return StartSP(s, rows); },
                                               [this, &rows] { return StartiManage(s, rows); }};
    for (const auto& start : starts) {
        calls = Calls{};
        test::ScriptedPrompt prompt;
        QStringList seenAtRun;
        // Snapshots the texts shown so far at the moment the connector runs.
        calls.running = [&] { seenAtRun = prompt.texts(); };
        // Two UpdateHist boxes are scripted, one per failed row.
        prompt.answer(ui::vbOK, QStringLiteral("UpdateHist: "))
            .answer(ui::vbOK, QStringLiteral("UpdateHist: "));
        // The hand-off still settles as Done, the connector runs once, exactly one box came before
        // the run, and two boxes are shown in all.
        EXPECT_EQ(windowhost::settle(start()), Outcome::Kind::Done);
        EXPECT_EQ(calls.runs.size(), 1);
        EXPECT_EQ(seenAtRun.size(), 1) << "the row before the connector is told first";
        EXPECT_EQ(prompt.boxes().size(), 2);
    }
}

MIRL_DB_TEST_SUITE(HandoffsTest);

} // namespace

#include "HandoffsTest.moc"
