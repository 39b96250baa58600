// Bringing a document's file in: one file of any kind, or several TIFF
// files merged; the file row, the stamp and the replaced file.

#include "core/pages/DocImport.h"
#include "core/store/ImageStore.h"
#include "core/store/PlacementSweep.h"
#include "platform/base/Folders.h"
#include "platform/db/Connection.h"
#include "platform/imaging/TiffFile.h"
#include "tests/core/pages/Workspace.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::test;

namespace {

// Fixture over one document in one folder, adding helpers that write source files outside the
// store, read the document's stamp field and list what the store holds for the document's folder.
class ImportTest : public OneDocTest {
protected:
    // Writes the given bytes to a new file in the outside folder and returns its full path, which
    // the tests hand to the scripted file dialog as the chosen file.
    QString outsideFile(const QString& name, const QByteArray& content) {
        QFile f(outside + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return f.fileName();
    }
    // Reads the document's BATES column; after a stamped import it holds the number of the first
    // page, such as AB00042 when the counter stood at 41.
    QString batesField() {
        return conn()
            .scalar(QStringLiteral("SELECT \"BATES\" FROM tblDocuments WHERE DocID = ?"), {doc})
            .toString();
    }
    // Lists only the plain file names directly in the document's store folder, so subfolders and
    // anything in other folders are not counted.
    QStringList storedFiles() { return QDir(store + docFolder).entryList(QDir::Files); }
};

} // namespace

TEST_P(ImportTest, ATiffFileIsStoredStampedAndShown) {
    stampingOn();
    const QString chosen = outside + QStringLiteral("/scan.tiff");
    writePages(chosen, {1, 2});
    show(folder, doc);
    s.handover.FirstFileDialog = true;
    {
        ScriptedPrompt prompt;
        prompt.answerOpen({chosen});
        windowhost::settle(core::ImportFile(s, ws));
        EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Select File"));
    }
    EXPECT_FALSE(s.handover.FirstFileDialog);
    EXPECT_EQ(ws.dialog.InitDir, folders::documentsFolder());

    const QStringList rows = fileRows(doc);
    ASSERT_EQ(rows.size(), 1);
    // Each row is "folder/file": section 1 onward is the file name, section 0 is the folder. An
    // imported single file is named with a leading f.
    const QString name = rows[0].section(QLatin1Char('/'), 1);
    EXPECT_EQ(rows[0].section(QLatin1Char('/'), 0, 0), docFolder);
    EXPECT_TRUE(name.startsWith(QLatin1Char('f')));
    EXPECT_TRUE(name.endsWith(QStringLiteral(".tif"))) << "tiff is cut to three letters";
    EXPECT_EQ(
        conn().scalar(QStringLiteral("SELECT count(*) FROM tblDocPath WHERE ObjectPath IS NULL")).toInt(), 1);
    EXPECT_EQ(pageIds(store + rows[0]), (QList<int>{1, 2}));
    EXPECT_TRUE(QFileInfo::exists(chosen)) << "the chosen file stays where it is";

    // The counter stood at 41. The first page takes 42, which becomes the document's stamp, and
    // two pages move the counter to 43.
    EXPECT_EQ(counter(), QStringLiteral("43"));
    EXPECT_EQ(batesField(), QStringLiteral("AB00042"));
    EXPECT_EQ(ws.docValue(2), QStringLiteral("AB00042")) << "the grid shows the saved field";
    EXPECT_EQ(ws.document.image(), store + rows[0]);
    EXPECT_EQ(ws.document.page(), 1);
    EXPECT_TRUE(ws.viewer->viewVisible());
    EXPECT_EQ(storedFiles().size(), 1);
}

// A row that named a second file by its ObjectPath names it no more once an
// import replaces its file: the file it had goes, and the sweep after the
// next log-in removes the second one, unless a row names it by then.
TEST_P(ImportTest, ASecondFileTheRowNamedByObjectPathGoesAtTheNextSweep) {
    const QString chosen = outside + QStringLiteral("/new.tif");
    writePages(chosen, {1});
    // Both passes run the same import, so only whether another row names the second file changes
    // the sweep's count.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "another row names it" : "no other row names it");
        const qint32 d = addDoc(folder);
        const QString old = storePages(folder, QStringLiteral("old%1.tif").arg(named), {9});
        const QString second = storePages(folder, QStringLiteral("second%1.tif").arg(named), {8});
        // The fifth argument names the second file as the row's ObjectPath, beside the old file as
        // its ImagePath.
        addFileRow(d, old, {}, {}, second);
        // The other row spells the path with a leading "./". The sweep still counts it as naming
        // the file, so that spelling is read as the same path.
        if (named) addFileRow(addDoc(folder), QVariant(), {}, {}, QStringLiteral("./") + second);
        show(folder, d);
        {
            ScriptedPrompt prompt;
            prompt.answerOpen({chosen});
            windowhost::settle(core::ImportFile(s, ws));
        }
        EXPECT_FALSE(QFileInfo::exists(store + old));
        EXPECT_TRUE(QFileInfo::exists(store + second)) << "left for the sweep";
        // The sweep returns how many files it removed: 1 when no row names the second file, 0 when
        // one does.
        EXPECT_EQ(core::removeAbandonedPlacements(conn(), store), named ? 0 : 1);
        EXPECT_EQ(QFileInfo::exists(store + second), named);
    }
}

// A page keeps the resolution it came with through the import and its stamp:
// none stays none, unitless stays unitless (no 96 dpi of the image library).
TEST_P(ImportTest, PagesKeepTheResolutionTheyCameWith) {
    stampingOn();
    const QString chosen = outside + QStringLiteral("/fax.tif");
    {
        imaging::TiffFile f;
        imaging::EncodeOptions none;
        // Unit 0 gives the page no resolution at all. Unit 1 below gives a ratio of 300 with no
        // absolute unit.
        none.resolutionUnit = 0;
        f.appendImage(numberedPage(1), none);
        imaging::EncodeOptions unitless;
        unitless.resolutionUnit = 1;
        unitless.xResolution = unitless.yResolution = 300;
        f.appendImage(numberedPage(2), unitless);
        f.saveAs(chosen);
    }
    show(folder, doc);
    {
        ScriptedPrompt prompt;
        prompt.answerOpen({chosen});
        windowhost::settle(core::ImportFile(s, ws));
    }
    ASSERT_EQ(batesField(), QStringLiteral("AB00042")) << "the pages were stamped";
    // value(0) yields an empty path when no row exists, so the count check below fails instead of
    // indexing an empty list.
    const imaging::TiffFile stored(store + fileRows(doc).value(0));
    ASSERT_EQ(stored.pageCount(), 2);
    EXPECT_EQ(stored.pageInfo(1).resolutionUnit, 0);
    EXPECT_EQ(stored.pageInfo(1).xDpi, 0);
    EXPECT_EQ(stored.pageInfo(2).resolutionUnit, 1);
    EXPECT_EQ(stored.pageInfo(2).xResolution, 300);
    // xDpi stays 0 although the ratio is 300, because a unitless resolution is not turned into
    // dots per inch.
    EXPECT_EQ(stored.pageInfo(2).xDpi, 0);
}

TEST_P(ImportTest, AnyOtherFileIsStoredAsItIsAndReplacesTheOldFile) {
    stampingOn();
    const QString old = storePages(folder, QStringLiteral("old.tif"), {9});
    addFileRow(doc, old);
    // The row's id is captured before the import so that the re-pointed row can be told apart from
    // a new row with the same document.
    const qint32 rowID =
        conn().scalar(QStringLiteral("SELECT DocPathID FROM tblDocPath WHERE DocID = ?"), {doc}).toInt();
    const QString chosen = outsideFile(QStringLiteral("notes.text"), "minutes of the meeting\n");
    show(folder, doc);
    {
        ScriptedPrompt prompt;
        prompt.answerOpen({chosen});
        windowhost::settle(core::ImportFile(s, ws));
    }
    const QStringList rows = fileRows(doc);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(
        conn().scalar(QStringLiteral("SELECT DocPathID FROM tblDocPath WHERE DocID = ?"), {doc}).toInt(),
        rowID)
        << "the document's row is re-pointed, not added to";
    // The extension is cut to three letters here too: ".text" is stored as ".tex".
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral(".tex")));
    QFile stored(store + rows[0]);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("minutes of the meeting\n"));
    EXPECT_FALSE(QFileInfo::exists(store + old)) << "the replaced file is deleted";
    // A text file has no pages, so the counter stays at 41 and the document gets no stamp.
    EXPECT_EQ(counter(), QStringLiteral("41")) << "only page files are stamped";
    EXPECT_TRUE(handedCopyOf(ws.external.opened, store + rows[0]));
    EXPECT_TRUE(ws.pane->viewVisible());
}

TEST_P(ImportTest, ACancelShowsTheDocumentAgainAndChangesNothing) {
    addFileRow(doc, storePages(folder, QStringLiteral("a.tif"), {1}));
    show(folder, doc);
    // The import must cancel cleanly even with this switch on, so each pass tests both commands
    // under it.
    ws.dialog.CancelError = true; // left on by an earlier page insertion
    // An empty answer to the open dialog is a cancel. The document is closed first, so seeing it
    // open afterwards proves the command showed it again.
    for (auto import : {&core::ImportFile, &core::ImportTifFiles}) {
        ws.document.close();
        ScriptedPrompt prompt;
        prompt.answerOpen({});
        windowhost::settle(import(s, ws));
        EXPECT_EQ(prompt.boxes().size(), 1) << "the dialog, and no message";
        EXPECT_TRUE(ws.document.isOpen()) << "the document is shown again";
    }
    EXPECT_EQ(fileRows(doc).size(), 1);
    // Only the original file is left, so a cancel stores nothing and deletes nothing.
    EXPECT_EQ(storedFiles(), QStringList{QStringLiteral("a.tif")});
}

TEST_P(ImportTest, AFileRowNamingAFileOutsideTheStoreNeverDeletesIt) {
    const QString victim = outsideFile(QStringLiteral("victim.txt"), "keep me");
    // The row climbs out of the store with "../" into the sibling outside folder, so deleting the
    // replaced file would reach the victim.
    addFileRow(doc, QStringLiteral("../") + QFileInfo(outside).fileName() + QStringLiteral("/victim.txt"));
    // The store and the outside folder share a parent, so the row reaches it.
    ASSERT_TRUE(QFileInfo::exists(store + QStringLiteral("../") + QFileInfo(outside).fileName() +
                                  QStringLiteral("/victim.txt")));
    show(folder, doc);
    ScriptedPrompt prompt;
    prompt.answerOpen({outsideFile(QStringLiteral("new.txt"), "new")});
    windowhost::settle(core::ImportFile(s, ws));
    EXPECT_TRUE(QFileInfo::exists(victim));
    // The new file is still stored and the row re-pointed, although the file it named is kept.
    EXPECT_TRUE(fileRows(doc).value(0).endsWith(QStringLiteral(".txt")));
}

TEST_P(ImportTest, SeveralTiffFilesBecomeOneFileInTheOrderChosen) {
    stampingOn();
    const QString old = storePages(folder, QStringLiteral("old.tif"), {9});
    addFileRow(doc, old);
    QStringList chosen;
    writePages(outside + QStringLiteral("/a.tif"), {1, 2});
    writePages(outside + QStringLiteral("/b.TIF"), {3});
    writePages(outside + QStringLiteral("/c.tiff"), {4, 5, 6, 7});
    // readme.txt sits between the page files and is dropped from the merge. The mixed-case ".TIF"
    // and ".tiff" are accepted, and the pages keep the chosen order, giving 1 to 7.
    chosen << outside + QStringLiteral("/a.tif") << outside + QStringLiteral("/readme.txt")
           << outside + QStringLiteral("/b.TIF") << outside + QStringLiteral("/c.tiff");
    outsideFile(QStringLiteral("readme.txt"), "not a page file");
    s.settings.DocuCentrePath = outside;
    show(folder, doc);
    {
        ScriptedPrompt prompt;
        prompt.answerOpen(chosen);
        windowhost::settle(core::ImportTifFiles(s, ws));
        EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Select Tif Files"));
    }
    EXPECT_EQ(ws.dialog.InitDir, outside) << "the device's scan folder";
    const QStringList rows = fileRows(doc);
    ASSERT_EQ(rows.size(), 1);
    // A merged file is named with a leading i, unlike the f of a single imported file.
    EXPECT_TRUE(rows[0].startsWith(docFolder + QStringLiteral("/i")));
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral(".tif")));
    EXPECT_EQ(pageIds(store + rows[0]), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    // Seven merged pages move the counter from 41 to 48, and the stamp field holds the first
    // page's number, 42.
    EXPECT_EQ(counter(), QStringLiteral("48"));
    EXPECT_EQ(batesField(), QStringLiteral("AB00042"));
    EXPECT_FALSE(QFileInfo::exists(store + old));
    EXPECT_EQ(ws.document.image(), store + rows[0]);
    EXPECT_EQ(ws.document.pageCount(), 7);
    // The merge is built in the temp folder under an i name and moved into the store, so nothing
    // with that prefix stays behind.
    EXPECT_EQ(QDir(s.link.SystemTempPath).entryList({QStringLiteral("i*")}, QDir::Files).size(), 0)
        << "the merged file moved into the store";
    EXPECT_TRUE(s.handover.OrigImagePath.isEmpty()) << "no file is left as the one to save marks into";
}

TEST_P(ImportTest, EveryFailureOfTheTiffImportIsReported) {
    writePages(outside + QStringLiteral("/a.tif"), {1});
    // The store's folder cannot be made: the root is a file.
    QFile blocker(freshDir(QStringLiteral("blocked")) + QStringLiteral("/root"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    s.link.ImageStoragePath = blocker.fileName() + QLatin1Char('/');
    show(folder, doc);
    ScriptedPrompt prompt;
    prompt.answerOpen({outside + QStringLiteral("/a.tif")});
    // Scripts the OK for the box that reports the failure, identified by its "ImportTifFiles: "
    // text.
    prompt.answer(ui::vbOK, QStringLiteral("ImportTifFiles: "));
    windowhost::settle(core::ImportTifFiles(s, ws));
    EXPECT_TRUE(fileRows(doc).isEmpty());

    // A file that is no TIFF: the merge says so, nothing is stored.
    s.link.ImageStoragePath = store;
    // The content is not TIFF although the extension is, so the merge step reports it through its
    // own "CombineFiles: " box.
    const QString bad = outsideFile(QStringLiteral("bad.tif"), "not a tiff");
    ScriptedPrompt again;
    again.answerOpen({bad});
    again.answer(ui::vbOK, QStringLiteral("CombineFiles: "));
    windowhost::settle(core::ImportTifFiles(s, ws));
    EXPECT_TRUE(fileRows(doc).isEmpty());
    EXPECT_TRUE(storedFiles().isEmpty());
}

TEST_P(ImportTest, ShowDocsOpensTheFolderOnTheDocument) {
    // No answers are scripted, so any message box these commands raised would be unexpected.
    ScriptedPrompt none;
    // Showing document 42 loads its data once and switches the update button to its Edit caption.
    windowhost::settle(core::ShowDocs(s, ws, 42));
    EXPECT_EQ(ws.captions.value(QStringLiteral("cmdUpdate")), QStringLiteral("Edit"));
    EXPECT_EQ(ws.calls, QStringList{QStringLiteral("LoadData:42")});
    // The e-mail import only opens the frmOutlook form modally, recorded as the last call.
    core::ShowEmailImport(s, ws);
    EXPECT_EQ(ws.calls.last(), QStringLiteral("modal:frmOutlook"));
}

// Instantiates the parameterized tests above over the database parameters the macro supplies.
MIRL_DB_TEST_SUITE(ImportTest);
