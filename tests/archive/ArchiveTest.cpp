// The Archive window: which folders it lists, what its commands allow, and
// the run that moves files into the archive tree without ever losing one,
// also when a step fails or the station dies part way.

#include "archive/ArchiveRun.h"
#include "archive/frmArchive.h"
#include "core/StepSeam.h"
#include "core/accounts/History.h"
#include "core/records/FolderCascade.h"
#include "core/store/DocumentFiles.h"
#include "core/store/PlacementSweep.h"
#include "core/store/RowPaths.h"
#include "core/store/SiteTrees.h"
#include "login/LoginRules.h"
#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/base/Sanitized.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "platform/db/Transaction.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/ModalRunner.h"
#include "tests/archive/ArchiveUser.h"
#include "tests/core/data/DataFixture.h"
#include "tests/core/data/StoreChecks.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedModal.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "windowhost/Outcomes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::test {
namespace {

using archive::ArchiveRun;
using archive::FolderEnd;
using archive::frmArchive;

QDate today(int days = 0) {
    return QDate::currentDate().addDays(days);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The child of the crash test: archives one folder and dies at the step
// named in its environment. Disabled, so it runs only when asked for.
TEST(ArchiveCrashChild, DISABLED_Run) {
    const std::string step = qEnvironmentVariable("MIRL_CRASH_STEP").toStdString();
    core::seam::setStepHook([step](const char* at) {
        if (step == at) ::raise(SIGKILL);
    });
    core::Session s;
    s.link.sharedConn().open(qEnvironmentVariable("MIRL_CRASH_DB"));
    s.link.DBKind = qEnvironmentVariable("MIRL_CRASH_KIND");
    s.link.ImageStoragePath = qEnvironmentVariable("MIRL_CRASH_STORE");
    ScriptedPrompt prompt;
    ArchiveRun run(s, qEnvironmentVariable("MIRL_CRASH_ROOT"));
    EXPECT_EQ(windowhost::settle(run.archiveFolder(qEnvironmentVariable("MIRL_CRASH_ID").toInt())),
              FolderEnd::Archived);
    core::seam::setStepHook({});
}

// Delete Folder at another station, for the race with a run: it does not
// wait for the locks the run holds.
TEST(ArchiveRaceChild, DISABLED_DeleteFolder) {
    FileLock::setWaitLimit(0);
    // The installation names the same archive folder at every station.
    nameArchiveFolders({qEnvironmentVariable("MIRL_CRASH_ROOT")});
    db::Connection conn;
    conn.open(qEnvironmentVariable("MIRL_CRASH_DB"));
    core::deleteFolder(conn, qEnvironmentVariable("MIRL_CRASH_STORE"), qEnvironmentVariable("MIRL_CRASH_ID").toInt());
}

// A run under an open-file limit a few files above what the process holds:
// every box it shows is printed, each answered OK.
TEST(ArchiveLimitChild, DISABLED_Run) {
    struct Boxes final : ui::PromptService {
        QStringList texts;
        int msgBox(const QString& text, int, const QString&) override {
            texts << text;
            return ui::vbOK;
        }
        QString inputBox(const QString&, const QString&, const QString&, bool* ok) override {
            if (ok) *ok = false;
            return {};
        }
        QStringList openFiles(const ui::FileDialogRequest&) override { return {}; }
        QString saveFile(const ui::FileDialogRequest&) override { return {}; }
        QString browseForFolder(const QString&, const QString&) override { return {}; }
    } boxes;
    ui::PromptService* was = ui::setPromptService(&boxes);
    core::Session s;
    s.link.sharedConn().open(qEnvironmentVariable("MIRL_CRASH_DB"));
    s.link.DBKind = qEnvironmentVariable("MIRL_CRASH_KIND");
    s.link.ImageStoragePath = qEnvironmentVariable("MIRL_CRASH_STORE");
    ArchiveRun run(s, qEnvironmentVariable("MIRL_CRASH_ROOT"));
    const qint32 f = qEnvironmentVariable("MIRL_CRASH_ID").toInt();
    run.documentsOf(f);
    int open = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++open;
        ::closedir(dir);
    }
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = rlim_t(open + 8);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::cout << "outcome " << int(windowhost::settle(run.archiveFolder(f))) << std::endl;
    for (const QString& text : boxes.texts)
        std::cout << "box " << text.toStdString() << std::endl;
    ui::setPromptService(was);
}

// Another account of the site's group puts a link at MIRL_PLANT_AT leading
// to MIRL_PLANT_TO, in the folder MIRL_PLANT_FOLDER it makes first when one
// is named.
TEST(ArchiveLinkChild, DISABLED_Plant) {
    const QByteArray folder = qgetenv("MIRL_PLANT_FOLDER");
    if (!folder.isEmpty()) {
        ASSERT_EQ(::mkdir(folder.constData(), 0775), 0) << std::strerror(errno);
    }
    ASSERT_EQ(::symlink(qgetenv("MIRL_PLANT_TO").constData(), qgetenv("MIRL_PLANT_AT").constData()), 0)
        << std::strerror(errno);
}

// Another account of the site's group renames, over MIRL_REPLACE_AT, a link
// to MIRL_REPLACE_LINK_TO when one is named, else a file of its own.
TEST(ArchiveReplaceChild, DISABLED_RenameOver) {
    const QByteArray at = qgetenv("MIRL_REPLACE_AT");
    const QByteArray made = at + ".other";
    if (qEnvironmentVariableIsSet("MIRL_REPLACE_LINK_TO")) {
        ASSERT_EQ(::symlink(qgetenv("MIRL_REPLACE_LINK_TO").constData(), made.constData()), 0)
            << std::strerror(errno);
    } else {
        QFile own(QFile::decodeName(made));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("the other account's own file");
    }
    ASSERT_EQ(::rename(made.constData(), at.constData()), 0) << std::strerror(errno);
}

class ArchiveTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const db::SqlDialect& d = conn().dialect();
        conn().exec(QStringLiteral("ALTER TABLE tblMain ADD COLUMN ") + d.quoteField(QStringLiteral("CLIENT")) +
                    QStringLiteral(" varchar(50)"));
        conn().exec(QStringLiteral("INSERT INTO tblFolderDefinitions (FieldName, FieldType, FieldSize) "
                                   "VALUES ('CLIENT', 'Text', 50)"));
        root = freshDir(QStringLiteral("archive")) + QLatin1Char('/');
        nameArchiveFolders({root});
    }

    // A folder named `client` with `docs` documents (one file each).
    qint32 folder(const QString& client, int docs = 1) {
        const qint32 id = addFolder();
        conn().exec(QStringLiteral("UPDATE tblMain SET ") + conn().dialect().quoteField(QStringLiteral("CLIENT")) +
                        QStringLiteral(" = ? WHERE MainID = ?"),
                    {client, id});
        for (int i = 0; i < docs; ++i) {
            const qint32 doc = addDoc(id);
            const QString rel = core::storeFolderName(id) + QStringLiteral("/d%1.tif").arg(doc);
            conn().exec(QStringLiteral("insert into tblDocPath (DocID, ImagePath, MainID) values (?, ?, ?)"),
                        {doc, rel, id});
            writeFile(storeFile(rel), "page of " + rel.toUtf8());
        }
        return id;
    }
    void expiry(qint32 mainID, qint32 docID, int days, int arch = 0) {
        conn().exec(QStringLiteral("insert into tblArch (MainID, DocID, ExpDate, Arch) values (?, ?, ?, ?)"),
                    {mainID, docID, conn().dialect().dateValue(today(days)), arch});
    }
    QList<qint32> docsOf(qint32 mainID) {
        QList<qint32> docs;
        for (const QString& r : rows(QStringLiteral("select DocID from tblDocuments where MainID = ? order by DocID"),
                                     {mainID}))
            docs << r.toInt();
        return docs;
    }
    // The file the document's row names.
    QString imagePath(qint32 docID) {
        return core::namedPath(
            rows(QStringLiteral("select ImagePath from tblDocPath where DocID = ?"), {docID}).value(0));
    }
    QString archiveFile(qint32 docID) { return root + QStringLiteral("Images/") + imagePath(docID); }
    bool rowArchived(qint32 docID) {
        return rows(QStringLiteral("select ArchPath from tblDocPath where DocID = ? and ArchDate is not null"),
                    {docID}) == QStringList{root};
    }
    int pending(qint32 mainID) { return count(QStringLiteral("tblArch"), QStringLiteral("MainID = ? and Arch = 0"), {mainID}); }
    // Each document's file is either in the store with its old row, or in
    // the archive with its new row.
    void expectEachFileOnce(qint32 mainID, const std::string& when) {
        for (const qint32 doc : docsOf(mainID)) {
            const bool live = QFileInfo::exists(storeFile(imagePath(doc)));
            const bool archived = rowArchived(doc) && QFileInfo::exists(archiveFile(doc));
            EXPECT_TRUE(archived || (live && !rowArchived(doc))) << when << " document " << doc;
        }
    }
    QStringList texts(const QList<archive::ExpiredFolder>& list) {
        QStringList out;
        for (const auto& f : list)
            out << f.text;
        return out;
    }
    frmArchive* window() {
        s.settings.ArchiveLocation = root;
        auto* w = new frmArchive(s);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->selectAllExpired();
        return w;
    }

    // Runs the disabled case `test` of this program on folder f in a process
    // of its own, as another station would.
    void runStation(QProcess& child, const QString& test, qint32 f, const QString& step = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!step.isEmpty()) env.insert("MIRL_CRASH_STEP", step);
        env.insert("MIRL_CRASH_DB", connectionString());
        env.insert("MIRL_CRASH_KIND", s.link.DBKind);
        env.insert("MIRL_CRASH_STORE", s.link.ImageStoragePath);
        env.insert("MIRL_CRASH_ROOT", root);
        env.insert("MIRL_CRASH_ID", QString::number(f));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=" + test});
        ASSERT_TRUE(child.waitForFinished(60000));
    }

    // When the run reaches `step` for the at-th time, another station
    // deletes folder f (Delete Folder, or the purge: both are one cascade).
    void deleteFolderAt(const char* step, int at, qint32 f) {
        stepsReached = deletions = 0;
        core::seam::setStepHook([this, step, at, f](const char* reached) {
            if (qstrcmp(reached, step) != 0 || ++stepsReached != at) return;
            ++deletions;
            QProcess station;
            runStation(station, "ArchiveRaceChild.DISABLED_DeleteFolder", f);
            EXPECT_TRUE(station.readAllStandardOutput().contains("[  PASSED  ] 1 test"));
        });
    }

    QString root;
    int stepsReached = 0, deletions = 0;
};

TEST_P(ArchiveTest, ListsOneNodePerFolderForEachFilter) {
    const qint32 a = folder("Acme"), b = folder("Bolt", 2), c = folder("Crane"), empty = addFolder(),
                 done = folder("Done");
    expiry(a, 0, 0);                     // due today
    expiry(b, docsOf(b)[1], -3);         // a document's row first,
    expiry(b, 0, -1);                    // then the folder's own row
    expiry(b, docsOf(b)[0], -2);
    expiry(c, 0, 10);                    // not due yet
    expiry(empty, 0, -1);                // no documents
    expiry(done, 0, -5, 1);              // archived already
    expiry(0, 0, -4);                    // names no folder
    const QString bText = "CLIENT:=Bolt ^ Expiration Date:=(" + today(-1).toString("MM/dd/yyyy") + ")";
    const QString aText = "CLIENT:=Acme ^ Expiration Date:=(" + today().toString("MM/dd/yyyy") + ")";
    struct Case {
        const char* name;
        archive::Filter filter;
        QDate day, from, to;
        QStringList texts;
    };
    const Case cases[] = {
        {"all expired", archive::AllExpired, {}, {}, {}, {bText, aText}},
        {"one date", archive::OneDate, today(10), {}, {}, {"CLIENT:=Crane ^ Expiration Date:=(" +
                                                           today(10).toString("MM/dd/yyyy") + ")"}},
        {"a document's date", archive::OneDate, today(-2), {}, {}, {"CLIENT:=Bolt"}},
        {"range", archive::DateRange, {}, today(-2), today(0), {"CLIENT:=Bolt ^ Expiration Date:=(" +
                                                                   today(-1).toString("MM/dd/yyyy") + ")", aText}},
        {"reversed range", archive::DateRange, {}, today(0), today(-5), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int walked = 0, total = -1;
        const auto list = archive::listExpiredFolders(s.link, c.filter, c.day, c.from, c.to, [&](int done, int n) {
            walked = done;
            total = n;
        });
        EXPECT_EQ(texts(list), c.texts);
        EXPECT_EQ(walked, total < 0 ? 0 : total); // every row counts, listed or not
    }
    const auto all = archive::listExpiredFolders(s.link, archive::AllExpired);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(archive::folderKey(all[0].mainID), "F" + QString::number(b));
    EXPECT_EQ(archive::folderOfKey("F" + QString::number(b)), b);
}

TEST_P(ArchiveTest, TheLogInCheckAndTheListingAgreeOnWhatIsDue) {
    const qint32 acme = folder("Acme"), empty = addFolder(), done = folder("Done");
    struct Case {
        const char* name;
        qint32 mainID;
        int days;
        int arch;
        bool due;
    };
    const Case cases[] = {
        {"a folder with documents, due today", acme, 0, 0, true},
        {"a folder without documents", empty, -1, 0, false},
        {"a row that names no folder", 0, -1, 0, false},
        {"an archived folder", done, -5, 1, false},
        {"due tomorrow", acme, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conn().exec(QStringLiteral("delete from tblArch"));
        expiry(c.mainID, 0, c.days, c.arch);
        EXPECT_EQ(login::expiryDue(s.link, today()), c.due);
        EXPECT_EQ(archive::listExpiredFolders(s.link, archive::AllExpired).size(), c.due ? 1 : 0);
    }
}

TEST_P(ArchiveTest, CommandsFollowTheTicksThePathAndTheFilter) {
    const qint32 a = folder("Acme"), b = folder("Bolt");
    expiry(a, 0, -1);
    expiry(b, 0, -2);
    ScriptedPrompt prompt;
    frmArchive* w = window();
    w->show();
    ASSERT_EQ(w->TreeView1->topLevelItemCount(), 2);
    EXPECT_EQ(w->txtArchPath->text(), root);
    EXPECT_FALSE(w->cmdArchive->isEnabled());
    EXPECT_FALSE(w->cmdExtend->isEnabled());
    EXPECT_TRUE(w->mnuCheckAll->isEnabled());

    QTreeWidgetItem* first = w->TreeView1->topLevelItem(0);
    user::tick(w->TreeView1, first);
    EXPECT_TRUE(w->cmdArchive->isEnabled());
    EXPECT_TRUE(w->cmdExtend->isEnabled());
    EXPECT_TRUE(w->mnuExtendAll->isEnabled());
    EXPECT_EQ(w->tickedFolders(), QList<qint32>{b});
    EXPECT_EQ(w->TreeView1->topLevelItem(1)->checkState(0), Qt::Unchecked); // only that node

    // Without a path: no Archive from a tick, but Check All still allows it.
    user::clearBox(w->txtArchPath);
    EXPECT_FALSE(w->Frame2->isEnabled());
    EXPECT_FALSE(w->cmdArchive->isEnabled());
    EXPECT_TRUE(w->cmdExtend->isEnabled());
    user::chooseMenu(w->menuBar, {"Edit", "Uncheck All"});
    EXPECT_FALSE(w->IsChecked());
    EXPECT_FALSE(w->cmdExtend->isEnabled());
    user::chooseMenu(w->menuBar, {"Edit", "Check All"});
    EXPECT_EQ(w->tickedFolders(), (QList<qint32>{b, a}));
    EXPECT_TRUE(w->cmdArchive->isEnabled());

    // Typed paths are trimmed and end with one separator, as typed.
    user::type(w->txtArchPath, "  " + root.chopped(1) + "//  ");
    user::press(w->txtArchPath, Qt::Key_Tab);
    EXPECT_EQ(w->txtArchPath->text(), root);
    EXPECT_TRUE(w->Frame2->isEnabled());

    // One date: nothing listed until a date is chosen; a range needs both.
    user::click(w->optSelect);
    EXPECT_EQ(w->TreeView1->topLevelItemCount(), 0);
    EXPECT_TRUE(w->cmdCalendar->isEnabled());
    EXPECT_FALSE(w->mnuCheckAll->isEnabled());
    user::click(w->cmdRefresh);
    EXPECT_EQ(w->TreeView1->topLevelItemCount(), 0);
    user::click(w->optFromTo);
    EXPECT_FALSE(w->cmdCalendar->isEnabled());
    EXPECT_TRUE(w->cmdFromCal->isEnabled());
    ScriptedModal modal;
    const auto pick = [](const QDate& day) {
        return [day](QDialog& d) { user::clickDay(static_cast<archive::frmCalendar&>(d).Calendar1, day); };
    };
    // A past day is taken after a No to the past-due question.
    prompt.answer(ui::vbNo, "past due").answer(ui::vbNo, "past due");
    modal.then("frmCalendar", pick(today(-2))).then("frmCalendar", pick(today(-2)));
    user::click(w->cmdFromCal);
    EXPECT_EQ(w->lblFrom->text(), today(-2).toString("MM/dd/yyyy"));
    EXPECT_EQ(w->TreeView1->topLevelItemCount(), 0);
    user::click(w->cmdToCal);
    EXPECT_EQ(w->TreeView1->topLevelItemCount(), 1);

    // Closing lists all again, offers the extension, and keeps the path.
    prompt.answer(ui::vbNo, "Do you want to extend expired document dates?");
    s.settings.ArchiveLocation.clear();
    EXPECT_TRUE(w->close());
    EXPECT_EQ(s.settings.ArchiveLocation, root);
}

TEST_P(ArchiveTest, WindowTextsFit) {
    const qint32 a = folder("A client with a long name that fills the row");
    expiry(a, 0, -1);
    ScriptedPrompt prompt;
    prompt.answer(ui::vbNo, "extend").answer(ui::vbNo, "extend"); // closed at each size
    s.settings.ArchiveLocation = root;
    expectTextsFit([&] {
        auto* w = new frmArchive(s);
        w->selectAllExpired();
        return w;
    });
}

// Its place is kept as the window system places it: by its frame.
TEST_P(ArchiveTest, TheWindowOpensWhereItClosed) {
    QRect closed;
    for (int open = 0; open < 3; ++open) {
        SCOPED_TRACE(open);
        frmArchive* w = window();
        w->show();
        ASSERT_GT(w->geometry().top(), w->frameGeometry().top()) << "the window has no frame to show the fault";
        if (open == 0)
            w->move(w->frameGeometry().topLeft() + QPoint(40, 60)); // where the user drags it
        else
            EXPECT_EQ(w->frameGeometry(), closed) << "at " << w->frameGeometry().x() << "," << w->frameGeometry().y()
                                                  << ", closed at " << closed.x() << "," << closed.y();
        closed = w->frameGeometry();
        ASSERT_TRUE(user::closeBox(w));
    }
}

TEST_P(ArchiveTest, TheRunMovesFilesThenRowsThenMarksTheFolder) {
    const qint32 a = folder("Acme", 2), b = folder("Bolt", 1), c = folder("Crane", 1);
    // A row that spells its path otherwise names the same file.
    conn().exec("update tblDocPath set ImagePath = ' x/..//' || ImagePath where DocID = ?", {docsOf(a)[1]});
    // A file of b's store folder that no document of b names stays, and the
    // folder with it.
    writeFile(storeFile(core::storeFolderName(b) + "/notes.txt"), "not a document");
    expiry(a, 0, -1);
    expiry(a, docsOf(a)[1], -2);
    expiry(b, 0, -3);
    expiry(c, 0, -4);
    s.rights.LogEnabled = s.rights.LogArch = true;
    QStringList steps;
    QList<int> marked; // rows marked archived when each folder's document rows are written
    core::seam::setStepHook([&](const char* step) {
        steps << step;
        if (QLatin1String(step) == "rows") marked << count("tblArch", "Arch = 1");
    });
    ScriptedPrompt prompt;
    frmArchive* w = window();
    w->show();
    ASSERT_EQ(w->TreeView1->topLevelItemCount(), 3); // c, b, a by date
    user::tick(w->TreeView1, w->TreeView1->topLevelItem(1)); // b
    user::tick(w->TreeView1, w->TreeView1->topLevelItem(2)); // a
    QMap<qint32, QByteArray> before;
    for (const qint32 d : docsOf(a) + docsOf(b))
        before[d] = readFile(storeFile(imagePath(d)));
    prompt.answer(ui::vbOK, "Completed successfully.");
    user::click(w->cmdArchive);
    core::seam::setStepHook({});

    // A folder's files are copied, then its rows written in one transaction.
    EXPECT_EQ(steps, (QStringList{"listed", "copying", "copied", "copying", "copied", "copies checked",
                                  "rows", "committed", "listed", "copying", "copied", "copies checked",
                                  "rows", "committed"}));
    EXPECT_EQ(marked, (QList<int>{0, 2})); // a's two rows only after both its documents
    for (const qint32 d : docsOf(a) + docsOf(b)) {
        EXPECT_FALSE(QFileInfo::exists(storeFile(imagePath(d))));
        EXPECT_EQ(readFile(archiveFile(d)), before[d]);
        EXPECT_TRUE(rowArchived(d));
        // The workspace finds the file in the archive.
        const db::Recordset rs = conn().query("select ImagePath, ArchPath, ArchDate from tblDocPath where DocID = ?", {d});
        const core::DocumentFile f = core::resolveDocumentFile(core::fileTrees(s.link), core::storedFileRow(rs));
        EXPECT_EQ(f.where, core::DocumentFile::Where::Archived);
        EXPECT_EQ(f.path, archiveFile(d));
    }
    EXPECT_EQ(pending(a) + pending(b), 0);
    EXPECT_EQ(pending(c), 1);
    EXPECT_TRUE(QFileInfo::exists(storeFile(imagePath(docsOf(c)[0]))));
    // A folder archived whole leaves no store folder behind, not even its
    // lock file; one that holds something else keeps it.
    EXPECT_FALSE(QFileInfo::exists(storeFile(core::storeFolderName(a))));
    EXPECT_EQ(QDir(storeFile(core::storeFolderName(b))).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".mirl-lock", "notes.txt"}));
    EXPECT_EQ(count("tblHistory", "Funct = 'Desktop Client - Archive' and DocID = 0"), 2);
    EXPECT_EQ(s.handover.CurrentMainID, c); // the last node visited is the first listed
    ASSERT_EQ(w->TreeView1->topLevelItemCount(), 1);
    EXPECT_TRUE(w->cmdArchive->isEnabled());
    EXPECT_TRUE(w->Frame2->isEnabled());
    EXPECT_FALSE(w->running());

    // The last folder archived leaves an empty list and nothing to archive.
    user::chooseMenu(w->menuBar, {"Edit", "Check All"});
    prompt.answer(ui::vbOK, "Completed successfully.");
    user::click(w->cmdArchive);
    EXPECT_EQ(pending(c), 0);
    EXPECT_EQ(w->TreeView1->topLevelItemCount(), 0);
    EXPECT_FALSE(w->cmdArchive->isEnabled());
    EXPECT_TRUE(w->Frame2->isEnabled());
    w->close(); // nothing listed, nothing to extend: no question
}

// Another station (a real process) turns a page of a folder's file and
// saves it while the run archives the folder. Before the run, the archive
// takes the turned file; from the run's copy until the store file is gone,
// the run holds the file and the save is refused and told, so the archive
// never keeps a copy that a save has since outdated. Nothing is lost.
TEST_P(ArchiveTest, ASaveAtAnotherStationIsArchivedOrRefusedNeverLost) {
    const struct {
        const char* when;
        bool archivedTurned;
    } cases[] = {{"before", true}, {"copied", false}, {"rows", false}, {"committed", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        const qint32 f = folder("Acme");
        expiry(f, 0, -1);
        const qint32 doc = docsOf(f).first();
        const QString stored = storeFile(imagePath(doc));
        {
            imaging::TiffFile pages;
            for (const QSize size : {QSize(30, 20), QSize(12, 12)}) {
                QImage page(size, QImage::Format_Mono);
                page.fill(0);
                pages.appendImage(page);
            }
            pages.saveAs(stored);
        }
        QProcess station;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MIRL_LOCK_WAIT_MS", "0");
        station.setProcessEnvironment(env);
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station.start(QStringLiteral(MIRL_PAGE_SAVER), {"turn", stored, "1", "1"});
        const auto line = [&] {
            while (!station.canReadLine())
                if (!station.waitForReadyRead(30000)) return QByteArray("(no answer)");
            return station.readLine().trimmed();
        };
        ASSERT_EQ(line(), "ready");
        QByteArray answer;
        const auto save = [&] {
            station.write("go\n");
            answer = line();
        };
        if (QLatin1String(c.when) == "before") save();
        core::seam::setStepHook([&](const char* step) {
            if (QLatin1String(c.when) == step) save();
        });
        ScriptedPrompt prompt;
        frmArchive* w = window();
        w->show();
        ASSERT_EQ(w->TreeView1->topLevelItemCount(), 1);
        user::tick(w->TreeView1, w->TreeView1->topLevelItem(0));
        prompt.answer(ui::vbOK, "Completed successfully.");
        user::click(w->cmdArchive);
        core::seam::setStepHook({});
        station.closeWriteChannel();
        if (station.state() != QProcess::NotRunning) {
            EXPECT_TRUE(station.waitForFinished(30000));
        }

        EXPECT_EQ(answer, c.archivedTurned ? "saved" : "refused 70");
        EXPECT_TRUE(rowArchived(doc));
        EXPECT_FALSE(QFileInfo::exists(stored));
        EXPECT_EQ(imaging::TiffFile(archiveFile(doc)).pageInfo(1).width, c.archivedTurned ? 20 : 30);
        w->close();
    }
}

// Each store file of a batch stays locked, an open descriptor each, from
// its copy until it is deleted: a folder of 2,000 documents archives under
// the usual limit of 1,024 open files, in batches that take at most a
// quarter of them.
TEST_P(ArchiveTest, TwoThousandDocumentsArchiveUnderTheUsualLimitOfOpenFiles) {
    constexpr int kDocs = 2000;
    qint32 f = 0;
    {
        db::Transaction t(conn());
        f = folder("Many", kDocs);
        t.commit();
    }
    expiry(f, 0, -1);
    const auto openFiles = [] {
        int n = 0;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            while (::readdir(dir))
                ++n;
            ::closedir(dir);
        }
        return n - 3; // ".", ".." and the listing's own
    };
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    struct rlimit limit = was;
    limit.rlim_cur = std::min<rlim_t>(1024, was.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    int peak = 0;
    const int before = openFiles();
    core::seam::setStepHook([&](const char* step) {
        if (qstrcmp(step, "copied") == 0) peak = std::max(peak, openFiles());
    });
    ScriptedPrompt prompt;
    frmArchive* w = window();
    w->show();
    ASSERT_EQ(w->TreeView1->topLevelItemCount(), 1);
    user::tick(w->TreeView1, w->TreeView1->topLevelItem(0));
    prompt.answer(ui::vbOK, "Completed successfully.");
    user::click(w->cmdArchive);
    core::seam::setStepHook({});
    ::setrlimit(RLIMIT_NOFILE, &was);
    std::cout << "at most " << peak << " files open while archiving " << kDocs << " documents, " << before
              << " before\n";
    // A few more than the batch's locks: the database's and the copy's own.
    EXPECT_LE(peak - before, int(limit.rlim_cur / 4) + 16)
        << "a batch holds more locks than a quarter of the descriptors allow";
    EXPECT_EQ(count(QStringLiteral("tblDocPath"), QStringLiteral("ArchDate is not null")), kDocs);
    EXPECT_EQ(pending(f), 0);
    EXPECT_EQ(QDir(root + QStringLiteral("Images/") + core::storeFolderName(f)).entryList(QDir::Files).size(), kDocs);
    EXPECT_EQ(QDir(storeFile(core::storeFolderName(f))).entryList(QDir::Files), QStringList());
    w->close();
}

TEST_P(ArchiveTest, AFailedStepStopsTheRunAndLeavesTheFileInTheStore) {
    struct Case {
        const char* name;
        QByteArray clash;     // a file already at the archive name
        bool rowFails;
        const char* box;
        bool archived;
    };
    const Case cases[] = {
        {"another file of that name", "other bytes", false, "SetArch: 58 - File already exists: ", false},
        {"row update fails", {}, true, "SetArch: 3000", false},
        {"the same file left by a stopped run", "same", false, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qint32 f = folder(c.name);
        expiry(f, 0, -1);
        const qint32 doc = docsOf(f)[0];
        const QString live = storeFile(imagePath(doc));
        const QByteArray bytes = readFile(live);
        if (!c.clash.isEmpty()) writeFile(archiveFile(doc), c.clash == "same" ? bytes : c.clash);
        if (c.rowFails)
            core::seam::setStepHook([](const char* step) {
                if (QLatin1String(step) == "rows") throw MirlError(3000, "test", "injected");
            });
        ScriptedPrompt prompt;
        // A clash names the file in the way.
        if (c.box)
            prompt.answer(ui::vbOK,
                          c.clash == "other bytes" ? c.box + QDir::cleanPath(archiveFile(doc)) : c.box);
        ArchiveRun run(s, root);
        EXPECT_EQ(windowhost::settle(run.archiveFolder(f)),
                  c.archived ? FolderEnd::Archived : FolderEnd::Stopped);
        core::seam::setStepHook({});
        EXPECT_EQ(run.archived(), c.archived ? 1 : 0);
        EXPECT_EQ(rowArchived(doc), c.archived);
        EXPECT_EQ(QFileInfo::exists(live), !c.archived);
        EXPECT_EQ(readFile(archiveFile(doc)), c.clash == "same" || c.archived ? bytes : c.clash);
        EXPECT_EQ(pending(f), c.archived ? 0 : 1);
    }
}

// A failure of the run's own steps ends it under its own box; what was
// committed stays, and the window is ready again, its progress bar gone.
TEST_P(ArchiveTest, AnErrorOfTheRunEndsItUnderItsOwnBox) {
    const qint32 a = folder("Acme"), b = folder("Bolt");
    expiry(a, 0, -1);
    expiry(b, 0, -2);
    ScriptedPrompt prompt;
    frmArchive* w = window();
    w->show();
    user::chooseMenu(w->menuBar, {"Edit", "Check All"});

    // A root below a file.
    writeFile(root + "plain", "not a folder");
    user::type(w->txtArchPath, root + "plain/archive/");
    prompt.answer(ui::vbYes, "does not exists. Create it?").answer(ui::vbOK, "Path not found.");
    user::click(w->cmdArchive);
    EXPECT_EQ(prompt.boxes().last().text, "Path not found.");
    EXPECT_EQ(pending(a) + pending(b), 2);

    // The folder's mark fails after its files went into the archive.
    user::type(w->txtArchPath, root);
    conn().exec("ALTER TABLE tblArch RENAME TO tblArchAway");
    prompt.answer(ui::vbOK, "Archive3: ");
    user::click(w->cmdArchive);
    conn().exec("ALTER TABLE tblArchAway RENAME TO tblArch");
    const QString box = prompt.boxes().last().text;
    EXPECT_TRUE(box.startsWith("Archive3: ") && box.contains(" - ")) << box.toStdString();
    EXPECT_FALSE(w->ProgressBar1->isVisible());
    EXPECT_FALSE(w->running());
    EXPECT_TRUE(w->cmdArchive->isEnabled());
    EXPECT_EQ(w->TreeView1->topLevelItemCount(), 2);
    // The last node went first: its document stays archived, its folder pending.
    const qint32 first = archive::folderOfKey(w->TreeView1->topLevelItem(1)->data(0, Qt::UserRole).toString());
    const qint32 doc = docsOf(first)[0];
    EXPECT_TRUE(rowArchived(doc));
    EXPECT_TRUE(QFileInfo::exists(archiveFile(doc)));
    EXPECT_EQ(pending(a) + pending(b), 2);

    // Run again, it completes.
    prompt.answer(ui::vbOK, "Completed successfully.");
    user::click(w->cmdArchive);
    EXPECT_EQ(pending(a) + pending(b), 0);
    EXPECT_EQ(w->TreeView1->topLevelItemCount(), 0);
    w->close();
}

// The run over the list, without its window: from the last node to the
// first, each node's folder becomes the current one, ticked or not; each
// ticked folder's boxes come before the next folder begins; the first folder
// that stops ends the run under its box, and the folders before it in the
// list are not visited.
TEST_P(ArchiveTest, TheRunWalksTheListBackwardsAndEndsAtTheFirstFolderThatStops) {
    const qint32 first = folder("First"), missing = folder("Missing", 2), unticked = folder("Unticked"),
                 last = folder("Last", 2), empty = addFolder();
    const qint32 gone = docsOf(missing)[1];
    QFile::remove(storeFile(imagePath(gone)));
    for (const qint32 f : {first, missing, unticked, last, empty})
        expiry(f, 0, -1);
    s.rights.LogEnabled = s.rights.LogArch = true;

    ArchiveRun run(s, root);
    QList<QPair<int, int>> progress, ended;
    ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, "File not found. " + s.link.ImageStoragePath + imagePath(gone));
    const core::Outcome::Kind kind = windowhost::settle(run.archiveFolders(
        {{first, true}, {missing, true}, {unticked, false}, {last, true}, {empty, true}},
        [&](int done, int total) {
            progress.append({done, total});
        },
        [&](int index, FolderEnd end) {
            ended.append({index, int(end)});
            // A folder's boxes come before what follows it.
            EXPECT_TRUE(prompt.boxes().isEmpty());
        }));
    EXPECT_EQ(kind, core::Outcome::Kind::Failed);
    ASSERT_EQ(prompt.boxes().size(), 1);
    EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("File Not Found"));
    EXPECT_EQ(ended,
              (QList<QPair<int, int>>{{4, int(FolderEnd::NoDocuments)}, {3, int(FolderEnd::Archived)}}));
    // Five documents ticked; the missing folder's first went through.
    EXPECT_EQ(progress, (QList<QPair<int, int>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}}));
    EXPECT_EQ(s.handover.CurrentMainID, missing);
    EXPECT_EQ(pending(last), 0);
    EXPECT_EQ(pending(missing) + pending(unticked) + pending(first) + pending(empty), 4);
    EXPECT_TRUE(rowArchived(docsOf(missing)[0]));
    EXPECT_FALSE(rowArchived(docsOf(first)[0]));
    EXPECT_EQ(run.archived(), 3);
}

// A run that goes through ends Done, and its box says how it went; the
// current folder is then the first node's.
TEST_P(ArchiveTest, ARunThatGoesThroughEndsWithItsSummary) {
    const qint32 a = folder("Acme"), b = folder("Bolt", 2);
    expiry(a, 0, -1);
    expiry(b, 0, -1);
    ArchiveRun run(s, root);
    {
        ScriptedPrompt prompt;
        EXPECT_EQ(windowhost::settle(run.archiveFolders({{a, false}, {b, true}}, {}, {})),
                  core::Outcome::Kind::Done);
    }
    EXPECT_EQ(s.handover.CurrentMainID, a);
    EXPECT_EQ(run.archived(), 2);
    const core::Outcome done = run.completed();
    EXPECT_TRUE(done.isDone());
    ASSERT_EQ(done.reports().size(), 1u);
    EXPECT_EQ(done.reports()[0].box.text, QStringLiteral("Completed successfully."));
    EXPECT_EQ(done.reports()[0].box.style, int(ui::vbInformation));
    EXPECT_EQ(pending(a), 1);
    EXPECT_EQ(pending(b), 0);
}

// What the run asks of its root before it begins, without the window.
TEST_P(ArchiveTest, TheRootIsRefusedAskedForOrTakenBeforeTheRun) {
    const QString missing = root + QStringLiteral("new/deeper/");
    struct Case {
        const char* name;
        QString root;
        int answer; // to "... does not exists. Create it?"; 0: not asked
        const char* box;
        core::Outcome::Kind kind;
        bool there;
    };
    const Case cases[] = {
        {"relative", QStringLiteral("archive/"), 0, "Invalid archive path. Please enter a different path.",
         core::Outcome::Kind::Failed, false},
        {"inside the store", s.link.ImageStoragePath + QStringLiteral("old/"), 0,
         "The archive path may not share folders with the image store", core::Outcome::Kind::Failed, false},
        {"not made", missing, ui::vbNo, nullptr, core::Outcome::Kind::Cancelled, false},
        {"made", missing, ui::vbYes, nullptr, core::Outcome::Kind::Done, true},
        {"there", root, 0, nullptr, core::Outcome::Kind::Done, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompt prompt;
        if (c.answer) prompt.answer(c.answer, c.root + QStringLiteral(" does not exists. Create it?"));
        if (c.box) prompt.answer(ui::vbOK, c.box);
        EXPECT_EQ(windowhost::settle(ArchiveRun::prepareRoot(s.link, c.root)), c.kind);
        EXPECT_EQ(QFileInfo(c.root).isDir(), c.there);
    }
}

TEST_P(ArchiveTest, AFolderIsMarkedOnlyAfterAllItsDocumentsAndARerunMends) {
    const qint32 f = folder("Acme", 3);
    expiry(f, 0, -1);
    const QList<qint32> docs = docsOf(f);
    const QString third = storeFile(imagePath(docs[2]));
    const QByteArray bytes = readFile(third);
    QFile::remove(third);
    // Another folder's document reads the first one's store file: the run
    // that stops tells it stays before what stopped it.
    const qint32 reader = addDoc(addFolder());
    conn().exec("insert into tblDocPath (DocID, ImagePath) values (?, ?)", {reader, imagePath(docs[0])});
    const QString stays = QStringLiteral("Document %1: %2 stays: the row of document %3 names it too.")
                              .arg(docs[0])
                              .arg(QDir::cleanPath(storeFile(imagePath(docs[0]))))
                              .arg(reader);
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, stays);
        prompt.answer(ui::vbOK, "File not found. " + s.link.ImageStoragePath + imagePath(docs[2]));
        ArchiveRun run(s, root);
        EXPECT_EQ(windowhost::settle(run.archiveFolder(f)), FolderEnd::Stopped);
    }
    EXPECT_TRUE(rowArchived(docs[0]) && rowArchived(docs[1]));
    EXPECT_FALSE(rowArchived(docs[2]));
    EXPECT_EQ(pending(f), 1);
    // The file is back: the documents moved before are passed over.
    writeFile(third, bytes);
    expectEachFileOnce(f, "stopped");
    ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, stays);
    ArchiveRun run(s, root);
    EXPECT_EQ(windowhost::settle(run.archiveFolder(f)), FolderEnd::Archived);
    EXPECT_EQ(pending(f), 0);
    EXPECT_EQ(readFile(archiveFile(docs[2])), bytes);
    expectEachFileOnce(f, "rerun");
}

TEST_P(ArchiveTest, AStationKilledAtAnyStepLosesNoFile) {
    for (const char* step : {"copied", "rows", "committed"}) {
        SCOPED_TRACE(step);
        const qint32 f = folder(step, 2);
        expiry(f, 0, -1);
        QProcess child;
        runStation(child, "ArchiveCrashChild.DISABLED_Run", f, step);
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(pending(f), 1);
        expectEachFileOnce(f, "killed");
        // Killed once the rows were in: a live file that is no longer what
        // was archived (another file under its name) is not the copy's to
        // remove, and stays.
        const qint32 changed = docsOf(f)[0];
        const bool rowsIn = rowArchived(changed);
        if (rowsIn) writeFile(storeFile(imagePath(changed)), "another file of that name");
        // The next run mends what the killed one left.
        ScriptedPrompt prompt;
        ArchiveRun run(s, root);
        EXPECT_EQ(windowhost::settle(run.archiveFolder(f)), FolderEnd::Archived);
        EXPECT_EQ(pending(f), 0);
        for (const qint32 d : docsOf(f)) {
            EXPECT_TRUE(rowArchived(d));
            if (rowsIn && d == changed)
                EXPECT_EQ(readFile(storeFile(imagePath(d))), "another file of that name");
            else
                EXPECT_FALSE(QFileInfo::exists(storeFile(imagePath(d))));
            EXPECT_TRUE(QFileInfo::exists(archiveFile(d)));
        }
        EXPECT_EQ(QDir(root + "Images/" + core::storeFolderName(f)).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
}

// Another account of the site's group puts a link at the live name of a page
// archived before: a link to a file of its own, or the page's store folder
// replaced by a link to a folder of its own. Archiving the folder again
// passes the page over and says which and why, goes on with the rest, and
// leaves the link and the other account's files as they are.
TEST_P(ArchiveTest, ALinkAtAnArchivedPagesLiveNameIsPassedOverToldAndLeftAlone) {
    OtherAccount other;
    MIRL_NEED_OTHER_ACCOUNT(other);
    const QString store = s.link.ImageStoragePath;
    ASSERT_TRUE(other.share(store));
    for (const bool wholeFolder : {false, true}) {
        SCOPED_TRACE(wholeFolder ? "the store folder a link" : "the page a link");
        // Enough pages passed over with the folder that the box names the
        // first ten and leaves the rest to the log.
        const qint32 f = folder(wholeFolder ? "Folder" : "Page", wholeFolder ? 12 : 2);
        expiry(f, 0, -1);
        const QList<qint32> docs = docsOf(f);
        {
            ScriptedPrompt prompt;
            ArchiveRun run(s, root);
            ASSERT_EQ(windowhost::settle(run.archiveFolder(f)), FolderEnd::Archived);
        }
        const QString hex = storeFile(core::storeFolderName(f));
        ASSERT_FALSE(QFileInfo::exists(hex)) << "an archived folder leaves no store folder";
        // The other account's own folder, with a file under the page's name.
        const QString own = freshDir(QStringLiteral("own"));
        const QString page = imagePath(docs[0]).section(QLatin1Char('/'), 1);
        writeFile(own + QLatin1Char('/') + page, "the other account's own file");
        for (const QString& p : {own, own + QLatin1Char('/') + page})
            ASSERT_EQ(::chown(QFile::encodeName(p).constData(), other.uid(), uid_t(-1)), 0);
        const QString link = wholeFolder ? hex : storeFile(imagePath(docs[0]));
        QProcessEnvironment env;
        if (!wholeFolder) env.insert(QStringLiteral("MIRL_PLANT_FOLDER"), hex);
        env.insert(QStringLiteral("MIRL_PLANT_AT"), link);
        env.insert(QStringLiteral("MIRL_PLANT_TO"), wholeFolder ? own : own + QLatin1Char('/') + page);
        const ChildRun planted = other.run(QStringLiteral("ArchiveLinkChild.DISABLED_Plant"), env, 002);
        ASSERT_EQ(planted.exitCode, 0) << planted.output.toStdString();

        // Listed again (its expiry pending once more), it is archived again.
        conn().exec(QStringLiteral("update tblArch set Arch = 0 where MainID = ?"), {f});
        const QString why =
            wholeFolder
                ? QStringLiteral("The path passes through a symbolic link, which is not followed: ") + hex
                : storeFile(imagePath(docs[0])) +
                      QStringLiteral(" is a symbolic link, which is not followed.");
        QStringList lines;
        for (const qint32 d : wholeFolder ? docs.mid(0, 10) : docs.mid(0, 1))
            lines << QStringLiteral("Document %1: %2").arg(QString::number(d), why);
        if (wholeFolder) lines << QStringLiteral("... and 2 more, which the log names.");
        // The next folder of the same run is archived as usual: what was
        // told is not told again.
        const qint32 next = folder(QStringLiteral("Next"), 1);
        expiry(next, 0, -1);
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("These documents are archived; their files in the image "
                                               "store were passed over and left as they are:\n") +
                                    lines.join(QLatin1Char('\n')));
        ArchiveRun run(s, root);
        EXPECT_EQ(windowhost::settle(run.archiveFolder(f)), FolderEnd::Archived);
        EXPECT_TRUE(prompt.texts().value(0).endsWith(lines.last())) << prompt.texts().value(0).toStdString();
        EXPECT_EQ(windowhost::settle(run.archiveFolder(next)), FolderEnd::Archived);
        EXPECT_EQ(prompt.boxes().size(), 1);
        EXPECT_EQ(pending(f), 0);
        for (const qint32 d : docs) {
            EXPECT_TRUE(rowArchived(d));
            EXPECT_TRUE(QFileInfo::exists(archiveFile(d)));
        }
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{page});
        EXPECT_EQ(readFile(own + QLatin1Char('/') + page), "the other account's own file");
        if (!wholeFolder) {
            EXPECT_EQ(QDir(hex).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                      QStringList{page});
        }
    }
}

// A store file an earlier run left behind goes only as the archived copy:
// one that is no longer what was archived (saved again since) stays. So
// does the copy when another account of the site's group renames a file
// of its own, or a link, over its name while the run compares it: the
// run's box names it and says why.
TEST_P(ArchiveTest, ARerunRemovesALeftStoreFileOnlyWhenItIsTheArchivedCopy) {
    OtherAccount other;
    MIRL_NEED_OTHER_ACCOUNT(other);
    ASSERT_TRUE(other.share(s.link.ImageStoragePath));
    enum class Over { Nothing, File, Link };
    const struct {
        const char* what;
        bool same;
        Over over; // what the other account renames over the name at the compare
        const char* why;
    } cases[] = {
        {"the copy", true, Over::Nothing, nullptr},
        {"another file", false, Over::Nothing, nullptr},
        {"the copy, another's file renamed over it", true, Over::File, "another file has taken its name"},
        {"the copy, a link renamed over it", true, Over::Link,
         "a symbolic link is in its place, which is neither followed nor deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qint32 f = folder(c.what, 1);
        expiry(f, 0, -1);
        const qint32 d = docsOf(f)[0];
        const QString live = storeFile(imagePath(d));
        const QByteArray bytes = readFile(live);
        {
            ScriptedPrompt prompt;
            ArchiveRun run(s, root);
            ASSERT_EQ(windowhost::settle(run.archiveFolder(f)), FolderEnd::Archived);
        }
        // As a run stopped after its rows would leave it.
        const QByteArray left = c.same ? bytes : QByteArray("saved again since");
        writeFile(live, left);
        ASSERT_TRUE(other.share(QFileInfo(live).path()));
        QProcessEnvironment env;
        env.insert(QStringLiteral("MIRL_REPLACE_AT"), live);
        if (c.over == Over::Link) env.insert(QStringLiteral("MIRL_REPLACE_LINK_TO"), archiveFile(d));
        int compared = 0;
        core::seam::setStepHook([&](const char* step) {
            if (qstrcmp(step, "left copy compared") != 0 || c.over == Over::Nothing) return;
            ++compared;
            const ChildRun r = other.run(QStringLiteral("ArchiveReplaceChild.DISABLED_RenameOver"), env, 002);
            EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
        });
        ScriptedPrompt prompt;
        if (c.why)
            prompt.answer(ui::vbOK,
                          QStringLiteral("passed over and left as they are:\nDocument %1: %2 stays: %3.")
                              .arg(QString::number(d), QDir::cleanPath(live), QString::fromLatin1(c.why)));
        ArchiveRun run(s, root);
        EXPECT_EQ(windowhost::settle(run.archiveFolder(f)), FolderEnd::Archived);
        core::seam::setStepHook({});
        EXPECT_EQ(compared, c.over == Over::Nothing ? 0 : 1);
        const QFileInfo name(live);
        switch (c.over) {
        case Over::Nothing:
            EXPECT_EQ(name.exists(), !c.same);
            if (!c.same) {
                EXPECT_EQ(readFile(live), left);
            }
            break;
        case Over::File:
            EXPECT_EQ(readFile(live), "the other account's own file");
            break;
        case Over::Link:
            EXPECT_TRUE(name.isSymLink());
            break;
        }
        EXPECT_EQ(readFile(archiveFile(d)), bytes);
    }
}

// A document of a folder not archived whose row names the file of one
// archived, in a spelling the program reads, by ObjectPath alone (as the
// media export reads it) or in other letter case (a share kept for other
// systems may ignore it): the archived document gets its copy, the store
// file stays for the other row, and the run's box says so. The same on a
// re-run that finds the store file as a stopped run leaves it. A file only
// rows of the documents archived name goes, also when one of them told it
// stays before the next was archived.
TEST_P(ArchiveTest, AStoreFileAnotherRowNamesStaysForItAndTheBoxSaysSo) {
    const struct {
        const char* what;
        const char* spelt; // the other row's path: %1 the folder, %2 the file's name
        bool object;       // in ObjectPath, its ImagePath empty
        bool otherCase;    // the name's letters in the other case: a file of its own here
        bool archivedToo;  // the other row's document is in the folder archived
    } cases[] = {
        {"as the program writes it", "%1/%2", false, false, false},
        {"with \\", "%1\\%2", false, false, false},
        {"with ./", "./%1/%2", false, false, false},
        {"by ObjectPath alone", "%1/%2", true, false, false},
        {"in other letter case", "%1/%2", false, true, false},
        {"a document archived with it", "./%1/%2", false, false, true},
    };
    const QString heading =
        QStringLiteral("These documents are archived; their files in the image store were "
                       "passed over and left as they are:\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qint32 f = folder(c.what, 2), g = addFolder();
        expiry(f, 0, -1);
        const QList<qint32> docs = docsOf(f);
        const QString rel = imagePath(docs[0]);
        const QString live = storeFile(rel);
        const QByteArray bytes = readFile(live);
        const QString name = rel.section(QLatin1Char('/'), 1);
        const QString spelt = QString::fromLatin1(c.spelt).arg(rel.section(QLatin1Char('/'), 0, 0),
                                                               c.otherCase ? name.toUpper() : name);
        const qint32 other = addDoc(c.archivedToo ? f : g);
        conn().exec("insert into tblDocPath (DocID, ImagePath, ObjectPath, MainID) values (?, ?, ?, ?)",
                    {other, c.object ? QVariant() : spelt, c.object ? QVariant(spelt) : QVariant(),
                     c.archivedToo ? f : g});
        const QString line = QStringLiteral("Document %1: %2 stays: the row of document %3 names it too.")
                                 .arg(docs[0])
                                 .arg(QDir::cleanPath(live))
                                 .arg(other);
        for (const bool rerun : {false, true}) {
            SCOPED_TRACE(rerun ? "the re-run" : "the run");
            // As a run stopped after its rows leaves it.
            if (rerun) writeFile(live, bytes);
            ScriptedPrompt prompt;
            if (!c.archivedToo) prompt.answer(ui::vbOK, heading + line);
            ArchiveRun run(s, root);
            EXPECT_EQ(windowhost::settle(run.archiveFolder(f)), FolderEnd::Archived);
            EXPECT_EQ(prompt.boxes().size(), c.archivedToo ? 0 : 1);
            EXPECT_EQ(pending(f), 0);
            EXPECT_TRUE(rowArchived(docs[0]) && rowArchived(docs[1]));
            EXPECT_EQ(readFile(archiveFile(docs[0])), bytes);
            EXPECT_TRUE(QFileInfo::exists(archiveFile(docs[1])));
            EXPECT_FALSE(QFileInfo::exists(storeFile(imagePath(docs[1])))) << "no other row names it";
            EXPECT_EQ(QFileInfo::exists(live), !c.archivedToo);
            if (c.archivedToo || c.otherCase) continue;
            EXPECT_EQ(readFile(live), bytes);
            // The other row still reads it, as its readers do.
            QString why;
            const bool read =
                c.object ? core::openStoredFile(s.link.ImageStoragePath, spelt, why) != nullptr
                         : core::resolveDocumentFile(core::fileTrees(s.link), {spelt, {}, false}).where ==
                               core::DocumentFile::Where::Live;
            EXPECT_TRUE(read) << why.toStdString();
        }
    }
}

// An archive run and a Delete Folder of the same folder at another station
// at the same moment. The delete before the run's rows are written: the
// copies go again and the run says that nothing was archived. The delete
// after them: it takes the archived copies with it. Either way no copy is
// left that no row names.
TEST_P(ArchiveTest, ARunRacingAFolderDeleteLeavesNoCopyWithoutARowAndSaysWhatItArchived) {
    struct Case {
        const char* step;
        int at; // the delete runs when the run reaches `step` for the at-th time
        const char* box;
        int history; // "Desktop Client - Archive" rows of the folder
    };
    const Case cases[] = {
        {"copied", 3, "Completed. 0 of 3 documents were archived; 3 were deleted meanwhile and were not archived.", 0},
        {"committed", 1, "Completed successfully.", 1},
    };
    s.rights.LogEnabled = s.rights.LogArch = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const qint32 f = folder(c.step, 3);
        expiry(f, 0, -1);
        deleteFolderAt(c.step, c.at, f);
        ScriptedPrompt prompt;
        frmArchive* w = window();
        w->show();
        ASSERT_EQ(w->TreeView1->topLevelItemCount(), 1);
        user::tick(w->TreeView1, w->TreeView1->topLevelItem(0));
        prompt.answer(ui::vbOK, c.box);
        user::click(w->cmdArchive);
        core::seam::setStepHook({});
        EXPECT_EQ(stepsReached, c.at);
        EXPECT_EQ(count("tblDocPath", "MainID = ?", {f}) + count("tblMain", "MainID = ?", {f}), 0);
        EXPECT_EQ(count("tblHistory", "MainID = ? and Funct = ?", {f, "Desktop Client - Archive"}), c.history)
            << "a folder deleted before its rows were written was not archived";
        const QString copies = root + "Images/" + core::storeFolderName(f);
        EXPECT_EQ(QDir(copies).entryList(QDir::Files), QStringList()) << "no copy without its row";
        core::removeAbandonedPlacements(conn(), s.link.ImageStoragePath);
        EXPECT_EQ(unnamedFiles(conn(), s.link.ImageStoragePath), QStringList());
        EXPECT_FALSE(QFileInfo::exists(copies));
        w->close();
    }
}

// A copy that cannot be opened for its check (something else put a link to
// itself in its place) stops the run safely, and the box names the cause.
TEST_P(ArchiveTest, ACopyThatCannotBeOpenedForItsCheckIsToldWithItsCause) {
    const qint32 f = folder("Looped", 2);
    expiry(f, 0, -1);
    const QString copies = root + "Images/" + core::storeFolderName(f);
    QString part;
    core::seam::setStepHook([&](const char* step) {
        if (qstrcmp(step, "copied") != 0 || !part.isEmpty()) return;
        const QStringList parts = QDir(copies).entryList({"*.part"}, QDir::Files | QDir::Hidden | QDir::System);
        ASSERT_EQ(parts.size(), 1) << parts.join(' ').toStdString();
        part = copies + "/" + parts[0];
        ASSERT_TRUE(QFile::remove(part));
        ASSERT_TRUE(QFile::link(parts[0], part));
    });
    ScriptedPrompt prompt;
    prompt.answerUnqueued(ui::vbOK);
    frmArchive* w = window();
    w->show();
    ASSERT_EQ(w->TreeView1->topLevelItemCount(), 1);
    user::tick(w->TreeView1, w->TreeView1->topLevelItem(0));
    user::click(w->cmdArchive);
    core::seam::setStepHook({});
    ASSERT_FALSE(part.isEmpty());
    const QStringList said = prompt.texts().filter("Cannot open " + part);
    ASSERT_EQ(said.size(), 1) << prompt.texts().join('|').toStdString();
    EXPECT_TRUE(said[0].contains("Too many levels of symbolic links")) << said[0].toStdString();
    // Stopped safely: every file still in the store with its row unchanged.
    EXPECT_EQ(count("tblDocPath", "MainID = ? and ArchDate is null", {f}), 2);
    for (const qint32 d : docsOf(f))
        EXPECT_TRUE(QFileInfo::exists(storeFile(imagePath(d)))) << d;
    w->close();
}

// Retention's purge of a folder at another station (the same cascade as
// Delete Folder) that finishes while the run is between two of the folder's
// documents, while it opens one's file, or after it listed them but before
// it read their file rows: the documents it meets deleted
// are counted as such, without a box of their own, and the run goes on to
// the next folder, which it archives, and ends with its summary.
TEST_P(ArchiveTest, APurgeBetweenTwoDocumentsIsCountedAndTheRunGoesOnToTheNextFolder) {
    struct Case {
        const char* step;
        int at; // the purge runs when the run reaches `step` for the at-th time
    };
    const Case cases[] = {{"copied", 1}, {"copying", 2}, {"listed", 1}};
    s.rights.LogEnabled = s.rights.LogArch = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Listed by date, run from the last node: the purged folder first.
        const qint32 purged = folder("Purged", 3), next = folder("Next", 2);
        expiry(purged, 0, -1);
        expiry(next, 0, -2);
        deleteFolderAt(c.step, c.at, purged);
        ScriptedPrompt prompt;
        frmArchive* w = window();
        w->show();
        ASSERT_EQ(w->TreeView1->topLevelItemCount(), 2);
        user::chooseMenu(w->menuBar, {"Edit", "Check All"});
        prompt.answer(ui::vbOK,
                      "Completed. 2 of 5 documents were archived; 3 were deleted meanwhile and were not archived.");
        user::click(w->cmdArchive);
        core::seam::setStepHook({});
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(prompt.boxes().size(), 1) << "no box of the deleted documents' own";
        EXPECT_EQ(w->TreeView1->topLevelItemCount(), 0);
        EXPECT_FALSE(w->running());

        EXPECT_EQ(count("tblDocPath", "MainID = ?", {purged}) + count("tblMain", "MainID = ?", {purged}), 0);
        EXPECT_EQ(count("tblHistory", "MainID = ? and Funct = ?", {purged, "Desktop Client - Archive"}), 0);
        EXPECT_EQ(QDir(root + "Images/" + core::storeFolderName(purged)).entryList(QDir::Files), QStringList());
        EXPECT_EQ(pending(next), 0);
        EXPECT_EQ(count("tblHistory", "MainID = ? and Funct = ?", {next, "Desktop Client - Archive"}), 1);
        for (const qint32 d : docsOf(next)) {
            EXPECT_TRUE(rowArchived(d)) << d;
            EXPECT_TRUE(QFileInfo::exists(archiveFile(d))) << d;
        }
        // Neither store folder is left, not even as its lock file.
        EXPECT_FALSE(QFileInfo::exists(storeFile(core::storeFolderName(purged))));
        EXPECT_FALSE(QFileInfo::exists(storeFile(core::storeFolderName(next))));
        core::removeAbandonedPlacements(conn(), s.link.ImageStoragePath);
        EXPECT_EQ(unnamedFiles(conn(), s.link.ImageStoragePath), QStringList());
        w->close();
    }
}

// Under an open-file limit the run stops safely, and its boxes name the open
// that failed: none says a copy differs from its file. Left out under
// UndefinedBehaviorSanitizer, whose check of a class needs a file of its own
// where none is left.
#if !MIRL_UNDEFINED_SANITIZED
TEST_P(ArchiveTest, UnderALowOpenFileLimitTheBoxesNameTheOpenThatFailed) {
    const qint32 f = folder("Limit", 20);
    expiry(f, 0, -1);
    QProcess child;
    runStation(child, "ArchiveLimitChild.DISABLED_Run", f);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("outcome %1").arg(int(FolderEnd::Stopped)))) << out.toStdString();
    QStringList boxes;
    for (const QString& line : out.split('\n'))
        if (line.startsWith("box ")) boxes << line.mid(4);
    // Where the limit is met decides how many steps fail: one at least.
    ASSERT_GE(boxes.size(), 1) << out.toStdString();
    for (const QString& box : boxes) {
        EXPECT_TRUE(box.startsWith("SetArch: ")) << box.toStdString();
        EXPECT_TRUE(box.contains("Too many open files")) << box.toStdString();
        EXPECT_FALSE(box.contains("differs")) << box.toStdString();
    }
    // Stopped safely: the documents before the failure may stay archived,
    // each with its whole copy; every other file is in the store with its
    // row unchanged, and no copy lies in the archive without a row.
    EXPECT_GT(count("tblDocPath", "MainID = ? and ArchDate is null", {f}), 0);
    QStringList copies;
    for (const qint32 d : docsOf(f)) {
        if (rowArchived(d)) {
            EXPECT_TRUE(QFileInfo::exists(archiveFile(d))) << d;
            copies << QFileInfo(archiveFile(d)).fileName();
        } else {
            EXPECT_TRUE(QFileInfo::exists(storeFile(imagePath(d)))) << d;
        }
    }
    copies.sort();
    EXPECT_EQ(QDir(root + "Images/" + core::storeFolderName(f)).entryList(QDir::Files, QDir::Name), copies);
}
#endif

TEST_P(ArchiveTest, ARootSharingTheStoreIsRefused) {
    const qint32 f = folder("Acme");
    expiry(f, 0, -1);
    ScriptedPrompt prompt;
    frmArchive* w = window();
    w->show();
    user::type(w->txtArchPath, s.link.ImageStoragePath + "old/");
    user::chooseMenu(w->menuBar, {"Edit", "Check All"});
    prompt.answer(ui::vbOK, "The archive path may not share folders with the image store");
    user::click(w->cmdArchive);
    EXPECT_EQ(pending(f), 1);
    EXPECT_FALSE(QFileInfo::exists(s.link.ImageStoragePath + "old"));
    EXPECT_TRUE(QFileInfo::exists(storeFile(imagePath(docsOf(f)[0]))));
    // An empty path asks for one.
    w->txtArchPath->clear();
    prompt.answer(ui::vbOK, "Please select an Archive Path.");
    w->Archive3();
    prompt.answer(ui::vbNo, "extend");
    w->close();
}

// The recorded roots are rows any database writer can add to. Rows saying a
// document was archived already, to a root forged above the store or beside
// it, do not make the run take the store's own file, or a copy outside the
// named folders, for the archived copy: it archives the documents anew, into
// the named folders, and leaves the rest alone. Nor does it archive into a
// folder the installation does not name.
TEST_P(ArchiveTest, ForgedRootsLeadTheRunNowhereOutsideTheNamedFolders) {
    const QString site = freshDir(QStringLiteral("site"));
    s.link.ImageStoragePath = site + QStringLiteral("/Images/");
    const QString sibling = freshDir(QStringLiteral("sibling")) + QLatin1Char('/');
    forgeArchiveRoots(conn(), {QStringLiteral("/"), site + QLatin1Char('/'), sibling});
    const qint32 f = folder(QStringLiteral("Acme"), 2);
    expiry(f, 0, -1);
    const QList<qint32> docs = docsOf(f);
    QMap<qint32, QByteArray> bytes;
    for (const qint32 d : docs)
        bytes[d] = readFile(storeFile(imagePath(d)));
    // The first "went" to the site folder, where <root>/Images is the store
    // itself; the second to the sibling, which holds a copy.
    const QVariant now = conn().dialect().dateValue(QDateTime::currentDateTime());
    conn().exec(QStringLiteral("update tblDocPath set ArchPath = ?, ArchDate = ? where DocID = ?"),
                {site + QLatin1Char('/'), now, docs[0]});
    conn().exec(QStringLiteral("update tblDocPath set ArchPath = ?, ArchDate = ? where DocID = ?"),
                {sibling, now, docs[1]});
    writeFile(sibling + QStringLiteral("Images/") + imagePath(docs[1]), bytes[docs[1]]);

    ScriptedPrompt prompt;
    frmArchive* w = window();
    w->show();
    user::chooseMenu(w->menuBar, {"Edit", "Check All"});
    // A folder the installation does not name is no archive.
    user::clearBox(w->txtArchPath);
    user::type(w->txtArchPath, sibling);
    prompt.answer(ui::vbOK, QStringLiteral("The archive path must lie in a folder this installation keeps archives "
                                           "in: ") +
                                root + QStringLiteral(". Please enter a different path."));
    user::click(w->cmdArchive);
    EXPECT_EQ(pending(f), 1);
    EXPECT_EQ(prompt.boxes().last().title, QStringLiteral("Archive Path"));

    user::clearBox(w->txtArchPath);
    user::type(w->txtArchPath, root);
    prompt.answer(ui::vbOK, QStringLiteral("Completed successfully."));
    user::click(w->cmdArchive);
    EXPECT_EQ(pending(f), 0);
    for (const qint32 d : docs) {
        EXPECT_TRUE(rowArchived(d)) << d;
        EXPECT_EQ(readFile(archiveFile(d)), bytes[d]) << d;
        EXPECT_FALSE(QFileInfo::exists(storeFile(imagePath(d)))) << d;
    }
    EXPECT_EQ(readFile(sibling + QStringLiteral("Images/") + imagePath(docs[1])), bytes[docs[1]]);
    w->close();
}

// A row whose path leaves the store (forged) is refused by name, and the
// run makes no folder for its copy outside the archive root.
TEST_P(ArchiveTest, ARowWhosePathLeavesItsTreeMakesNoFolderOutsideTheArchive) {
    const QString elsewhere = freshDir(QStringLiteral("elsewhere"));
    ASSERT_EQ(QFileInfo(elsewhere).path(), QFileInfo(QDir::cleanPath(root)).path());
    const qint32 f = folder(QStringLiteral("Forged"));
    expiry(f, 0, -1);
    const qint32 doc = docsOf(f)[0];
    // From <root>/Images: up to the archive root's folder, then into a
    // sibling of it; from the store, somewhere else again.
    const QString forged = QStringLiteral("../../%1/made/page.tif").arg(QFileInfo(elsewhere).fileName());
    conn().exec(QStringLiteral("update tblDocPath set ImagePath = ? where DocID = ?"), {forged, doc});
    ScriptedPrompt prompt;
    prompt.answerUnqueued(ui::vbOK);
    ArchiveRun run(s, root);
    EXPECT_EQ(windowhost::settle(run.archiveFolder(f)), FolderEnd::Stopped);
    EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/made")));
    ASSERT_EQ(prompt.boxes().size(), 1);
    EXPECT_TRUE(prompt.boxes()[0].text.contains(QStringLiteral("lies outside")))
        << prompt.boxes()[0].text.toStdString();
    EXPECT_FALSE(rowArchived(doc));
}

TEST_P(ArchiveTest, ExtendingMovesTheDatesOfEveryTickedFolder) {
    const qint32 a = folder("Acme", 2), b = folder("Bolt"), c = folder("Crane");
    expiry(a, 0, -1);
    expiry(a, docsOf(a)[0], -2);
    expiry(b, 0, -3);
    expiry(c, 0, -4);
    ScriptedPrompt prompt;
    frmArchive* w = window();
    w->show();
    ASSERT_EQ(w->TreeView1->topLevelItemCount(), 3);
    user::tick(w->TreeView1, w->TreeView1->topLevelItem(1)); // b
    user::tick(w->TreeView1, w->TreeView1->topLevelItem(2)); // a
    {
        ScriptedModal modal;
        modal.then("frmCalendar", [&](QDialog& d) {
            EXPECT_EQ(s.handover.DialogMode, "EXTENDALL");
            user::clickDay(static_cast<archive::frmCalendar&>(d).Calendar1, today(30));
        });
        prompt.answer(ui::vbYes, "All selected document archive dates will be set to " +
                                     today(30).toString("MM/dd/yyyy"));
        user::click(w->cmdExtend);
        EXPECT_EQ(modal.shown(), 1);
    }
    const QString later = conn().dialect().dateValue(today(30)).toString();
    EXPECT_EQ(count("tblArch", "MainID in (?, ?) and ExpDate = ?", {a, b, conn().dialect().dateValue(today(30))}), 3)
        << later.toStdString();
    EXPECT_EQ(count("tblArch", "MainID = ? and ExpDate = ?", {c, conn().dialect().dateValue(today(-4))}), 1);
    // Listed again: only the folder left due.
    EXPECT_EQ(w->TreeView1->topLevelItemCount(), 1);
    prompt.answer(ui::vbNo, "extend");
    w->close();
}

// Extending is one write: a folder refused half-way leaves every folder's
// date as it was.
TEST_P(ArchiveTest, AnExtensionRefusedHalfWayLeavesEveryDate) {
    const qint32 a = folder("Acme"), b = folder("Bolt");
    expiry(a, 0, -1);
    expiry(b, 0, -3);
    const QString when = QStringLiteral("new.MainID = %1").arg(b);
    if (isPostgres()) {
        conn().exec(QStringLiteral("create function refuse() returns trigger language plpgsql as "
                                   "$$ begin raise exception 'refused'; end $$"));
        conn().exec(QStringLiteral("create trigger refuse before update on tblArch for each row when (") + when +
                    QStringLiteral(") execute function refuse()"));
    } else {
        conn().exec(QStringLiteral("create trigger refuse before update on tblArch when ") + when +
                    QStringLiteral(" begin select raise(abort, 'refused'); end"));
    }
    EXPECT_ANY_THROW(archive::setFolderExpiry(s.link, {a, b}, today(30)));
    EXPECT_EQ(count("tblArch", "MainID = ? and ExpDate = ?", {a, conn().dialect().dateValue(today(-1))}), 1);
    EXPECT_EQ(count("tblArch", "MainID = ? and ExpDate = ?", {b, conn().dialect().dateValue(today(-3))}), 1);

    conn().exec(isPostgres() ? QStringLiteral("drop trigger refuse on tblArch") : QStringLiteral("drop trigger refuse"));
    archive::setFolderExpiry(s.link, {a, b}, today(30));
    EXPECT_EQ(count("tblArch", "MainID in (?, ?) and ExpDate = ?", {a, b, conn().dialect().dateValue(today(30))}), 2);
}

MIRL_DB_TEST_SUITE(ArchiveTest);

} // namespace
} // namespace mirl::test
