// The retention purge and the two folder dialogs of the settings panel: which
// folders are due on a given day, a purge that takes a whole folder (rows,
// live and archived files, its own batches) or nothing, and folders stored as
// chosen.

#include "archive/ArchiveRun.h"
#include "archive/PathDialogs.h"
#include "archive/RetentionPurge.h"
#include "archive/frmRet.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/DocumentFiles.h"
#include "core/store/PlacementSweep.h"
#include "core/store/SiteTrees.h"
#include "core/StepSeam.h"
#include "platform/base/FileLock.h"
#include "platform/base/MirlError.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlDialect.h"
#include "platform/imaging/TiffFile.h"
#include "login/LoginRules.h"
#include "tests/archive/ArchiveUser.h"
#include "tests/core/data/DataFixture.h"
#include "tests/core/data/StoreChecks.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

namespace mirl::test {
namespace {

using archive::frmRet;

const QDate kToday(2026, 6, 15);

class RetentionTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const db::SqlDialect& d = conn().dialect();
        for (const char* f : {"CLIENT", "MATTER"}) {
            conn().exec(QStringLiteral("ALTER TABLE tblMain ADD COLUMN ") + d.quoteField(QLatin1String(f)) +
                        QStringLiteral(" varchar(50)"));
            conn().exec(QStringLiteral("INSERT INTO tblFolderDefinitions (FieldName, FieldType, FieldSize) "
                                       "VALUES (?, 'Text', 50)"),
                        {QLatin1String(f)});
        }
        timed = rule("Contracts", 30, 2);
        event = rule("Claims", 10, 1);
        // The log-in opens the window for administrators only.
        s.rights.PermAdmin = true;
    }
    qint32 rule(const QString& name, const QVariant& days, int eventID, int useRet = 1) {
        return qint32(conn().insertReturningId(
            "insert into tblRetLookup (FolType, RetPeriod, EventID, UseRet) values (?, ?, ?, ?)",
            {name, days, eventID, useRet}, "FolTypeID"));
    }
    // A folder under rule `type`, started `daysAgo` before kToday (none: no
    // start date), with one document whose file is in the store.
    qint32 folder(const QVariant& client, qint32 type, std::optional<int> daysAgo) {
        const qint32 id = addFolder();
        const db::SqlDialect& d = conn().dialect();
        conn().exec(QStringLiteral("UPDATE tblMain SET ") + d.quoteField("CLIENT") + " = ?, " + d.quoteField("MATTER") +
                        " = ? WHERE MainID = ?",
                    {client, QStringLiteral("M%1").arg(id), id});
        conn().exec("insert into tblRet (MainID, FolTypeID, DateCreated) values (?, ?, ?)",
                    {id, type, daysAgo ? conn().dialect().dateValue(kToday.addDays(-*daysAgo)) : QVariant()});
        const qint32 doc = addDoc(id);
        const QString rel = core::storeFolderName(id) + QStringLiteral("/d%1.tif").arg(doc);
        conn().exec("insert into tblDocPath (DocID, ImagePath, MainID) values (?, ?, ?)", {doc, rel, id});
        touch(storeFile(rel));
        conn().exec("insert into tblArch (MainID, DocID, Arch) values (?, 0, 0)", {id});
        return id;
    }
    QStringList listed(const QDate& day = kToday) {
        QStringList out;
        for (const auto& f : archive::retention::listDueFolders(s.link, day).rows)
            out << f.folType + "|" + f.values.join("|") + (f.timed ? "|ticked" : "");
        return out;
    }
    int rowsOf(qint32 id) {
        int n = 0;
        for (const char* t : {"tblMain", "tblDocuments", "tblDocPath", "tblArch", "tblRet"})
            n += count(QLatin1String(t), "MainID = ?", {id});
        return n;
    }
    qint32 batchOf(qint32 mainID, const QString& jobFolder) {
        const qint32 job = qint32(conn().insertReturningId("insert into tblJobs (JobName, JobFolder) values (?, ?)",
                                                           {QStringLiteral("J%1").arg(mainID), jobFolder}, "JobID"));
        return qint32(conn().insertReturningId("insert into tblBatch (JobID, MainID, BatchName) values (?, ?, ?)",
                                               {job, QString::number(mainID), QStringLiteral("B%1-%2").arg(mainID).arg(count("tblBatch"))},
                                               "BatchID"));
    }
    frmRet* window() {
        auto* w = new frmRet(s);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setToday(kToday);
        w->GetFolders();
        return w;
    }

    qint32 timed = 0, event = 0;
};

TEST_P(RetentionTest, ListsFoldersWhosePeriodHasRunOut) {
    folder("Acme", timed, 30);    // ends today: ticked
    folder("Bolt", event, 400);   // event-based: listed, not ticked
    folder("Crane", timed, 29);   // one day left
    folder(QVariant(), timed, 31); // Null field: empty cell, the next value stays in place
    folder("Dent", timed, std::nullopt);
    const QStringList due = listed();
    EXPECT_EQ(due.size(), 3);
    EXPECT_TRUE(due.contains(QRegularExpression("^Contracts\\|Acme\\|M\\d+\\|ticked$"))) << due.join("; ").toStdString();
    EXPECT_TRUE(due.contains(QRegularExpression("^Claims\\|Bolt\\|M\\d+$")));
    EXPECT_TRUE(due.contains(QRegularExpression("^Contracts\\|\\|M\\d+\\|ticked$")));
    EXPECT_EQ(listed(kToday.addDays(-1)).size(), 2); // a day earlier Acme still had a day left

    conn().exec("update tblRetLookup set UseRet = 0");
    EXPECT_TRUE(listed().isEmpty());
}

TEST_P(RetentionTest, APeriodThatIsNullOrNotPositiveNeverRunsOut) {
    // The log-in check and the listing agree, folder by folder.
    for (const QVariant& days : {QVariant(QMetaType(QMetaType::Int)), QVariant(0), QVariant(-5)}) {
        SCOPED_TRACE(days.toString().toStdString());
        conn().exec("delete from tblRet");
        folder("Acme", rule("Open-ended", days, 2), 400);
        EXPECT_TRUE(listed().isEmpty()) << listed().join("; ").toStdString();
        EXPECT_FALSE(login::retentionExpired(s.link, kToday));
    }
    folder("Bolt", timed, 30);
    EXPECT_EQ(listed().size(), 1);
    EXPECT_TRUE(login::retentionExpired(s.link, kToday));
    EXPECT_FALSE(login::retentionExpired(s.link, kToday.addDays(-1)));
}

TEST_P(RetentionTest, WindowListsInColumnsAndTicksTimedFolders) {
    const qint32 a = folder("Acme", timed, 30), b = folder("Bolt", event, 12);
    ScriptedPrompt prompt;
    frmRet* w = window();
    QTreeWidget* list = w->lvw1;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), "-- Folder Type --");
    EXPECT_EQ(list->headerItem()->text(1), "CLIENT");
    EXPECT_EQ(list->headerItem()->text(2), "MATTER");
    for (int i = 0; i < 2; ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        const bool isA = item->text(1) == "Acme";
        EXPECT_EQ(item->checkState(0), isA ? Qt::Checked : Qt::Unchecked);
        EXPECT_EQ(item->text(2), QStringLiteral("M%1").arg(isA ? a : b));
        EXPECT_EQ(item->foreground(1).color(), QColor(0, 0, 255));
    }
    EXPECT_TRUE(w->cmdDel->isEnabled());
    w->close();
}

TEST_P(RetentionTest, PurgeTakesTheTickedFoldersWithLiveAndArchivedFilesAndOnlyTheirBatches) {
    const qint32 a = folder("Acme", timed, 40), b = folder("Bolt", event, 40), other = addFolder();
    // A second document of Acme already archived: its file lives only in the
    // archive tree.
    const QString root = freshDir("archive") + "/";
    core::recordArchiveRoot(conn(), root);
    nameArchiveFolders({root});
    const qint32 archived = addDoc(a);
    const QString rel = core::storeFolderName(a) + "/old.tif";
    conn().exec("insert into tblDocPath (DocID, ImagePath, MainID, ArchPath, ArchDate) values (?, ?, ?, ?, ?)",
                {archived, rel, a, root, conn().dialect().dateValue(kToday.addDays(-5))});
    touch(root + "Images/" + rel);
    const QString jobs = freshDir("jobs");
    batchOf(a, jobs);
    batchOf(other, jobs);
    s.handover.CurrentMainID = other; // the purge works on the folders it lists, never the current one
    s.rights.LogEnabled = s.rights.LogDel = true;
    const QString liveFile = storeFile(rows("select ImagePath from tblDocPath where MainID = ? and ArchPath is null", {a})
                                           .value(0));
    ASSERT_TRUE(QFileInfo::exists(liveFile));

    ScriptedPrompt prompt;
    frmRet* w = window();
    prompt.answer(ui::vbYes, "Purge all selected folders?\n\n1 folder and all its documents will be destroyed.");
    user::click(w->cmdDel);
    EXPECT_EQ(rowsOf(a), 0);
    EXPECT_FALSE(QFileInfo::exists(liveFile));
    EXPECT_FALSE(QFileInfo::exists(root + "Images/" + rel));
    EXPECT_EQ(count("tblBatch", "MainID = ?", {QString::number(a)}), 0);
    EXPECT_EQ(count("tblBatch", "MainID = ?", {QString::number(other)}), 1);
    EXPECT_EQ(count("tblhistory", "funct = ? and mainid = ?", {"Desktop Client - Delete Folder", a}), 1);
    EXPECT_GT(rowsOf(b), 0); // unticked
    EXPECT_EQ(count("tblMain", "MainID = ?", {other}), 1);
    ASSERT_EQ(w->lvw1->topLevelItemCount(), 1); // listed anew
    EXPECT_TRUE(w->cmdDel->isEnabled());
    EXPECT_TRUE(w->lvw1->isEnabled());

    // The last folder gone: nothing left to purge.
    user::tick(w->lvw1, w->lvw1->topLevelItem(0));
    prompt.answer(ui::vbYes, "1 folder");
    user::click(w->cmdDel);
    EXPECT_EQ(rowsOf(b), 0);
    EXPECT_EQ(w->lvw1->topLevelItemCount(), 0);
    EXPECT_FALSE(w->cmdDel->isEnabled());
    EXPECT_TRUE(w->cmdClose->isEnabled());
    w->close();
}

// Rows are data: whatever folder a row names, a purge deletes only files
// that rows name inside the store, a recorded archive root or the batch
// folder of a job, and of folders only those left empty.
TEST_P(RetentionTest, APurgeDeletesNothingOutsideTheTreesItsRowsBelongTo) {
    const qint32 a = folder("Acme", timed, 40);
    const QString name = core::storeFolderName(a);
    const QString root = freshDir("archive") + "/";
    core::recordArchiveRoot(conn(), root);
    nameArchiveFolders({root});
    const QString elsewhere = freshDir("elsewhere");
    const QString elsewhereName = QFileInfo(elsewhere).fileName();
    const auto archived = [&](const QString& file, const QString& archPath) {
        conn().exec("insert into tblDocPath (DocID, ImagePath, MainID, ArchPath, ArchDate) values (?, ?, ?, ?, ?)",
                    {addDoc(a), name + "/" + file, a, archPath, conn().dialect().dateValue(kToday.addDays(-5))});
    };
    archived("in.tif", root);
    touch(root + "Images/" + name + "/in.tif");
    // A row naming a folder no archive run wrote to, straight or by climbing
    // out of a recorded one.
    archived("out.tif", elsewhere + "/");
    archived("up.tif", root + "../" + elsewhereName + "/");
    for (const char* f : {"out.tif", "up.tif"})
        touch(elsewhere + "/Images/" + name + "/" + QLatin1String(f));
    // A file in the folder's store directory that no row names.
    touch(storeFile(name + "/unnamed.tif"));
    // Two batches: one of a job whose folder holds a file no row names, one
    // of a job whose batch folder holds only what its rows name.
    const QString shared = freshDir("home"), jobs = freshDir("jobs");
    struct Batch {
        QString folder;
        QString named;
    };
    QList<Batch> batches;
    for (const QString& jobFolder : {shared, jobs}) {
        const qint32 id = batchOf(a, jobFolder);
        const QString folder = core::batchFolderPath(jobFolder, id);
        batches.append({folder, folder + "/i0001.tif"});
        touch(batches.last().named);
        conn().exec("insert into tblBatchDoc (BatchID, DocNum, PageCount, DocPath) values (?, 1, 1, ?)",
                    {id, batches.last().named});
    }
    touch(batches[0].folder + "/private.txt");
    touch(shared + "/letter.txt");
    // Two more whose rows name files behind a link: the job folder's Images
    // leads to the store, or the batch folder itself leads out. Nothing
    // behind either goes, and the links stay.
    QStringList behindLinks, links, keptBatches;
    const auto nameOf = [&](qint32 id) {
        return conn().scalar("select BatchName from tblBatch where BatchID = ?", {id}).toString();
    };
    {
        const QString job = freshDir("linked");
        links << job + "/Images";
        ASSERT_TRUE(QFile::link(s.link.ImageStoragePath, links.last()));
        const qint32 id = batchOf(a, job);
        keptBatches << nameOf(id);
        behindLinks << storeFile(core::storeFolderName(id) + "/i0001.tif");
        touch(behindLinks.last());
        conn().exec("insert into tblBatchDoc (BatchID, DocNum, PageCount, DocPath) values (?, 1, 1, ?)",
                    {id, core::batchFolderPath(job, id) + "/i0001.tif"});
    }
    {
        const QString job = freshDir("out"), target = freshDir("target");
        const qint32 id = batchOf(a, job);
        keptBatches << nameOf(id);
        QDir().mkpath(job + "/Images");
        links << core::batchFolderPath(job, id);
        ASSERT_TRUE(QFile::link(target, links.last()));
        behindLinks << target + "/i0001.tif";
        touch(behindLinks.last());
        conn().exec("insert into tblBatchDoc (BatchID, DocNum, PageCount, DocPath) values (?, 1, 1, ?)",
                    {id, links.last() + "/i0001.tif"});
    }
    const QString live = storeFile(rows("select ImagePath from tblDocPath where MainID = ? and ArchPath is null", {a})
                                       .value(0));

    ScriptedPrompt prompt;
    frmRet* w = window();
    prompt.answer(ui::vbYes, "1 folder");
    // One box names the batches whose files stayed, and why.
    prompt.answer(ui::vbOK, "Deleted, but these files were left where they are");
    user::click(w->cmdDel);
    EXPECT_FALSE(prompt.pending());
    for (const QString& name : keptBatches)
        EXPECT_TRUE(prompt.boxes().last().text.contains("Batch " + name + " keeps its files: The path passes through a "
                                                         "symbolic link"))
            << prompt.boxes().last().text.toStdString();
    EXPECT_EQ(prompt.boxes().last().text.count("keeps its files"), 2);
    EXPECT_EQ(rowsOf(a), 0);
    EXPECT_EQ(count("tblBatchDoc"), 0);
    struct Expect {
        QString path;
        bool kept;
    };
    const Expect expects[] = {
        {live, false},
        {root + "Images/" + name + "/in.tif", false},
        {root + "Images/" + name, false}, // left empty
        {elsewhere + "/Images/" + name + "/out.tif", true},
        {elsewhere + "/Images/" + name + "/up.tif", true},
        {storeFile(name + "/unnamed.tif"), true},
        {batches[0].named, false},
        {batches[0].folder + "/private.txt", true},
        {shared + "/letter.txt", true},
        {batches[1].named, false},
        {batches[1].folder, false}, // left empty
    };
    for (const Expect& e : expects)
        EXPECT_EQ(QFileInfo::exists(e.path), e.kept) << e.path.toStdString();
    for (const QString& f : behindLinks)
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
    for (const QString& l : links)
        EXPECT_TRUE(QFileInfo(l).isSymLink()) << l.toStdString();
    w->close();
}

// The recorded archive roots are rows too, which any database writer can
// add to: roots forged among them (the top folder, the store's parent, a
// sibling of the store) lead the purge to no file outside the folders the
// installation names; inside them, archived copies go with their folder.
TEST_P(RetentionTest, ForgedArchiveRootsLeadThePurgeNowhereOutsideTheNamedFolders) {
    const qint32 a = folder("Acme", timed, 40);
    const QString name = core::storeFolderName(a);
    const QString named = freshDir("archives"), root = named + "/2024/";
    core::recordArchiveRoot(conn(), root);
    nameArchiveFolders({named});
    const QString parent = QFileInfo(s.link.ImageStoragePath.chopped(1)).path() + "/";
    const QString sibling = freshDir("sibling") + "/";
    forgeArchiveRoots(conn(), {"/", parent, sibling, named + "/forged/"});
    struct Copy {
        const char* file;
        QString archPath;
        bool kept;
    };
    const Copy copies[] = {
        {"in.tif", root, false},
        {"forged-inside.tif", named + "/forged/", false},
        {"sibling.tif", sibling, true},
        {"parent.tif", parent + "victim/", true},
        {"unrecorded.tif", named + "/unrecorded/", true},
    };
    for (const Copy& c : copies) {
        const QString rel = name + "/" + QLatin1String(c.file);
        conn().exec("insert into tblDocPath (DocID, ImagePath, MainID, ArchPath, ArchDate) values (?, ?, ?, ?, ?)",
                    {addDoc(a), rel, a, c.archPath, conn().dialect().dateValue(kToday.addDays(-5))});
        touch(c.archPath + "Images/" + rel);
    }
    ScriptedPrompt prompt;
    frmRet* w = window();
    prompt.answer(ui::vbYes, "1 folder");
    user::click(w->cmdDel);
    EXPECT_EQ(rowsOf(a), 0);
    for (const Copy& c : copies)
        EXPECT_EQ(QFileInfo::exists(c.archPath + "Images/" + name + "/" + QLatin1String(c.file)), c.kept) << c.file;
    w->close();
}

TEST_P(RetentionTest, AFailedFolderStaysWholeAndTheOthersAreStillPurged) {
    const qint32 a = folder("Acme", timed, 40), b = folder("Bolt", timed, 40);
    const int before = rowsOf(a);
    const QString aFile = storeFile(rows("select ImagePath from tblDocPath where MainID = ?", {a}).value(0));
    s.rights.LogEnabled = s.rights.LogDel = true;
    ScriptedPrompt prompt;
    frmRet* w = window();
    // Whichever folder goes first fails just before its commit.
    qint32 failed = 0;
    core::seam::setStepHook([&](const char* step) {
        if (qstrcmp(step, "rows") == 0 && !failed++)
            throw MirlError(-2147467259, QStringLiteral("test"), QStringLiteral("disk full"));
    });
    prompt.answer(ui::vbNo, "2 folders");
    user::click(w->cmdDel); // No: nothing happens
    EXPECT_EQ(failed, 0);
    prompt.answer(ui::vbYes, "2 folders").answer(ui::vbOK, "DeleteFolder:  - -2147467259 - disk full");
    user::click(w->cmdDel);
    core::seam::setStepHook({});
    const qint32 kept = rowsOf(a) ? a : b, gone = kept == a ? b : a;
    EXPECT_EQ(rowsOf(kept), before);
    EXPECT_EQ(rowsOf(gone), 0);
    if (kept == a) {
        EXPECT_TRUE(QFileInfo::exists(aFile));
    }
    EXPECT_EQ(count("tblhistory", "funct = ?", {"Desktop Client - Delete Folder"}), 1);
    EXPECT_EQ(w->lvw1->topLevelItemCount(), 1);
    w->close();
}

// A purge while another station's save of a purged file holds the file's
// lock past the wait: the purge goes through and the file goes all the
// same; the save, which finds its file gone before its new one would go in,
// says so and leaves nothing behind. (The delete of a folder or a document
// in the workspace removes its files the same way.)
TEST_P(RetentionTest, APurgeWhileASaveHoldsAFileLeavesNothingAndTheSaveSaysSo) {
    const qint32 a = folder("Acme", timed, 40);
    const QString rel = rows("select ImagePath from tblDocPath where MainID = ?", {a}).value(0);
    const QString file = storeFile(rel);
    {
        imaging::TiffFile pages;
        QImage page(30, 20, QImage::Format_Mono);
        page.fill(0);
        pages.appendImage(page);
        pages.saveAs(file);
    }
    QProcess station;
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(QStringLiteral(MIRL_PAGE_SAVER), {"stall", file});
    const auto line = [&] {
        while (!station.canReadLine())
            if (!station.waitForReadyRead(test::msLeft())) return QByteArray("(no answer)");
        return station.readLine().trimmed();
    };
    ASSERT_EQ(line(), "writing") << "the save holds the file, its new one written";

    // The purge's waits for the lock pass at once.
    qint64 now = 0;
    FileLock::setClock({[&] { return now; }, [&](int ms) { now += ms; }});
    ScriptedPrompt prompt;
    frmRet* w = window();
    prompt.answer(ui::vbYes, "1 folder");
    user::click(w->cmdDel);
    FileLock::setClock({});
    EXPECT_GE(now, FileLock::waitLimit()) << "it waited for the save first";
    EXPECT_EQ(rowsOf(a), 0);
    EXPECT_FALSE(QFileInfo::exists(file));

    station.write("go\n");
    EXPECT_EQ(line(), "refused " + QByteArray::number(imaging::err::ChangedElsewhere));
    station.closeWriteChannel();
    EXPECT_TRUE(station.waitForFinished(test::msLeft()));
    EXPECT_FALSE(QFileInfo::exists(file)) << "not put back";
    EXPECT_EQ(unnamedFiles(conn(), s.link.ImageStoragePath), QStringList());
    EXPECT_EQ(QDir(QFileInfo(file).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{FileLock::lockFileName()})
        << "no temporary file left";
    core::removeAbandonedPlacements(conn(), s.link.ImageStoragePath);
    EXPECT_EQ(QDir(s.link.ImageStoragePath + ".placing").entryList(QDir::Files), QStringList());
    w->close();
}

TEST_P(RetentionTest, WindowsTextsFit) {
    folder("A client with a rather long name for its column", timed, 40);
    ScriptedPrompt prompt;
    expectTextsFit([&] {
        auto* w = new frmRet(s);
        w->setToday(kToday);
        w->GetFolders();
        return w;
    });
    s.settings.ArchiveLocation = "/srv/archive/of/a/site/with/a/long/path/";
    expectTextsFit([&] { return new archive::frmArchPath(s); });
    expectTextsFit([&] { return new archive::frmMFDpath(s); });
}

// Both folder dialogs: the folder is kept as chosen with one separator, a
// folder that vanished is refused, and Cancel stores nothing.
TEST_P(RetentionTest, FolderDialogsStoreTheChosenFolder) {
    struct Case {
        const char* subject;
        QString core::SettingsMirror::*setting;
        std::function<archive::FolderSettingDialog*()> make;
    };
    const Case cases[] = {
        {"Archive Path", &core::SettingsMirror::ArchiveLocation, [&] { return new archive::frmArchPath(s); }},
        {"MFD Path", &core::SettingsMirror::DocuCentrePath, [&] { return new archive::frmMFDpath(s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        const QString subject = QLatin1String(c.subject);
        const QString chosen = freshDir("Scans") + "/Mixed Case";
        QDir().mkpath(chosen);
        s.settings.*c.setting = "/old/";
        ScriptedPrompt prompt;
        std::unique_ptr<archive::FolderSettingDialog> d(c.make());
        d->show();
        EXPECT_EQ(d->Label1->text(), "/old/");
        EXPECT_FALSE(d->cmdAccept->isEnabled());
        EXPECT_TRUE(d->cmdBrowse->isDefault());
        // The read-only box is painted in the button-face colour, not white.
        const QImage box = d->txtNewImage->grab().toImage();
        EXPECT_EQ(box.pixelColor(box.width() / 2, box.height() / 2), d->palette().color(QPalette::Button));
        EXPECT_NE(d->palette().color(QPalette::Button), QColor(Qt::white));

        prompt.answerFolder(QString()); // picker cancelled
        user::click(d->cmdBrowse);
        EXPECT_TRUE(d->txtNewImage->text().isEmpty());
        EXPECT_FALSE(d->cmdAccept->isEnabled());

        prompt.answerFolder(chosen + "//");
        user::click(d->cmdBrowse);
        EXPECT_EQ(d->txtNewImage->text(), chosen + "/");
        EXPECT_TRUE(d->cmdAccept->isEnabled());
        EXPECT_TRUE(d->cmdAccept->isDefault());

        // Gone before Accept: refused, nothing stored.
        QDir(chosen).removeRecursively();
        prompt.answer(ui::vbOK, "Invalid " + subject + ".");
        user::click(d->cmdAccept);
        EXPECT_EQ(s.settings.*c.setting, "/old/");
        EXPECT_TRUE(d->cmdBrowse->isDefault());
        EXPECT_EQ(prompt.boxes().last().title, "Invalid Path");

        QDir().mkpath(chosen);
        prompt.answerFolder(chosen);
        user::click(d->cmdBrowse);
        prompt.answer(ui::vbOK, subject + " has now been set to " + chosen + "/.");
        user::click(d->cmdAccept);
        EXPECT_EQ(s.settings.*c.setting, chosen + "/");
        EXPECT_EQ(d->result(), QDialog::Accepted);

        std::unique_ptr<archive::FolderSettingDialog> again(c.make());
        EXPECT_EQ(again->Label1->text(), chosen + "/");
        user::click(again->cmdCancel);
        EXPECT_EQ(again->result(), QDialog::Rejected);
        EXPECT_EQ(s.settings.*c.setting, chosen + "/");
    }
}

// The archive path is refused, saying why, where no archived copy would
// count: sharing folders with the store, or outside the folders the
// installation names. Without named folders, the path chosen here is the
// one that counts.
TEST_P(RetentionTest, TheArchivePathMustLieInTheNamedFoldersApartFromTheStore) {
    const QString named = freshDir("archives"), inside = named + "/2024", outside = freshDir("elsewhere");
    QDir().mkpath(inside);
    struct Case {
        const char* what;
        QStringList folders; // named by the installation
        QString chosen;
        QString refusal; // "" when stored
    };
    const Case cases[] = {
        {"the store", {}, s.link.ImageStoragePath, "The archive path may not share folders with the image store."},
        {"the top folder", {}, "/", "The archive path may not share folders with the image store."},
        {"outside the named folders", {named}, outside,
         "The archive path must lie in a folder this installation keeps archives in: " + named + "."},
        {"inside the named folders", {named}, inside, ""},
        {"none named", {}, outside, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nameArchiveFolders(c.folders);
        s.settings.ArchiveLocation = "/old/";
        ScriptedPrompt prompt;
        archive::frmArchPath d(s);
        prompt.answerFolder(c.chosen);
        user::click(d.cmdBrowse);
        if (c.refusal.isEmpty()) {
            prompt.answer(ui::vbOK, "Archive Path has now been set to ");
        } else {
            prompt.answer(ui::vbOK, c.refusal + " Please choose a different path.");
        }
        user::click(d.cmdAccept);
        EXPECT_EQ(s.settings.ArchiveLocation, c.refusal.isEmpty() ? archive::archiveRootText(c.chosen) : "/old/");
        EXPECT_EQ(d.result() == QDialog::Accepted, c.refusal.isEmpty());
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(prompt.boxes().last().title, "Invalid Path");
            EXPECT_TRUE(d.cmdBrowse->isDefault());
        }
    }
    // Chosen here with none named, it is the folder whose copies count.
    const QString rel = core::storeFolderName(1) + "/old.tif";
    touch(outside + "/Images/" + rel);
    touch(inside + "/Images/" + rel);
    forgeArchiveRoots(conn(), {outside + "/", inside + "/"});
    const core::FileTrees trees = core::fileTrees(s.link);
    EXPECT_EQ(core::resolveDocumentFile(trees, {rel, outside + "/", true}).where, core::DocumentFile::Where::Archived);
    EXPECT_EQ(core::resolveDocumentFile(trees, {rel, inside + "/", true}).where, core::DocumentFile::Where::Missing);
}

MIRL_DB_TEST_SUITE(RetentionTest);

} // namespace
} // namespace mirl::test
