// Viewer media: the portable database, the export run (layout, numbering,
// chains, archived files, refusals, questions, nothing half-written), the
// window, and the removable-disc export.

#include "archive/MediaExport.h"
#include "archive/frmViewMedia.h"
#include "core/store/ArchiveRoots.h"
#include "core/fields/FieldLists.h"
#include "core/settings/DSNStore.h"
#include "core/store/SiteTrees.h"
#include "core/StepSeam.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/SqlDialect.h"
#include "tests/archive/ArchiveUser.h"
#include "tests/core/data/DataFixture.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

namespace mirl::test {
namespace {

using archive::MediaExport;

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every file below `dir`, relative, sorted.
QStringList filesBelow(const QString& dir) {
    QStringList out;
    const QDir base(dir);
    std::function<void(const QString&)> walk = [&](const QString& d) {
        for (const QFileInfo& fi : QDir(d).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (fi.isDir())
                walk(fi.filePath());
            else
                out << base.relativeFilePath(fi.filePath());
        }
    };
    walk(dir);
    out.sort();
    return out;
}

class MediaExportTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const db::SqlDialect& d = conn().dialect();
        conn().exec(QStringLiteral("ALTER TABLE tblMain ADD COLUMN ") + d.fieldColumn("CLIENT", 202, 50));
        conn().exec(QStringLiteral("ALTER TABLE tblMain ADD COLUMN ") + d.fieldColumn("OPENED", 7, 0));
        conn().exec(QStringLiteral("ALTER TABLE tblDocuments ADD COLUMN ") + d.fieldColumn("TITLE", 202, 40));
        conn().exec(QStringLiteral("INSERT INTO tblFolderDefinitions (FieldName, FieldType, FieldSize) "
                                   "VALUES ('CLIENT', 'Text', 50), ('OPENED', 'Date', 8)"));
        out = freshDir(QStringLiteral("media")) + QStringLiteral("/disc1");
        // The installation's viewer edition: its program and its libraries.
        const QString viewer = qEnvironmentVariable("MIRL_HOME") + QStringLiteral("/Viewer/");
        writeFile(viewer + "Mirl2004Viewer", "#!/bin/sh\n");
        QFile::setPermissions(viewer + "Mirl2004Viewer",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        writeFile(viewer + "lib/libmirl_base.so", "library");
    }
    // The files a medium holds besides the viewer's, with the viewer's.
    static QStringList withViewer(QStringList files) {
        files << "Mirl2004Viewer"
              << "lib/libmirl_base.so";
        files.sort();
        return files;
    }

    qint32 folder(const QString& client) {
        const qint32 id = addFolder();
        conn().exec(QStringLiteral("UPDATE tblMain SET \"CLIENT\" = ?, \"OPENED\" = ? WHERE MainID = ?"),
                    {client, conn().dialect().dateValue(QDateTime(QDate(2004, 3, 9), QTime(10, 0))), id});
        return id;
    }
    // A document with a file of its own bytes; `chain` 0 starts a chain.
    qint32 document(qint32 mainID, const QString& title, qint32 chain = 0, int ver = 1) {
        const qint32 doc = addDoc(mainID);
        conn().exec(QStringLiteral("UPDATE tblDocuments SET \"TITLE\" = ? WHERE DocID = ?"), {title, doc});
        const QString rel = core::storeFolderName(mainID) + QStringLiteral("/%1.tif").arg(title);
        conn().exec(QStringLiteral("insert into tblDocPath (DocID, ImagePath, MainID) values (?, ?, ?)"),
                    {doc, rel, mainID});
        writeFile(storeFile(rel), "pages of " + title.toUtf8());
        if (chain == 0) chain = doc;
        conn().exec(QStringLiteral("update tblVerLatest set DocID = ? where VerDocID = ?"), {doc, chain});
        addVersion(mainID, doc, ver, chain, ver == 1);
        return doc;
    }
    MediaExport::Ended exportNodes(const QList<qint32>& nodes) {
        MediaExport run(s, out + QLatin1Char('/'));
        const MediaExport::Ended o = settled(run, nodes);
        failure = run.failure();
        return o;
    }
    // The run, its boxes settled as the window settles them.
    static MediaExport::Ended settled(MediaExport& run, const QList<qint32>& nodes) {
        windowhost::settle(run.run(nodes));
        return run.ended();
    }
    static MediaExport::Ended settled(MediaExport&& run, const QList<qint32>& nodes) {
        return settled(run, nodes);
    }
    QStringList mediaRows(const QString& sql) {
        db::Connection m;
        m.openEmbedded(out + QStringLiteral("/db/Mirl.db"));
        const db::Recordset rs = m.query(sql);
        QStringList rows;
        for (int r = 0; r < rs.recordCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < rs.fieldCount(); ++c)
                cells << rs.valueAt(r, c).toString();
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    QString out;
    QString failure;
};

TEST_P(MediaExportTest, TwoFoldersMakeASelfContainedMediumNumberedFromOne) {
    const qint32 skipped = folder("Skipped");
    document(skipped, "skip");
    const qint32 a = folder("Acme"), b = folder("Bolt");
    const qint32 a1 = document(a, "a-one");
    document(a, "a-one-v2", a1, 2); // a chain of two versions
    document(a, "a-two");
    document(b, "b-one");
    const qint32 noFile = addDoc(b); // a document without a file row
    // The installation's viewer files come along.
    const QString home = qEnvironmentVariable("MIRL_HOME");
    writeFile(home + "/Viewer/Readme.txt", "read me");
    writeFile(home + "/Viewer/client/viewersetup", "#!/bin/sh\n");
    writeFile(home + "/Help/Mirl2004.html", "<html/>");

    ScriptedPrompt prompt;
    prompt.answer(ui::vbYes, "does not exist.\r\nCreate?");
    ASSERT_EQ(exportNodes({0, a, b}), MediaExport::Ended::Done) << failure.toStdString();
    EXPECT_TRUE(prompt.boxes().size() == 1);

    // Folders and documents renumbered from 1 in visiting order; field values kept.
    EXPECT_EQ(mediaRows("select MainID, CLIENT, substr(OPENED, 1, 10) from tblMain order by MainID"),
              (QStringList{"1|Acme|2004-03-09", "2|Bolt|2004-03-09"}));
    EXPECT_EQ(mediaRows("select DocID, MainID, TITLE from tblDocuments order by DocID"),
              (QStringList{"1|1|a-one", "2|1|a-one-v2", "3|1|a-two", "4|2|b-one", "5|2|"}));
    // Each chain keeps its versions and one latest row, under its first document.
    EXPECT_EQ(mediaRows("select MainID, DocID, VerNum, VerDocID from tblVer order by DocID"),
              (QStringList{"1|1|1|1", "1|2|2|1", "1|3|1|3", "2|4|1|4"}));
    EXPECT_EQ(mediaRows("select MainID, DocID, VerDocID from tblVerLatest order by VerDocID"),
              (QStringList{"1|2|1", "1|3|3", "2|4|4"}));
    EXPECT_EQ(mediaRows("select DocID, ImagePath, ObjectPath, ArchPath from tblDocPath order by DocID"),
              (QStringList{"1|00000001/a-one.tif||", "2|00000001/a-one-v2.tif||", "3|00000001/a-two.tif||",
                           "4|00000002/b-one.tif||"}));
    // Account rows travel, nothing else does.
    EXPECT_EQ(mediaRows("select count(*) from tblUser"), QStringList{QString::number(count("tblUser"))});
    EXPECT_EQ(mediaRows("select count(*) from tblHistory"), QStringList{"0"});
    (void)noFile;

    // Byte-identical files, the program files, and nothing else left behind.
    for (const auto& [media, source] : QList<QPair<QString, QString>>{
             {"Images/00000001/a-one.tif", "a-one"}, {"Images/00000002/b-one.tif", "b-one"}})
        EXPECT_EQ(readFile(out + "/" + media), "pages of " + source.toUtf8()) << media.toStdString();
    EXPECT_EQ(filesBelow(out),
              withViewer({"Help/Mirl2004.html", "Images/00000001/a-one-v2.tif", "Images/00000001/a-one.tif",
                          "Images/00000001/a-two.tif", "Images/00000002/b-one.tif", "Readme.txt",
                          "client/viewersetup", "db/DSN.db", "db/Mirl.db"}));
    EXPECT_TRUE(QFileInfo(out + "/Mirl2004Viewer").isExecutable());

    // The data-source entry deciphers to the medium's own paths.
    core::DSNStore store(out + "/db/DSN.db");
    const QList<core::DSNEntry> entries = store.entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].DSN, "MS Access");
    EXPECT_EQ(entries[0].DSNDesc, "Mirl MS Access");
    EXPECT_EQ(entries[0].DSNStr, db::ConnectionString::forSQLiteFile(out + "/db/Mirl.db"));
    EXPECT_EQ(entries[0].ImagePath, out + "/Images");
}

// An output folder the site shares: what the medium holds takes the
// folder's group and bits, whatever the umask of the account exporting, and
// every account reads it and runs its programs, since a medium is made to be
// handed on.
TEST_P(MediaExportTest, WhatTheMediumHoldsTakesItsOutputFoldersGroupAndBitsAndIsReadByAll) {
    const qint32 a = folder("Acme");
    document(a, "a-one");
    struct Case {
        const char* name;
        mode_t umask;
        mode_t root, folder, file, program;
    };
    const Case cases[] = {{"setgid for the group, umask 077", 077, 02775, 02775, 0664, 0775},
                          {"for the group only, umask 022", 022, 02770, 02775, 0664, 0775}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        out = freshDir(QStringLiteral("shared-media"));
        ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), c.root), 0);
        MediaExport::Ended o;
        {
            UmaskScope mask(c.umask);
            o = exportNodes({a});
        }
        ASSERT_EQ(o, MediaExport::Ended::Done) << failure.toStdString();
        QStringList off;
        std::function<void(const QString&)> walk = [&](const QString& d) {
            for (const QFileInfo& fi :
                 QDir(d).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                struct stat st {};
                ASSERT_EQ(::lstat(QFile::encodeName(fi.filePath()).constData(), &st), 0);
                const QString name = QDir(out).relativeFilePath(fi.filePath());
                // The databases as database files in a folder the group may
                // write in, and readable by all.
                const mode_t want = fi.isDir()                              ? c.folder
                                    : name == "Mirl2004Viewer"              ? c.program
                                    : name.startsWith(QLatin1String("db/")) ? mode_t(0664)
                                                                            : c.file;
                if ((st.st_mode & 07777) != want || st.st_gid != ::getegid())
                    off << name + QStringLiteral(" %1").arg(st.st_mode & 07777, 0, 8);
                if (fi.isDir()) walk(fi.filePath());
            }
        };
        walk(out);
        EXPECT_EQ(off, QStringList{});
        // The output folder was there before: its own bits stay its owner's.
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.root) << "the output folder was opened up";
    }
}

TEST_P(MediaExportTest, ArchivedDocumentsComeFromTheArchiveAndMissingFilesLeaveNothing) {
    const qint32 a = folder("Acme");
    const qint32 doc = document(a, "old");
    // The archive run moved the file below the archive root.
    const QString archiveRoot = freshDir("archive") + "/";
    core::recordArchiveRoot(conn(), archiveRoot);
    nameArchiveFolders({archiveRoot});
    const QString rel = core::storeFolderName(a) + "/old.tif";
    writeFile(archiveRoot + "Images/" + rel, "archived pages");
    QFile::remove(storeFile(rel));
    conn().exec("update tblDocPath set ArchPath = ?, ArchDate = ? where DocID = ?",
                {archiveRoot, conn().dialect().dateValue(QDateTime::currentDateTime()), doc});
    ScriptedPrompt prompt;
    prompt.answer(ui::vbYes, "Create?");
    ASSERT_EQ(exportNodes({a}), MediaExport::Ended::Done) << failure.toStdString();
    EXPECT_EQ(readFile(out + "/Images/00000001/old.tif"), "archived pages");

    // A file missing everywhere stops the run; the earlier medium stays whole.
    const QByteArray before = readFile(out + "/db/Mirl.db");
    const qint32 b = folder("Bolt");
    const qint32 gone = document(b, "gone");
    QFile::remove(storeFile(core::storeFolderName(b) + "/gone.tif"));
    (void)gone;
    prompt.answer(ui::vbYes, "file already exists and will be overwritten")
        .answer(ui::vbYes, "Images folder is not empty");
    EXPECT_EQ(exportNodes({a, b}), MediaExport::Ended::Failed);
    EXPECT_TRUE(failure.contains("53 - File not found")) << failure.toStdString();
    EXPECT_EQ(readFile(out + "/db/Mirl.db"), before);
    EXPECT_EQ(filesBelow(out), withViewer({"Images/00000001/old.tif", "db/DSN.db", "db/Mirl.db"}));
}

TEST_P(MediaExportTest, OutputsThatShareATreeAreRefusedBeforeAnythingIsWritten) {
    const qint32 a = folder("Acme");
    document(a, "one");
    const QString archiveRoot = freshDir("archive");
    s.settings.ArchiveLocation = archiveRoot + "/";
    conn().exec("insert into tblJobs (JobName, JobFolder) values ('Scans', ?)", {freshDir("job")});
    const QString store = s.link.ImageStoragePath;
    struct Case {
        QString root;
        QString clash; // "" where an outer folder holds several trees
    };
    const QList<Case> cases = {
        {store, "the image store"},
        {QFileInfo(store + "..").canonicalFilePath(), ""}, // around it
        {store + "00000001", "the image store"},           // inside it
        {archiveRoot, "an archive"},
        {qEnvironmentVariable("MIRL_HOME"), ""},
        {conn().kind() == "ACCESS" ? QFileInfo(conn().databaseName()).absolutePath() : QString(), ""},
    };
    for (const Case& c : cases) {
        if (c.root.isEmpty()) continue;
        SCOPED_TRACE(c.root.toStdString());
        if (!c.clash.isEmpty()) {
            EXPECT_EQ(archive::mediaOutputClash(s, c.root), c.clash);
        }
        const QStringList before = filesBelow(c.root);
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("may not share folders with ") + c.clash);
        MediaExport run(s, c.root + "/");
        EXPECT_EQ(settled(run, {a}), MediaExport::Ended::BadSyntax);
        EXPECT_EQ(filesBelow(c.root), before);
    }
    const QStringList jobs = {freshDir("job2")};
    conn().exec("update tblJobs set JobFolder = ?", {jobs[0]});
    ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, "the batch area of job Scans");
    EXPECT_EQ(settled(MediaExport(s, jobs[0] + "/Images/"), {a}), MediaExport::Ended::BadSyntax);
}

TEST_P(MediaExportTest, WithoutTheViewerEditionTheExportRefusesAndNamesWhatIsMissing) {
    const qint32 a = folder("Acme");
    document(a, "one");
    const QString viewer = qEnvironmentVariable("MIRL_HOME") + "/Viewer";
    ASSERT_TRUE(QDir(viewer + "/lib").removeRecursively());
    ScriptedPrompt prompt;
    prompt.answer(ui::vbOK, "The viewer edition that viewer media carry is not installed: " + viewer +
                                "/lib/ is missing.\r\nPlease install the viewer edition and try again.");
    EXPECT_EQ(exportNodes({a}), MediaExport::Ended::Declined);
    ASSERT_TRUE(QDir(viewer).removeRecursively());
    prompt.answer(ui::vbOK, viewer + "/Mirl2004Viewer, " + viewer + "/lib/ are missing.");
    EXPECT_EQ(exportNodes({a}), MediaExport::Ended::Declined);
    EXPECT_EQ(prompt.boxes().back().title, "Viewer Media");
    EXPECT_FALSE(QFileInfo::exists(out)); // refused before anything is asked or made
}

TEST_P(MediaExportTest, QuestionsNameExactlyWhatIsReplaced) {
    const qint32 a = folder("Acme"), b = folder("Bolt");
    document(a, "one");
    document(b, "two");
    ScriptedPrompt prompt;
    // Not created: nothing happens.
    prompt.answer(ui::vbNo, "Output Folder: " + out + " does not exist.\r\nCreate?");
    EXPECT_EQ(exportNodes({a}), MediaExport::Ended::Declined);
    EXPECT_FALSE(QFileInfo::exists(out));
    prompt.answer(ui::vbYes, "Create?");
    ASSERT_EQ(exportNodes({a}), MediaExport::Ended::Done);
    writeFile(out + "/notes.txt", "the user's own");
    const QByteArray first = readFile(out + "/db/Mirl.db");

    // No to either question leaves the medium as it was.
    prompt.answer(ui::vbNo, out + "/db/Mirl.db file already exists and will be overwritten. Do you want to continue?");
    EXPECT_EQ(exportNodes({b}), MediaExport::Ended::Declined);
    prompt.answer(ui::vbYes, "will be overwritten")
        .answer(ui::vbNo, out + "/Images folder is not empty. All files within this folder will be deleted. Are you "
                                "sure?");
    EXPECT_EQ(exportNodes({b}), MediaExport::Ended::Declined);
    EXPECT_EQ(readFile(out + "/db/Mirl.db"), first);
    EXPECT_TRUE(QFileInfo::exists(out + "/Images/00000001/one.tif"));

    // Yes to both: the database and the Images folder are replaced, the rest stays.
    prompt.answer(ui::vbYes, "will be overwritten").answer(ui::vbYes, "Images folder is not empty");
    ASSERT_EQ(exportNodes({b}), MediaExport::Ended::Done);
    EXPECT_EQ(mediaRows("select MainID, CLIENT from tblMain"), QStringList{"1|Bolt"});
    EXPECT_EQ(filesBelow(out),
              withViewer({"Images/00000001/two.tif", "db/DSN.db", "db/Mirl.db", "notes.txt"}));
}

// An output folder the group may write in: a name of the medium that
// another account made a link to this account's own folder leads the
// medium nowhere. The run fails saying why, and the folder the link leads
// to keeps its files, their modes and contents.
TEST_P(MediaExportTest, ALinkInTheOutputFolderLeadsTheMediumNowhere) {
    const qint32 a = folder("Acme");
    document(a, "a-one");
    ASSERT_TRUE(QDir().mkpath(out));
    const QString own = freshDir(QStringLiteral("own"));
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0700), 0);
    writeFile(own + "/Mirl.db", "the user's own");
    ASSERT_EQ(::chmod(QFile::encodeName(own + "/Mirl.db").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(own, out + "/db"));
    ScriptedPrompt prompt;
    EXPECT_EQ(exportNodes({a}), MediaExport::Ended::Failed);
    EXPECT_FALSE(prompt.pending());
    EXPECT_TRUE(failure.contains("passes through a symbolic link, which is not followed: " + out + "/db"))
        << failure.toStdString();
    EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Mirl.db"});
    EXPECT_EQ(readFile(own + "/Mirl.db"), "the user's own");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(own + "/Mirl.db").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_P(MediaExportTest, TheWindowListsFoldersAndRunsTheExport) {
    const qint32 a = folder("Acme"), b = folder("");
    conn().exec("UPDATE tblMain SET \"OPENED\" = NULL WHERE MainID = ?", {b});
    document(a, "one");
    ScriptedPrompt prompt;
    auto* w = new archive::frmViewMedia(s);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    EXPECT_EQ(w->windowTitle(), "Viewer Media");
    EXPECT_EQ(w->txtPath->text(), qEnvironmentVariable("MIRL_HOME") + "/Export/");
    ASSERT_EQ(w->TreeView1->topLevelItemCount(), 2);
    // Sorted by text; the first field is always shown, empty ones are not.
    EXPECT_EQ(w->TreeView1->topLevelItem(0)->text(0), "CLIENT: ");
    // Values read as in the other windows' folder labels (the Archive's and
    // the batch's "NAME:=value"), dates in the workstation's form.
    const db::Recordset row =
        conn().query("select MainID, \"CLIENT\", \"OPENED\" from tblMain where MainID = ?", {a});
    EXPECT_EQ(w->TreeView1->topLevelItem(1)->text(0), core::folderEntryText(row, 0).replace(":=", ": "));
    EXPECT_FALSE(w->TreeView1->topLevelItem(1)->text(0).contains("2004-03-09"));
    EXPECT_FALSE(w->cmdExport->isEnabled());

    // Export from the menu with nothing checked.
    prompt.answer(ui::vbOK, "No Folder was selected. Please select at least one Folder to export.");
    user::chooseMenu(w->menuBar, {"Edit", "Export"});
    user::chooseMenu(w->menuBar, {"Edit", "Select All"});
    EXPECT_TRUE(w->cmdExport->isEnabled());
    user::tick(w->TreeView1, w->TreeView1->topLevelItem(0));
    EXPECT_TRUE(w->cmdExport->isEnabled());
    EXPECT_EQ(w->nodeFolders(), (QList<qint32>{a, 0}));
    user::chooseInPopup([&] { user::rightClick(w->TreeView1, w->TreeView1->topLevelItem(1)); },
                        {"Deselect All"});
    EXPECT_FALSE(w->cmdExport->isEnabled());

    // The path box: one or two characters keep the tree as it is.
    user::clearBox(w->txtPath);
    EXPECT_FALSE(w->TreeView1->isEnabled());
    user::type(w->txtPath, "/m");
    EXPECT_FALSE(w->TreeView1->isEnabled());
    user::type(w->txtPath, "/me");
    EXPECT_TRUE(w->TreeView1->isEnabled());
    prompt.answerFolder(out);
    user::click(w->cmdBrowse);
    EXPECT_EQ(w->txtPath->text(), out + "/");

    user::tick(w->TreeView1, w->TreeView1->topLevelItem(1));
    prompt.answer(ui::vbYes, "Create?").answer(ui::vbOK, "Export to Viewer Media successful.");
    QPointer<QWidget> alive(w);
    user::click(w->cmdExport);
    EXPECT_TRUE(alive.isNull() || !alive->isVisible());
    EXPECT_EQ(mediaRows("select CLIENT from tblMain"), QStringList{"Acme"});
}

// A document's archived copy goes on a medium only from a recorded root
// inside the folders the installation names, whatever roots a database
// writer recorded besides (the top folder, the store's parent, the folder
// of the copy itself).
TEST_P(MediaExportTest, TheWindowExportsNoArchivedCopyFromOutsideTheNamedFolders) {
    const qint32 a = folder("Acme");
    const qint32 doc = document(a, "old");
    const QString rel = core::storeFolderName(a) + "/old.tif";
    QFile::remove(storeFile(rel));
    const QString named = freshDir("archives"), root = named + "/2024/";
    nameArchiveFolders({named});
    core::recordArchiveRoot(conn(), root);
    writeFile(root + "Images/" + rel, "archived pages");
    const QString elsewhere = freshDir("elsewhere") + "/";
    writeFile(elsewhere + "Images/" + rel, "someone else's");
    forgeArchiveRoots(conn(), {"/", QFileInfo(s.link.ImageStoragePath.chopped(1)).path() + "/", elsewhere});
    ScriptedPrompt prompt;
    const auto exportTo = [&](const QString& archPath, const QString& medium, const QString& last) {
        conn().exec("update tblDocPath set ArchPath = ?, ArchDate = ? where DocID = ?",
                    {archPath, conn().dialect().dateValue(QDateTime::currentDateTime()), doc});
        // Gone once an export that ends the window has ended.
        const QPointer<archive::frmViewMedia> w = new archive::frmViewMedia(s);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        user::clearBox(w->txtPath);
        user::type(w->txtPath, medium + "/");
        user::chooseMenu(w->menuBar, {"Edit", "Select All"});
        prompt.answer(ui::vbYes, "Create?").answer(ui::vbOK, last);
        user::click(w->cmdExport);
        if (w && w->isVisible()) user::chooseMenu(w->menuBar, {"Edit", "Close"});
    };
    exportTo(elsewhere, out, "ViewMedia - 53 - File not found");
    EXPECT_EQ(filesBelow(out), QStringList{});
    const QString second = freshDir("media") + "/disc2";
    exportTo(root, second, "Export to Viewer Media successful.");
    EXPECT_EQ(readFile(second + "/Images/00000001/old.tif"), "archived pages");
}

// A column of a type the portable database has no kind for leaves its
// table out, after the conversion's message; the export goes on.
TEST_P(MediaExportTest, AColumnOfAnUnknownTypeLeavesItsTableOut) {
    document(folder("Acme"), "one");
    conn().exec(QStringLiteral("ALTER TABLE tblBates ADD COLUMN Scan ") +
                (conn().dialect().isSQLite() ? QStringLiteral("BLOB") : QStringLiteral("bytea")));
    ScriptedPrompt prompt;
    auto* w = new archive::frmViewMedia(s);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    user::type(w->txtPath, out + "/");
    user::chooseMenu(w->menuBar, {"Edit", "Select All"});
    prompt.answer(ui::vbYes, "Create?")
        .answer(ui::vbOK, "Datatype not found in ConvertADOToDAODataType")
        .answer(ui::vbOK, "CopySQLtbl: copying table structure, unsupported data type")
        .answer(ui::vbOK, "Export to Viewer Media successful.");
    user::click(w->cmdExport);
    EXPECT_EQ(prompt.boxes().at(1).text, "Datatype not found in ConvertADOToDAODataType");
    EXPECT_EQ(prompt.boxes().at(2).text, "CopySQLtbl: copying table structure, unsupported data type");
    db::Connection m;
    m.openEmbedded(out + QStringLiteral("/db/Mirl.db"));
    EXPECT_FALSE(m.tables().contains("tblBates", Qt::CaseInsensitive));
    EXPECT_TRUE(m.tables().contains("tblMain", Qt::CaseInsensitive));
    EXPECT_EQ(mediaRows("select CLIENT from tblMain"), QStringList{"Acme"});
}

// The output folder offered is one this account may write: the
// installation's Export folder, else one in the user's documents folder.
TEST_P(MediaExportTest, TheOfferedOutputFolderIsOneTheUserMayWrite) {
    const QByteArray home = qgetenv("MIRL_HOME");
    const QString installation = QString::fromLocal8Bit(home);
    ScriptedPrompt prompt;
    const auto offered = [&] {
        archive::frmViewMedia w(s);
        return w.txtPath->text();
    };
    EXPECT_EQ(offered(), installation + "/Export/");
    // An installation made by another account (root writes through any mode:
    // an installation folder that cannot be made stands for it).
    if (::geteuid() == 0) {
        qputenv("MIRL_HOME", "/proc/mirl-no-such-installation");
    } else {
        QFile::setPermissions(installation, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const QString unwritable = offered();
    qputenv("MIRL_HOME", home);
    QFile::setPermissions(installation, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(unwritable, folders::documentsFolder() + "/Viewer Media/");
}

TEST_P(MediaExportTest, AFailedRunKeepsTheWindowOpenWithItsButtonsOff) {
    const qint32 a = folder("Acme");
    const qint32 doc = document(a, "gone");
    const QString rel = core::storeFolderName(a) + "/gone.tif";
    QFile::remove(storeFile(rel));
    // Its row says it was archived to a folder no archive run wrote to: the
    // file there is no file of the row.
    const QString elsewhere = freshDir("elsewhere") + "/";
    writeFile(elsewhere + "Images/" + rel, "someone else's");
    conn().exec("update tblDocPath set ArchPath = ?, ArchDate = ? where DocID = ?",
                {elsewhere, conn().dialect().dateValue(QDateTime::currentDateTime()), doc});
    ScriptedPrompt prompt;
    // Gone once closed.
    const QPointer<archive::frmViewMedia> w = new archive::frmViewMedia(s);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    user::type(w->txtPath, out + "/");
    user::chooseMenu(w->menuBar, {"Edit", "Select All"});
    prompt.answer(ui::vbYes, "Create?").answer(ui::vbOK, "ViewMedia - 53 - File not found");
    user::click(w->cmdExport);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->cmdExport->isEnabled());
    EXPECT_FALSE(w->cmdClose->isEnabled());
    EXPECT_FALSE(w->ProgressBar1->isVisible());
    EXPECT_EQ(filesBelow(out), QStringList{});
    // A click in the tree brings Export back; the menu still closes.
    user::click(w->TreeView1, w->TreeView1->topLevelItem(0));
    EXPECT_TRUE(w->cmdExport->isEnabled());
    user::chooseMenu(w->menuBar, {"Edit", "Close"});
    EXPECT_TRUE(!w || !w->isVisible());
}

TEST_P(MediaExportTest, WindowTextsFit) {
    folder("A client with a long name to fill a row");
    ScriptedPrompt prompt;
    expectTextsFit([&] { return new archive::frmViewMedia(s); });
    s.handover.CurrentMainID = 1;
    expectTextsFit([&] { return new archive::frmActiveDisk(s); });
}

// A disc database as the removable medium brings it: the workspace's
// columns, documents numbered by ID.
QString makeDisc(const QString& path, db::Connection& src) {
    const QString file = archive::discDatabasePath(path);
    QDir().mkpath(QFileInfo(file).absolutePath());
    db::Connection d;
    d.openEmbedded(file, true);
    QStringList mainCols{"MainID INTEGER PRIMARY KEY AUTOINCREMENT"};
    for (const db::ColumnInfo& c : src.columns("tblMain"))
        if (c.name.compare("MainID", Qt::CaseInsensitive) != 0) mainCols << '"' + c.name + "\" TEXT";
    d.exec("CREATE TABLE tblMain (" + mainCols.join(", ") + ")");
    // Numbered by ID, with a column of the disc's own: the counts differ, so
    // the names are not compared.
    d.exec("CREATE TABLE tblDocuments (ID INTEGER PRIMARY KEY AUTOINCREMENT, MainID INTEGER, TITLE TEXT, "
           "Shelf TEXT)");
    d.exec("CREATE TABLE tblDocPath (DocPathID INTEGER PRIMARY KEY AUTOINCREMENT, DocID INTEGER, ImagePath "
           "TEXT, ObjectPath TEXT)");
    return file;
}

TEST_P(MediaExportTest, TheDiscExportAppendsAFolderInOneTransaction) {
    const qint32 a = folder("Acme");
    const qint32 d1 = document(a, "one");
    document(a, "one-v2", d1, 2);
    const qint32 other = folder("Other");
    document(other, "x");
    const QString path = out + "/";
    const QString disc = makeDisc(path, conn());
    s.handover.CurrentMainID = a;

    ScriptedPrompt prompt;
    auto* w = new archive::frmActiveDisk(s);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    ASSERT_EQ(w->TreeView1->topLevelItemCount(), 1);
    EXPECT_TRUE(w->TreeView1->topLevelItem(0)->text(0).startsWith("CLIENT: Acme"));
    EXPECT_TRUE(w->CompareDB(disc));
    user::type(w->txtPath, path);
    user::chooseInPopup([&] { user::rightClick(w->TreeView1, w->TreeView1->topLevelItem(0)); },
                        {"Select All"});
    prompt.answer(ui::vbOK, "Export to Radiva Raze successful.");
    user::click(w->cmdExport);

    db::Connection d;
    d.openEmbedded(disc);
    const auto rows = [&](const QString& sql) {
        const db::Recordset rs = d.query(sql);
        QStringList out;
        for (int r = 0; r < rs.recordCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < rs.fieldCount(); ++c)
                cells << rs.valueAt(r, c).toString();
            out << cells.join('|');
        }
        return out;
    };
    EXPECT_EQ(rows("select MainID, CLIENT from tblMain"), QStringList{"1|Acme"});
    EXPECT_EQ(rows("select ID, MainID, TITLE from tblDocuments"), (QStringList{"1|1|one", "2|1|one-v2"}));
    EXPECT_EQ(rows("select DocID, ImagePath, ObjectPath from tblDocPath"),
              (QStringList{"1|00000001/one.tif|", "2|00000001/one-v2.tif|"}));
    EXPECT_EQ(readFile(out + "/MirlXP AD/Images/00000001/one.tif"), "pages of one");

    // A failure part way keeps nothing of the run: rows rolled back, files gone.
    QFile::remove(storeFile(core::storeFolderName(other) + "/x.tif"));
    EXPECT_THROW(archive::exportToDisc(s, path, {a, other}), MirlError);
    EXPECT_EQ(rows("select count(*) from tblMain"), QStringList{"1"});
    EXPECT_EQ(rows("select count(*) from tblDocuments"), QStringList{"2"});
    EXPECT_FALSE(QFileInfo::exists(out + "/MirlXP AD/Images/00000002"));
    (void)prompt.pending();

    // A disc whose folder columns differ is refused.
    d.exec("ALTER TABLE tblMain ADD COLUMN EXTRA TEXT");
    auto* again = new archive::frmActiveDisk(s);
    again->setAttribute(Qt::WA_DeleteOnClose);
    EXPECT_FALSE(again->CompareDB(disc));
    again->close();
}

MIRL_DB_TEST_SUITE(MediaExportTest);

} // namespace
} // namespace mirl::test
