// Pages inserted and appended from files, scanning a document's file from
// SANE's "test" backend, the file a scan or an import replaces, and the main
// window's scanner commands.

#include "core/pages/DocImport.h"
#include "core/pages/PageInsert.h"
#include "core/pages/ScannerCommands.h"
#include "core/store/ImageStore.h"
#include "core/store/PlacementSweep.h"
#include "platform/base/FileModes.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/imageview/ScanDialogs.h"
#include "platform/imageview/ScanRunner.h"
#include "platform/imaging/TiffFile.h"
#include "platform/scanner/ScanSetup.h"
#include "platform/ui/Busy.h"
#include "tests/core/pages/Workspace.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/RaceEntries.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/User.h"
#include "tests/support/WriterSeams.h"
#include "windowhost/Outcomes.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::test;

namespace {

// The remembered scan settings: small bilevel pages from the test feeder.
void quickFeeder() {
    scanner::ScanSetup setup;
    setup.source = QStringLiteral("test:0");
    setup.options = {{QStringLiteral("mode"), QStringLiteral("Gray")},
                     {QStringLiteral("depth"), 1},
                     {QStringLiteral("source"), QStringLiteral("Automatic Document Feeder")},
                     {QStringLiteral("resolution"), 50},
                     {QStringLiteral("br-x"), 20},
                     {QStringLiteral("br-y"), 30}};
    setup.save();
}

class InsertScanTest : public OneDocTest {};

// A station scanning into document MIRL_SCAN_DOC of folder MIRL_SCAN_FOLDER,
// killed during the scan (at its second page) or, with MIRL_KILL_AT
// "stamp", while the stamp's box is shown. Run only when named.
TEST(ScanKilledChild, DISABLED_Run) {
    struct KillingBoxes final : ui::PromptService {
        int msgBox(const QString&, int, const QString&) override { ::raise(SIGKILL); return ui::vbOK; }
        QString inputBox(const QString&, const QString&, const QString&, bool*) override { ::raise(SIGKILL); return {}; }
        QStringList openFiles(const ui::FileDialogRequest&) override { return {}; }
        QString saveFile(const ui::FileDialogRequest&) override { return {}; }
        QString browseForFolder(const QString&, const QString&) override { return {}; }
    } boxes;
    ui::setPromptService(&boxes);
    test::useSaneBackends("test\n");
    quickFeeder();
    if (qEnvironmentVariable("MIRL_KILL_AT") == QLatin1String("scan"))
        imageview::setScanProgressWatcher([](QProgressDialog&, int page, int) {
            if (page >= 2) ::raise(SIGKILL);
        });
    core::Session s;
    s.link.sharedConn().open(qEnvironmentVariable("MIRL_SCAN_DB"));
    s.link.DBKind = s.link.sharedConn().kind();
    s.link.ImageStoragePath = qEnvironmentVariable("MIRL_SCAN_STORE");
    s.link.SystemTempPath = folders::privateTemp();
    filemodes::setSharedTrees(s.link.ImageStoragePath, {});
    test::TestWorkspace ws;
    const qint32 folder = qEnvironmentVariable("MIRL_SCAN_FOLDER").toInt();
    ws.folderText = QString::number(folder);
    ws.loadDocs(s.link.sharedConn(), folder, qEnvironmentVariable("MIRL_SCAN_DOC").toInt());
    windowhost::settle(core::FScanner(s, ws));
    std::cout << "not killed" << std::endl;
}

// The sweep after a log-in, at another account's station.
TEST(ScanSweepChild, DISABLED_Sweep) {
    db::Connection conn;
    conn.open(qEnvironmentVariable("MIRL_SCAN_DB"));
    const QString store = qEnvironmentVariable("MIRL_SCAN_STORE");
    filemodes::setSharedTrees(store, {});
    std::cout << "removed " << core::removeAbandonedPlacements(conn, store) << std::endl;
}

// The other account: the store folder MIRL_SWAP_ENTRY swapped with a link to
// MIRL_SWAP_TARGET, then, once told "back" on its input, put back as it was.
TEST(ReplacedFileChild, DISABLED_Swap) {
    const QList<RaceEntry> entries =
        baitEntries({qEnvironmentVariable("MIRL_SWAP_ENTRY")}, qEnvironmentVariable("MIRL_SWAP_TARGET"));
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_TRUE(entries[0].swap()) << std::strerror(errno);
    std::cout << "swapped" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    restoreEntries(entries);
}

class ReplacedFileTest : public OneDocTest {
protected:
    void SetUp() override {
        OneDocTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        MIRL_NEED_OTHER_ACCOUNT(other);
        // The store the site shares with its group, as the README sets it up.
        ASSERT_TRUE(other.share(store));
        // A folder of the other account's own, holding a file of the name
        // the document's earlier file has.
        own = freshDir(QStringLiteral("own"));
        QFile mine(own + QStringLiteral("/old.tif"));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("the other account's own file");
        mine.close();
        for (const QString& p : {own, mine.fileName()})
            ASSERT_EQ(::chown(QFile::encodeName(p).constData(), other.uid(), uid_t(-1)), 0);
    }

    // Every file in the store (lock files and markers aside) that no row names.
    QStringList unnamedFiles() {
        QStringList out;
        QDirIterator it(store, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = it.next().mid(store.size());
            if (rel.endsWith(QStringLiteral(".mirl-lock")) || rel.startsWith(QStringLiteral(".placing/")))
                continue;
            if (conn()
                    .scalar(QStringLiteral("SELECT count(*) FROM tblDocPath WHERE ImagePath = ?"), {rel})
                    .toInt() == 0)
                out << rel;
        }
        return out;
    }

    OtherAccount other;
    QString own;
};

struct InsertCase {
    const char* mode;
    bool stamping;
    QList<int> expected;
};

} // namespace

TEST_P(InsertScanTest, PagesEnterBeforeTheShownPageOrAfterTheLast) {
    const InsertCase cases[] = {
        {"Insert", true, {1, 2, 11, 12, 13, 3, 4, 5}},
        {"append", false, {1, 2, 3, 4, 5, 11, 12, 13}},
    };
    writePages(outside + QStringLiteral("/one.tif"), {11});
    writePages(outside + QStringLiteral("/two.tif"), {12, 13});
    const QStringList chosen = {outside + QStringLiteral("/one.tif"), outside + QStringLiteral("/skip.pdf"),
                                outside + QStringLiteral("/two.tif")};
    stampingOn();
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.mode);
        conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = ?, batesnumber = '41'"),
                    {c.stamping ? QStringLiteral("1") : QStringLiteral("0")});
        const QString rel = storePages(folder, QStringLiteral("doc.tif"), {1, 2, 3, 4, 5});
        addFileRow(doc, rel);
        const QString file = store + rel;
        const imaging::TiffFile before(file);
        QList<QByteArray> oldStrips;
        for (int p = 1; p <= 5; ++p)
            oldStrips << before.rawStrip(p, 0);
        show(folder, doc);
        ws.document.setImage(file);
        ws.document.setPage(3);
        ws.document.open();
        {
            ScriptedPrompt prompt;
            prompt.answerOpen(chosen);
            windowhost::settle(core::InsertAppendPages(s, ws, QLatin1String(c.mode)));
        }
        EXPECT_EQ(pageIds(file), c.expected);
        const imaging::TiffFile after(file);
        for (int p = 1, old = 0; p <= after.pageCount(); ++p) {
            if (c.expected[p - 1] > 10) {
                const QImage source = numberedPage(c.expected[p - 1]);
                EXPECT_EQ(after.readPage(p).pixelIndex(15, 20) != source.pixelIndex(15, 20) ||
                              after.readPage(p).copy(0, 0, 80, 40) != source.copy(0, 0, 80, 40),
                          c.stamping)
                    << "page " << p << " carries a stamp only when stamping is on";
            } else {
                EXPECT_EQ(after.rawStrip(p, 0), oldStrips[old++]) << "page " << p << " is copied as it was";
            }
        }
        EXPECT_EQ(counter(), c.stamping ? QStringLiteral("44") : QStringLiteral("41"));
        EXPECT_EQ(ws.document.image(), file);
        EXPECT_EQ(ws.document.pageCount(), 8);
        EXPECT_EQ(fileRows(doc), QStringList{rel}) << "the document's row is not touched";
        EXPECT_EQ(QDir(s.link.SystemTempPath).entryList({QStringLiteral("i*.tmp")}, QDir::Files).size(), 0);
        conn().exec(QStringLiteral("DELETE FROM tblDocPath"));
    }
    EXPECT_EQ(
        conn().scalar(QStringLiteral("SELECT \"BATES\" FROM tblDocuments WHERE DocID = ?"), {doc}).toString(),
        QStringLiteral("AB00042"));
}

TEST_P(InsertScanTest, ACancelledInsertIsReportedAndChangesNothing) {
    const QString rel = storePages(folder, QStringLiteral("doc.tif"), {1, 2});
    show(folder, doc);
    ws.document.setImage(store + rel);
    ws.document.open();
    ScriptedPrompt prompt;
    prompt.answerOpen({});
    prompt.answer(ui::vbOK, QStringLiteral("32755"));
    windowhost::settle(core::InsertAppendPages(s, ws, QStringLiteral("Insert")));
    EXPECT_EQ(pageIds(store + rel), (QList<int>{1, 2}));
    EXPECT_TRUE(ws.dialog.CancelError) << "the switch stays on for later users of the dialog";
}

TEST_P(InsertScanTest, AScanBecomesTheDocumentsFile) {
    test::useSaneBackends("test\n");
    quickFeeder();
    stampingOn();
    // A document without a file, then one whose file the scan replaces.
    const qint32 other = addDoc(folder);
    const QString old = storePages(folder, QStringLiteral("old.tif"), {9});
    addFileRow(other, old);

    for (const qint32 d : {doc, other}) {
        SCOPED_TRACE(d == doc ? "new row" : "existing row");
        show(folder, d);
        {
            ScriptedPrompt none;
            windowhost::settle(core::FScanner(s, ws));
        }
        const QStringList rows = fileRows(d);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0], docFolder + QLatin1Char('/') + s.handover.TargetFileName);
        EXPECT_TRUE(s.handover.TargetFileName.startsWith(QLatin1Char('i')));
        const imaging::TiffFile scanned(store + rows[0]);
        EXPECT_EQ(scanned.pageCount(), 10);
        EXPECT_EQ(scanned.pageInfo(1).compression, imaging::compression::CcittG4);
        EXPECT_EQ(ws.document.image(), store + rows[0]);
        EXPECT_EQ(ws.document.page(), 1);
        EXPECT_EQ(ws.captions.value(QStringLiteral("Frame1")), QStringLiteral("Page: 1 of 10"));
        EXPECT_EQ(ws.docValue(2), d == doc ? QStringLiteral("AB00042") : QStringLiteral("AB00052"));
        EXPECT_FALSE(ui::isBusy());
    }
    EXPECT_FALSE(QFileInfo::exists(store + old)) << "the replaced file is deleted";
    EXPECT_EQ(QDir(store + docFolder).entryList(QDir::Files).size(), 2);
}

TEST_P(InsertScanTest, AScanThatFailsLeavesNothingBehind) {
    test::useSaneBackends("");
    show(folder, doc);
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("Scanner Error Return #: "));
        windowhost::settle(core::FScanner(s, ws));
        EXPECT_EQ(prompt.boxes()[0].text, QStringLiteral("Scanner Error Return #: 9250 - No scanner was found."));
    }
    EXPECT_TRUE(fileRows(doc).isEmpty());
    EXPECT_TRUE(QDir(store + docFolder).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(ws.document.isOpen());
}

// A station killed while it scans into a document, or while the stamp's
// box is up, leaves no file in the store once the next log-in at a station
// of another account of the site's group has swept it: the scan enters the
// store marked and locked as every placement does, never as a bare file.
TEST_P(InsertScanTest, AStationKilledDuringTheScanLeavesNothingInTheStore) {
    OtherAccount other;
    MIRL_NEED_OTHER_ACCOUNT(other);
    // The store the site shares with its group; the folder is made anew by
    // the scan's placement.
    ASSERT_TRUE(QDir().rmdir(store + docFolder));
    const QByteArray root = QFile::encodeName(store);
    ASSERT_EQ(::chown(root.constData(), uid_t(-1), other.siteGroup()), 0);
    ASSERT_EQ(::chmod(root.constData(), 02775), 0);
    other.openPathTo(store);
    if (!isPostgres()) {
        // The embedded database, writable by the group as README sets up db/.
        const QString file = conn().databaseName();
        const QByteArray dir = QFile::encodeName(QFileInfo(file).path());
        ASSERT_EQ(::chown(dir.constData(), uid_t(-1), other.siteGroup()), 0);
        ASSERT_EQ(::chmod(dir.constData(), 02770), 0);
        ASSERT_EQ(::chown(QFile::encodeName(file).constData(), uid_t(-1), other.siteGroup()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0660), 0);
        other.openPathTo(QFileInfo(file).path());
    }
    stampingOn();
    // A switch that cannot be read: the stamp says so in a box.
    conn().exec(QStringLiteral("UPDATE tblBates SET BatesEnable = 'x'"));
    const auto everything = [&] {
        return QDir(store).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    QProcessEnvironment env;
    env.insert(QStringLiteral("MIRL_SCAN_DB"), connectionString());
    env.insert(QStringLiteral("MIRL_SCAN_STORE"), store);
    env.insert(QStringLiteral("MIRL_SCAN_FOLDER"), QString::number(folder));
    env.insert(QStringLiteral("MIRL_SCAN_DOC"), QString::number(doc));
    const struct {
        const char* at;
        bool inStore; // the scan is in the store when the station dies
    } cases[] = {{"scan", false}, {"stamp", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        QProcess station;
        QProcessEnvironment mine = QProcessEnvironment::systemEnvironment();
        mine.insert(env);
        mine.insert(QStringLiteral("MIRL_KILL_AT"), QString::fromLatin1(c.at));
        station.setProcessEnvironment(mine);
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station.start(QCoreApplication::applicationFilePath(),
                      {"--gtest_also_run_disabled_tests", "--gtest_filter=ScanKilledChild.DISABLED_Run"});
        ASSERT_TRUE(station.waitForFinished(test::msLeft()));
        EXPECT_EQ(station.exitStatus(), QProcess::CrashExit) << station.readAllStandardOutput().toStdString();
        EXPECT_TRUE(fileRows(doc).isEmpty());
        EXPECT_EQ(QDir(store + docFolder).entryList(QDir::Files).size(), c.inStore ? 1 : 0);

        if (isPostgres()) {
            // The other account cannot reach the test's server, whose
            // socket is private to the test run: the sweep is this one's.
            EXPECT_EQ(core::removeAbandonedPlacements(conn(), store), c.inStore ? 1 : 0);
        } else {
            const ChildRun r = other.run(QStringLiteral("ScanSweepChild.DISABLED_Sweep"), env, 002);
            EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
            EXPECT_TRUE(r.output.contains(c.inStore ? "removed 1" : "removed 0")) << r.output.toStdString();
        }
        EXPECT_EQ(everything(), QStringList()) << "nothing is left in the store";
    }
}

// The file a document had before an import or a scan replaced it, while
// another account of the site's group swaps a store folder for a link to a
// folder of its own: the file goes through the folder the new one went
// into, or, where it cannot be reached, the user is told and the sweep after
// the next log-in removes it. Nothing is left that no row names, and the
// other account's files stay as they are.
TEST_P(ReplacedFileTest, AFolderSwappedDuringTheReplacementLeavesNothingThatNoRowNames) {
    writePages(outside + QStringLiteral("/new.tif"), {1});
    test::useSaneBackends("test\n");
    quickFeeder();
    const struct {
        const char* what;
        bool scan;
        bool elsewhere; // the earlier file lies in another folder's store folder
    } cases[] = {
        {"import, the folder it went into", false, false},
        {"import, another folder", false, true},
        {"scan, the folder it went into", true, false},
        {"scan, another folder", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qint32 d = addDoc(folder);
        const qint32 held = c.elsewhere ? addFolder() : folder;
        const QString old = storePages(held, QStringLiteral("old.tif"), {9});
        addFileRow(d, old);
        const QString swapped = store + old.section(QLatin1Char('/'), 0, 0);
        ASSERT_TRUE(other.share(swapped));
        show(folder, d);

        // Between the placement and the delete the other account swaps the
        // earlier file's folder for a link to its own, and puts it back
        // once the delete is over.
        QProcessEnvironment env;
        env.insert(QStringLiteral("MIRL_SWAP_ENTRY"), swapped);
        env.insert(QStringLiteral("MIRL_SWAP_TARGET"), own);
        std::unique_ptr<RunningChild> swap;
        int swept = -1;
        const Seams seams([&](const char* step) {
            if (qstrcmp(step, "replacing") == 0) {
                swap = other.start(QStringLiteral("ReplacedFileChild.DISABLED_Swap"), env, 002);
                ASSERT_TRUE(swap && swap->waitForLine("swapped"));
            } else if (qstrcmp(step, "replaced") == 0 && swap) {
                // While the link stands, a sweep reaches nothing past it,
                // and forgets nothing.
                swept = core::removeAbandonedPlacements(conn(), store);
                swap->send("back");
                const ChildRun r = swap->finish();
                EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
            }
        });
        {
            ScriptedPrompt prompt;
            if (!c.scan) prompt.answerOpen({outside + QStringLiteral("/new.tif")});
            // Past the link the earlier file cannot be reached: the user is
            // told which file stays, and that the next log-in removes it.
            if (c.elsewhere)
                prompt.answer(ui::vbOK,
                              QStringLiteral("%1%2, could not be deleted (The path passes through a "
                                             "symbolic link, which is not followed: %3). It is left for "
                                             "the next log-in, which removes it.")
                                  .arg(store, old, swapped));
            windowhost::settle(c.scan ? core::FScanner(s, ws) : core::ImportFile(s, ws));
        }
        EXPECT_EQ(swept, 0);
        const QStringList rows = fileRows(d);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_TRUE(rows[0].startsWith(docFolder + QLatin1Char('/'))) << rows[0].toStdString();
        EXPECT_NE(rows[0], old);
        EXPECT_TRUE(QFileInfo(store + rows[0]).isFile());
        EXPECT_EQ(QFileInfo::exists(store + old), c.elsewhere)
            << "gone through the folder the new file went into";
        // The next log-in's sweep removes what was left.
        EXPECT_EQ(core::removeAbandonedPlacements(conn(), store), c.elsewhere ? 1 : 0);
        EXPECT_FALSE(QFileInfo::exists(store + old));
        EXPECT_EQ(unnamedFiles(), QStringList());
        EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("old.tif")});
        QFile mine(own + QStringLiteral("/old.tif"));
        ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
        EXPECT_EQ(mine.readAll(), QByteArray("the other account's own file"));
    }
}

// The file a document had before an import replaced it, met at the moment
// of its deletion in each state it can be in: what the box says is what
// happens. Gone already, nothing is told. Something else at its name (a
// folder, or a link the other account of the site's group swapped in) is
// left as it stands and told so, and no marker promises the next log-in a
// removal it would never make. A file another row still names, in any
// spelling the program reads, stays untold.
TEST_P(ReplacedFileTest, WhatTheBoxSaysOfTheReplacedFileIsWhatHappens) {
    writePages(outside + QStringLiteral("/new.tif"), {1});
    enum class At { Gone, FolderGone, Folder, Link, Named };
    const struct {
        const char* what;
        At at;
        bool elsewhere;  // the earlier file lies in another folder's store folder
        const char* why; // the box's reason; none when nothing is told
    } cases[] = {
        {"gone already", At::Gone, false, nullptr},
        {"its folder gone already", At::FolderGone, true, nullptr},
        {"a folder in its place", At::Folder, false, "a folder is in its place"},
        {"a link in its place", At::Link, false,
         "a symbolic link is in its place, which is neither followed nor deleted"},
        {"another row names it", At::Named, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qint32 d = addDoc(folder);
        const QString old = storePages(c.elsewhere ? addFolder() : folder,
                                       QStringLiteral("old%1.tif").arg(int(&c - cases)), {9});
        addFileRow(d, old);
        const QString file = store + old;
        ASSERT_TRUE(other.share(QFileInfo(file).path()));
        if (c.at == At::Named) addFileRow(addDoc(folder), QStringLiteral(" ./") + old);
        show(folder, d);
        QProcessEnvironment env;
        env.insert(QStringLiteral("MIRL_SWAP_ENTRY"), file);
        env.insert(QStringLiteral("MIRL_SWAP_TARGET"), own + QStringLiteral("/old.tif"));
        std::unique_ptr<RunningChild> swap;
        const Seams seams([&](const char* step) {
            if (qstrcmp(step, "replacing") != 0) return;
            if (c.at == At::Gone || c.at == At::Folder) {
                ASSERT_TRUE(QFile::remove(file));
            }
            if (c.at == At::Folder) {
                ASSERT_TRUE(QDir().mkdir(file));
            }
            if (c.at == At::FolderGone) {
                ASSERT_TRUE(QDir(QFileInfo(file).path()).removeRecursively());
            }
            if (c.at == At::Link) {
                swap = other.start(QStringLiteral("ReplacedFileChild.DISABLED_Swap"), env, 002);
                ASSERT_TRUE(swap && swap->waitForLine("swapped"));
            }
        });
        {
            ScriptedPrompt prompt;
            prompt.answerOpen({outside + QStringLiteral("/new.tif")});
            if (c.why)
                prompt.answer(ui::vbOK,
                              QStringLiteral("The file the document had before, %1, could not be deleted "
                                             "(%2), so it is left where it is.")
                                  .arg(file, QString::fromLatin1(c.why)));
            windowhost::settle(core::ImportFile(s, ws));
        }
        EXPECT_NE(fileRows(d).value(0), old);
        EXPECT_FALSE(QFileInfo::exists(store + QStringLiteral(".placing"))) << "no marker promises a removal";
        EXPECT_EQ(core::removeAbandonedPlacements(conn(), store), 0);
        const QFileInfo left(file);
        switch (c.at) {
        case At::Gone:
        case At::FolderGone:
            EXPECT_FALSE(left.exists() || left.isSymLink());
            break;
        case At::Folder:
            EXPECT_TRUE(left.isDir());
            break;
        case At::Link:
            EXPECT_TRUE(left.isSymLink());
            break;
        case At::Named:
            EXPECT_TRUE(left.isFile());
            break;
        }
        if (swap) {
            swap->send("back");
            const ChildRun r = swap->finish();
            EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        }
        QFile mine(own + QStringLiteral("/old.tif"));
        ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
        EXPECT_EQ(mine.readAll(), QByteArray("the other account's own file"));
    }
}

TEST(ScannerCommands, WithoutAScannerBothCommandsSaySo) {
    test::useSaneBackends("");
    imageview::SaneScanControl scan;
    for (auto command : {&core::mnuSelectScannerClick, &core::mnuScanPrefsClick}) {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("No TWAIN Compatible Scanner/Driver Detected!"));
        EXPECT_EQ(windowhost::settle(command(scan)), core::Outcome::Kind::Failed);
        EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Scanning Error"));
        EXPECT_EQ(prompt.boxes()[0].style, ui::vbOKOnly | ui::vbCritical);
        EXPECT_EQ(prompt.boxes()[0].answer, ui::vbOK);
        EXPECT_FALSE(ui::isBusy());
    }
}

TEST(ScannerCommands, WithAScannerTheControlsDialogsOpen) {
    test::useSaneBackends("test\n");
    imageview::SaneScanControl scan;
    QStringList shown;
    ScriptedModal modal;
    for (int i = 0; i < 2; ++i)
        modal.then(QString(), [&](QDialog& d) {
            shown << d.windowTitle();
            EXPECT_EQ(ui::isBusy(), shown.size() == 2) << "only the preferences keep the hourglass while open";
            user::pressEscape(&d);
        });
    ScriptedPrompt none;
    EXPECT_TRUE(core::mnuSelectScannerClick(scan).isDone());
    EXPECT_TRUE(core::mnuScanPrefsClick(scan).isDone());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Select Source"), QStringLiteral("Scan Preferences")}));
    EXPECT_FALSE(ui::isBusy());

    // A source that cannot be opened: the command's own box.
    scanner::ScanSetup{QStringLiteral("test:9"), {}}.save();
    ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, QStringLiteral("ScanPref:  - "));
    windowhost::settle(core::mnuScanPrefsClick(scan));
    EXPECT_FALSE(ui::isBusy());
}

MIRL_DB_TEST_SUITE(InsertScanTest);
MIRL_DB_TEST_SUITE(ReplacedFileTest);
