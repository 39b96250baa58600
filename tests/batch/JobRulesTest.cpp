// The job window's checks and saves without its window, on both database
// kinds: the box each refusal points at, the question before a missing
// folder is made, and saves stamped with this user and station.

#include "batch/JobSetup.h"
#include "tests/batch/BatchFixture.h"

#include <QDir>
#include <QFileInfo>

using namespace mirl;
using batch::JobCheck;
using batch::JobEntry;
using batch::JobSetup;

namespace {

class JobRulesTest : public test::BatchTest {};

TEST_P(JobRulesTest, EachCheckPointsAtTheBoxItRefusesAndAMissingFolderIsMadeOnlyOnceAgreed) {
    // The stored job "Mail" is there so that the upper-case "MAIL" below is refused as taken: the
    // name check ignores case.
    addJob(QStringLiteral("Mail"), jobs);
    const QString ok = test::freshDir(QStringLiteral("ok"));
    using Box = JobCheck::Box;
    // The threshold goes in twice: as a number through toInt(), where "" becomes 0, and as raw
    // text. It is the empty text, not the 0, that trips the required rule.
    const struct {
        const char* what;
        QString name, folder, threshold;
        Box refused;
        bool select;
        const char* text; // the start of the box; "" accepted
    } cases[] = {
        {"no name", "", ok, "10", Box::Name, false, "Job Name is required."},
        {"relative folder", "J", "capture/jobs", "10", Box::Folder, true, "capture/jobs is not a full path."},
        {"the store", "J", s.link.ImageStoragePath, "10", Box::Folder, true, "The Job Setup image location"},
        {"no threshold", "J", ok, "", Box::Threshold, false, "Document Separation Threshold is required."},
        {"name taken in another case", "MAIL", ok, "10", Box::Name, true, "Job Name already exists."},
        {"accepted", "J", ok, "10", Box::None, false, ""},
    };
    JobSetup setup(s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The trailing true marks a new job. No fourth argument is passed, so a missing folder
        // would only be asked about. Every folder here exists, which keeps ask empty.
        const JobCheck r = setup.check({c.name, {}, c.folder, c.threshold.toInt(), true}, c.threshold, true);
        EXPECT_EQ(r.refused, c.refused);
        EXPECT_EQ(r.select, c.select);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_TRUE(text.isEmpty() ? r.text.isEmpty() : r.text.startsWith(text)) << r.text.toStdString();
        // accepted() follows the refused box only because nothing is asked. The missing-folder
        // case below shows an entry with no refused box that still is not accepted.
        EXPECT_EQ(r.accepted(), c.refused == Box::None);
        EXPECT_TRUE(r.ask.isEmpty());
    }
    // Only a new job's name must be free.
    EXPECT_TRUE(setup.check({QStringLiteral("MAIL"), {}, ok, 10, true}, QStringLiteral("10"), false).accepted());

    // A missing folder: asked first, made with every level once agreed.
    const QString deep = ok + QStringLiteral("/a/b");
    // A threshold of 0 passes, so the required rule only looks at empty text.
    const JobEntry job{QStringLiteral("Deep"), {}, deep, 0, true};
    // Without agreement the check only asks. Nothing is refused and no folder is made yet, so the
    // entry cannot be accepted.
    const JobCheck asked = setup.check(job, QStringLiteral("0"), true);
    EXPECT_FALSE(asked.accepted());
    EXPECT_EQ(asked.refused, Box::None);
    EXPECT_EQ(asked.ask, deep + QStringLiteral(" does not exists. Create it?"));
    EXPECT_FALSE(QFileInfo::exists(deep));
    // The fourth argument true is the agreement. Both missing levels, a and b, are then made in
    // one check.
    EXPECT_TRUE(setup.check(job, QStringLiteral("0"), true, true).accepted());
    EXPECT_TRUE(QFileInfo(deep).isDir());
    // One that cannot be made.
    test::BatchTest::touch(ok + QStringLiteral("/plain"));
    const JobCheck unmade =
        setup.check({QStringLiteral("X"), {}, ok + QStringLiteral("/plain/sub"), 0, true}, QStringLiteral("0"), true, true);
    EXPECT_EQ(unmade.refused, Box::Folder);
    EXPECT_TRUE(unmade.text.startsWith(QStringLiteral("Unable to create ")));
}

TEST_P(JobRulesTest, SavesAreStampedWithThisUserAndStationAndAGoneJobIsNotRewritten) {
    JobSetup setup(s);
    // The entry carries no user or station. The stamps read below come from the fixture's
    // settings.
    setup.add({QStringLiteral("Scan"), QStringLiteral("desc"), jobs, 500, false});
    const QList<batch::JobRow> listed = setup.jobs();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().userID, QStringLiteral("O'Brien"));
    EXPECT_EQ(listed.first().stationID, QStringLiteral("10.0.0.7"));
    EXPECT_FALSE(listed.first().docSep);
    // update() returns true while the job id still exists.
    EXPECT_TRUE(setup.update(listed.first().jobID, {QStringLiteral("Scan2"), {}, jobs, 7, true}));
    EXPECT_EQ(setup.jobs().first().name, QStringLiteral("Scan2"));
    setup.remove(listed.first().jobID);
    EXPECT_TRUE(setup.jobs().isEmpty());
    // For a removed id, update() returns false and does not insert the job again, so the table
    // stays empty.
    EXPECT_FALSE(setup.update(listed.first().jobID, {QStringLiteral("Back"), {}, jobs, 7, true}));
    EXPECT_EQ(count(QStringLiteral("tblJobs")), 0);
}

MIRL_DB_TEST_SUITE(JobRulesTest);

} // namespace
