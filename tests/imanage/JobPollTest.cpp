// The unattended mode's passes over a device job folder and its timer, on a
// hand-driven clock.

#include "imanage/JobPoll.h"
#include "FakeClock.h"
#include "imanage/ZorpConstants.h"
#include "platform/base/MirlError.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::imanage;
using mirl::test::FakeClock;

namespace {

// A minimal valid template: the header, one entry_1 naming Client, and end. `%1` is filled with
// QString::arg, and the upload lambda records MetaDataValues[0], which is this entry's value.
const char* const kTemplate = "[description xrx_dscrpt_metadata]\n"
                              "entry_1{\n  MetaDataFieldName = \"Client\";\n  MetaDataValue = \"%1\";\n}\n"
                              "end\n";

class JobPollTest : public ::testing::Test {
protected:
    QString folder = test::freshDir(QStringLiteral("jobs"));
    FakeClock clock;
    QStringList statuses;
    QStringList uploaded; // file names, with the client each carried
    // An empty string means the upload succeeds; any other text is the refusal the poller reports.
    QString refuse;       // what the fake upload answers
    int logins = 0;
    std::unique_ptr<JobPoller> poller;

    void SetUp() override {
        module() = ZorpModule{};
        module().JobFolder = folder;
        PollServer server;
        // Counts log-ins so the timer test can check that each pass logs in once.
        server.login = [this] { ++logins; };
        server.upload = [this](const QString& path) {
            // Checks that the poller stops its timer before uploading, so no tick can fall due in
            // the middle of a pass.
            EXPECT_FALSE(clock.enabled()) << "the timer runs during a pass";
            uploaded << QFileInfo(path).fileName() + QLatin1Char('=') + module().metaData.MetaDataValues[0];
            // Each upload moves the clock on by 700 ms. For example, a pass started at 2500 ends
            // at 3200, which lets the timer test see that the next interval is counted from the
            // end of the pass.
            clock.now += 700; // the upload takes a while
            return refuse;
        };
        poller = std::make_unique<JobPoller>(clock, server, [this](const QString& s) { statuses << s; });
    }
    void TearDown() override { module() = ZorpModule{}; }

    void file(const QString& name, const QByteArray& bytes = "scan") {
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Writes `base.xst` with the client filled in and, unless `docExt` is empty, the document
    // beside it. An empty `docExt` gives a job that has no document.
    void job(const QString& base, const char* client, const QString& docExt = QStringLiteral("TIF"),
             const QString& xst = QStringLiteral("XST")) {
        file(base + QLatin1Char('.') + xst,
             QString::fromLatin1(kTemplate).arg(QLatin1String(client)).toLatin1());
        if (!docExt.isEmpty()) file(base + QLatin1Char('.') + docExt);
    }
    // Lists only the files, sorted by name, in the processed folder under the current job folder.
    QStringList processed() const {
        return QDir(QDir(folder).filePath(QLatin1String(kProcessedFolder)))
            .entryList(QDir::Files, QDir::Name);
    }
};

// Traced case by case: a, d and E are locked by lock files in any letter case; c is locked by a
// lock folder; f's extension is not a template extension; ".XST" is locked by ".LCK"; g.XST is a
// folder; and h.LCK.old is no lock. That leaves b and h.
TEST_F(JobPollTest, APassSkipsJobsWhoseLockExistsInAnyLetterCase) {
    job(QStringLiteral("a"), "A");
    file(QStringLiteral("a.LCK"));
    job(QStringLiteral("b"), "B", QStringLiteral("tif"), QStringLiteral("xst"));
    job(QStringLiteral("c"), "C", QStringLiteral("pdf"), QStringLiteral("Xst"));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("C.lck"))); // a lock folder
    job(QStringLiteral("d"), "D");
    file(QStringLiteral("d.lck"));
    job(QStringLiteral("E"), "E");
    file(QStringLiteral("e.Lck"));
    job(QStringLiteral("f"), "F", QStringLiteral("TIF"), QStringLiteral("XST.bak")); // no template
    file(QStringLiteral(".XST"), "x"); // a template named only by its extension
    file(QStringLiteral(".LCK"));
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("g.XST"))); // a folder is no job
    job(QStringLiteral("h"), "H", QStringLiteral("TIF"));
    file(QStringLiteral("h.LCK.old"));

    QStringList ready;
    for (const DeviceJob& j : readyJobs(folder))
        ready << j.templateName + QLatin1Char('>') + j.documentName;
    // Each entry pairs the template name with its document name, in the letter case found on disk.
    EXPECT_EQ(ready, (QStringList{QStringLiteral("b.xst>b.tif"), QStringLiteral("h.XST>h.TIF")}));

    const PassReport r = poller->PollJobFolder();
    EXPECT_EQ(r.filed, 2);
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(uploaded, (QStringList{QStringLiteral("b.tif=B"), QStringLiteral("h.TIF=H")}));
    // Filing a job moves both its template and its document into the processed folder.
    EXPECT_EQ(processed(), (QStringList{QStringLiteral("b.tif"), QStringLiteral("b.xst"),
                                        QStringLiteral("h.TIF"), QStringLiteral("h.XST")}));
    // Locked jobs stay untouched; once the lock goes, the next pass takes them.
    uploaded.clear();
    // With d's lock gone, the next pass files d only; a is still locked, so its template stays in
    // the folder.
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("d.lck"))));
    EXPECT_EQ(poller->PollJobFolder().filed, 1);
    EXPECT_EQ(uploaded, QStringList{QStringLiteral("d.TIF=D")});
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("a.XST"))));
    EXPECT_EQ(lockNameOf(QStringLiteral(".XST")), QStringLiteral(".LCK"));
    // The lock name keeps the base name as it stands and uses the upper-case extension LCK.
    EXPECT_EQ(lockNameOf(QStringLiteral("Doc.xst")), QStringLiteral("Doc.LCK"));
}

TEST_F(JobPollTest, LinksInTheFolderAreNeverTakenForAJob) {
    const QString outside =
        QDir(test::freshDir(QStringLiteral("outside"))).filePath(QStringLiteral("secret"));
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kTemplate);
    }
    // k.XST is a link to a valid template outside the folder, and it must not become a job.
    ASSERT_TRUE(QFile::link(outside, QDir(folder).filePath(QStringLiteral("k.XST"))));
    file(QStringLiteral("m.XST"), QString::fromLatin1(kTemplate).arg(QLatin1String("M")).toLatin1());
    ASSERT_TRUE(QFile::link(outside, QDir(folder).filePath(QStringLiteral("m.TIF"))));
    const QList<DeviceJob> jobs = readyJobs(folder);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].templateName, QStringLiteral("m.XST"));
    // m's template is a real file, but its document is a link, so the job is listed with no
    // document name and nothing is uploaded.
    EXPECT_TRUE(jobs[0].documentName.isEmpty());
    EXPECT_EQ(poller->PollJobFolder().filed, 0);
    EXPECT_TRUE(uploaded.isEmpty());
}

TEST_F(JobPollTest, ABadJobIsPassedOverWithoutABoxAndTheNextJobIsFiled) {
    test::ScriptedPrompt prompt; // any box fails the test
    // The 35 bytes are the 33-character header followed by two NULs: the one written in the
    // literal and the literal's terminator. JobTemplateTest shows that NUL bytes make the reader
    // refuse the template with error 75.
    file(QStringLiteral("1bad.XST"), QByteArray("[description xrx_dscrpt_metadata]\0", 35));
    file(QStringLiteral("1bad.TIF"));
    job(QStringLiteral("2lone"), "L", QString()); // no document
    job(QStringLiteral("3full"), "Kept");
    job(QStringLiteral("4empty"), "");
    // The fourth job's template names no value: the third's must not reach it.
    file(QStringLiteral("4empty.XST"), "[description xrx_dscrpt_metadata]\nend\n");

    const PassReport r = poller->PollJobFolder();
    EXPECT_EQ(r.filed, 2);
    EXPECT_FALSE(r.ended);
    // The values arrive in upper case ("Kept" becomes KEPT), and 4empty uploads an empty value.
    EXPECT_EQ(uploaded, (QStringList{QStringLiteral("3full.TIF=KEPT"), QStringLiteral("4empty.TIF=")}));
    ASSERT_EQ(r.problems.size(), 2);
    // Problems are listed in pass order, each prefixed with the template's name. The reader's
    // error shows as its number, " - ", then its description.
    EXPECT_TRUE(r.problems[0].startsWith(QStringLiteral("1bad.XST: 75 - "))) << r.problems[0].toStdString();
    EXPECT_EQ(r.problems[1], QStringLiteral("2lone.XST: no document beside the template"));
    // Passed-over jobs stay for the next pass; the filed ones are gone.
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("1bad.XST"))));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("3full.XST"))));
    EXPECT_TRUE(prompt.boxes().isEmpty());
}

TEST_F(JobPollTest, AFailedUploadEndsThePassAndLeavesTheJob) {
    job(QStringLiteral("a"), "A");
    job(QStringLiteral("b"), "B");
    refuse = QStringLiteral("Import gave no document");
    const PassReport r = poller->PollJobFolder();
    // A refused upload ends the whole pass, so b is never uploaded and a stays in the folder for a
    // later pass.
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.filed, 0);
    EXPECT_EQ(uploaded, QStringList{QStringLiteral("a.TIF=A")});
    EXPECT_EQ(r.problems, QStringList{QStringLiteral("a.XST: Import gave no document")});
    EXPECT_TRUE(processed().isEmpty());
    // Thrown errors count as a refusal too.
    PollServer throwing;
    throwing.upload = [](const QString&) -> QString {
        throw MirlError(-2147221504, QStringLiteral("Import"), QStringLiteral("denied"));
    };
    JobPoller other(clock, throwing, [](const QString&) {});
    EXPECT_EQ(other.PollJobFolder().problems, QStringList{QStringLiteral("a.XST: -2147221504 - denied")});
}

TEST_F(JobPollTest, AFiledJobIsNeverFiledTwice) {
    // A name the processed folder holds already gets a number, for both files.
    job(QStringLiteral("a"), "One");
    EXPECT_EQ(poller->PollJobFolder().filed, 1);
    // A second job named a is written after the first one has been moved away.
    job(QStringLiteral("a"), "Two");
    EXPECT_EQ(poller->PollJobFolder().filed, 1);
    // The third pass finds the folder empty.
    EXPECT_EQ(poller->PollJobFolder().filed, 0);
    // The second job's files were renamed to a_1 in the processed folder, because a.TIF and a.XST
    // were already there.
    EXPECT_EQ(processed(), (QStringList{QStringLiteral("a.TIF"), QStringLiteral("a.XST"),
                                        QStringLiteral("a_1.TIF"), QStringLiteral("a_1.XST")}));
    EXPECT_EQ(uploaded, (QStringList{QStringLiteral("a.TIF=ONE"), QStringLiteral("a.TIF=TWO")}));

    // When the job cannot be moved away (here a file stands where the
    // processed folder must be), this run still files it only once.
    const QString other = test::freshDir(QStringLiteral("jobs"));
    module().JobFolder = other;
    // `folder` follows the new job folder so that file() and job() write into it.
    folder = other;
    // A plain file takes the processed folder's name, so the job's files cannot be moved there.
    file(QLatin1String(kProcessedFolder));
    job(QStringLiteral("b"), "B");
    const PassReport r = poller->PollJobFolder();
    EXPECT_EQ(r.filed, 1);
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems[0].startsWith(QStringLiteral("b.XST: filed, but left in the folder: 75 - ")))
        << r.problems[0].toStdString();
    // b is still in the folder, but this run remembers it was filed. The total of 3 uploads is the
    // two a jobs plus b once.
    EXPECT_EQ(poller->PollJobFolder().filed, 0);
    EXPECT_EQ(uploaded.size(), 3);
}

TEST_F(JobPollTest, TheIntervalIsTheLeadingNumberOfSeconds) {
    const struct {
        const char* text;
        int ms;
    } cases[] = {{"2.5", 2500}, {"60", 60000}, {" 3 seconds", 3000}, {"", 0},      {"abc", 0},
                 {".5", 500},   {"0", 0},      {"-4", -4000},        {"1e3", 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(pollIntervalMs(QLatin1String(c.text)), c.ms) << c.text;
}

TEST_F(JobPollTest, TheTimerRunsPassesOneIntervalApartAndOnlyWhenPollingIsOn) {
    // Only "TRUE" exactly turns polling on; the interval keeps a floor.
    const struct {
        const char* enabled;
        const char* interval;
        bool on;
        int ms;
    } cases[] = {{"TRUE", "2.5", true, 2500},
                 {"True", "2.5", false, 2500},
                 {"TRUE", "", true, kMinPollIntervalMs},
                 {"TRUE", "0", true, kMinPollIntervalMs},
                 {"", "5", false, 5000},
                 {"TRUE", "99999999999", true, kMaxPollIntervalMs}};
    for (const auto& c : cases) {
        statuses.clear();
        poller->PollingEnabled = QLatin1String(c.enabled);
        poller->PollInterval = QLatin1String(c.interval);
        // applySettings sets the timer's interval and on/off state from the two strings and posts
        // the matching status line.
        poller->applySettings();
        EXPECT_EQ(clock.enabled(), c.on) << c.enabled;
        EXPECT_EQ(clock.interval(), c.ms) << c.interval;
        EXPECT_EQ(statuses.last(),
                  c.on ? QStringLiteral("System Status: Polling for jobs")
                       : QStringLiteral("Please configure the Zorp Settings to begin processing jobs"));
    }

    poller->PollingEnabled = QStringLiteral("TRUE");
    poller->PollInterval = QStringLiteral("2.5");
    poller->applySettings();
    job(QStringLiteral("a"), "A");
    // The timer was started at t = 0 with 2500 ms, so the first tick falls due at exactly 2500.
    EXPECT_EQ(clock.advance(2499), 0);
    statuses.clear();
    EXPECT_EQ(clock.advance(1), 1); // t = 2500; the pass ends at 3200
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(uploaded.size(), 1);
    // A pass posts three statuses: polling, processing while the job is handled, then polling
    // again after it.
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("System Status: Polling for jobs"),
                                     QStringLiteral("System Status: Processing Document Centre job"),
                                     QStringLiteral("System Status: Polling for jobs")}));
    EXPECT_TRUE(clock.enabled());
    // The timer was switched back on at 3200, so it is next due at 5700. This moves the clock on
    // to 5699 with no tick.
    EXPECT_EQ(clock.advance(5699 - clock.now), 0);
    EXPECT_EQ(clock.advance(1), 1); // one interval after the pass ended
    EXPECT_EQ(logins, 2);
    // From 5700 to 30700, ticks fall every 2500 ms at 8200 through 30700, which makes 10. No
    // uploads run, so the clock does not move during the passes.
    EXPECT_EQ(clock.advance(25000), 10); // an empty folder: passes take no time
    EXPECT_EQ(uploaded.size(), 1);

    // Configuring stops the timer until the settings are applied again.
    poller->beginConfiguration();
    EXPECT_EQ(statuses.last(), QStringLiteral("System Status: Configuration in Progress"));
    EXPECT_EQ(clock.advance(60000), 0);
    poller->applySettings();
    EXPECT_EQ(clock.advance(2500), 1);
}

TEST_F(JobPollTest, ALogInOrFolderFailureShowsInTheStatusAndTheNextTickTriesAgain) {
    test::ScriptedPrompt prompt;
    PollServer server;
    bool down = true;
    server.login = [&] {
        // A failing log-in throws a MirlError; the status line shows its number and description
        // after the server named in module().iServer.
        if (down) throw MirlError(-2147221497, QStringLiteral("Login"), QStringLiteral("Server not found"));
    };
    server.upload = [&](const QString&) {
        uploaded << QStringLiteral("up");
        return QString();
    };
    JobPoller p(clock, server, [this](const QString& s) { statuses << s; });
    module().iServer = QStringLiteral("dms1");
    p.PollingEnabled = QStringLiteral("TRUE");
    p.PollInterval = QStringLiteral("10");
    p.applySettings();
    job(QStringLiteral("a"), "A");
    EXPECT_EQ(clock.advance(10000), 1);
    EXPECT_TRUE(uploaded.isEmpty());
    EXPECT_EQ(statuses.last(),
              QStringLiteral("System Status: Log-in to dms1 failed: -2147221497 - Server not found"));
    // After the failed log-in the timer keeps running, so the next tick tries again without any
    // message box.
    EXPECT_TRUE(clock.enabled());

    down = false;
    module().JobFolder = QDir(folder).filePath(QStringLiteral("gone"));
    EXPECT_EQ(clock.advance(10000), 1); // tried once per tick, never at once again
    // A missing job folder is reported in the status line with its full path, and the timer is
    // left running.
    EXPECT_EQ(statuses.last(), QStringLiteral("System Status: Job folder not found: ") + module().JobFolder);

    module().JobFolder = folder;
    EXPECT_EQ(clock.advance(10000), 1);
    EXPECT_EQ(uploaded.size(), 1);
    EXPECT_EQ(statuses.last(), QStringLiteral("System Status: Polling for jobs"));
    // None of the three ticks raised a message box; every failure went only to the status line.
    EXPECT_TRUE(prompt.boxes().isEmpty());
}

} // namespace
