// Showing the current document's file: where it is looked for, how each kind
// is shown, and what is said when it is missing.

#include "core/pages/PageDisplay.h"
#include "core/StepSeam.h"
#include "core/pages/WorkingCopies.h"
#include "core/store/ArchiveRoots.h"
#include "core/store/ImageStore.h"
#include "platform/ui/Busy.h"
#include "tests/core/pages/Workspace.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/ArchiveFolders.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

using namespace mirl;
using namespace mirl::test;

namespace {

// Runs core::GetImage over a table of file kinds and places and checks whether each one ends up in
// the viewer, in the pane, or reported missing. Each case writes its file in the live store, under
// the archive root's "Images/" folder, or nowhere. It then adds a document whose file row holds a
// backslash path, plus an archive root and date when archived. A known TIFF is shown first, so
// that the case's own GetImage has to change what is on display. The other tests cover stored
// paths that climb out of the store, a rename after the file is opened, documents with no usable
// file, an empty grid, and dropping the last document's working copy.
enum class Shown { Viewer, Pane, Nothing };

// One table row. `where` decides where the file is written and which path the viewer or pane must
// show. `archived` decides what the row holds and which path the missing-file box names.
struct Case {
    const char* name;
    const char* file;  // stored name below the folder
    // "live" writes to store + rel, "archive" writes to archRoot + "Images/" + rel, and "none"
    // writes nothing at all.
    const char* where; // "live", "archive" or "none"
    // When true, the row gets archRoot and the current time. A missing-file box then names the
    // archived path instead of the live one.
    bool archived;     // the row carries an archive date
    Shown shown;
    // When present, the box text must be exactly this prefix followed by the path and a full stop.
    const char* message; // beginning of the box, "" for none
};

// "archived TIFF gone" has archived true and where "none", so no file exists and the box names
// archRoot + "Images/" + docFolder + "/d.tif". Upper-case "B.TIF" and ".tiff" still reach the
// viewer. A missing PDF gets the generic "a file" wording, not the image wording.
const Case kCases[] = {
    {"live TIFF", "a.tif", "live", false, Shown::Viewer, ""},
    {"live TIFF, upper case", "B.TIF", "live", false, Shown::Viewer, ""},
    {"archived TIFF", "c.tif", "archive", true, Shown::Viewer, ""},
    {"archived TIFF gone", "d.tif", "none", true, Shown::Nothing,
     "Could not locate an archived file to display - "},
    {"missing TIFF", "e.tif", "none", false, Shown::Nothing, "Could not locate image file to display - "},
    {"live PDF", "f.pdf", "live", false, Shown::Pane, ""},
    {"live .tiff", "g.tiff", "live", false, Shown::Viewer, ""},
    {"archived PDF", "h.pdf", "archive", true, Shown::Pane, ""},
    {"missing PDF", "i.pdf", "none", false, Shown::Nothing, "Could not locate a file to display - "},
};

// Adds nothing to PagesTest. It exists only so the suite can be instantiated under its own name.
class PageDisplayTest : public PagesTest {};

} // namespace

TEST_P(PageDisplayTest, EachKindOfFileIsShownWhereItIsOrReportedMissing) {
    // The trailing slash lets archRoot + "Images/" form a path directly. The same string is both
    // recorded as an archive root and named as an archive folder.
    const QString archRoot = freshDir(QStringLiteral("archive")) + QLatin1Char('/');
    core::recordArchiveRoot(conn(), archRoot);
    nameArchiveFolders({archRoot});
    const qint32 folder = addFolder();
    const QString docFolder = core::GetDocFolder(s.link, folder);
    // A document that always shows, to start each case from a shown page.
    const qint32 shownDoc = addDoc(folder);
    // Pages {1, 2}, so this reference document cannot be mistaken for a case file, which always
    // has three pages.
    addFileRow(shownDoc, storePages(folder, QStringLiteral("shown.tif"), {1, 2}));

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The file on disk uses '/', but the row written below uses '\\'. Every expected path uses
        // the forward-slash form, so the lookup must turn the stored backslash into a real path.
        const QString rel = docFolder + QLatin1Char('/') + QLatin1String(c.file);
        const QString live = store + rel;
        const QString archived = archRoot + QStringLiteral("Images/") + rel;
        if (QLatin1String(c.where) != QLatin1String("none")) {
            const QString at = QLatin1String(c.where) == QLatin1String("live") ? live : archived;
            QDir().mkpath(QFileInfo(at).absolutePath());
            // A PDF only needs to exist for the pane. A TIFF gets three pages so the viewer case
            // can check "Page: 1 of 3".
            if (QLatin1String(c.file).endsWith(QLatin1String("pdf")))
                QFile(at).open(QIODevice::WriteOnly);
            else
                writePages(at, {5, 6, 7});
        }
        const qint32 doc = addDoc(folder);
        // Rows keep paths as the suite always did, with a backslash.
        addFileRow(doc, docFolder + QLatin1Char('\\') + QLatin1String(c.file),
                   c.archived ? archRoot : QVariant(),
                   c.archived ? QVariant(QDateTime::currentDateTime()) : QVariant());

        // Shows the reference document first so every case starts with a page open. The opened and
        // calls lists are then cleared, so the checks below see only what the case's GetImage did.
        show(folder, shownDoc);
        windowhost::settle(core::GetImage(s, ws));
        ASSERT_TRUE(ws.document.isOpen());
        ws.external.opened.clear();
        ws.calls.clear();

        show(folder, doc);
        {
            ScriptedPrompt prompt;
            // `*c.message` is non-zero only for a non-empty message. A box is scripted only when
            // one is expected.
            if (*c.message) prompt.answer(ui::vbOK, QLatin1String(c.message));
            windowhost::settle(core::GetImage(s, ws));
            if (*c.message) {
                ASSERT_EQ(prompt.boxes().size(), 1);
                // The path named follows the row's archive flag, not where the file sits. In both
                // missing cases `where` is "none".
                const QString path = c.archived ? archived : live;
                EXPECT_EQ(prompt.boxes()[0].text, QLatin1String(c.message) + path + QLatin1Char('.'));
                EXPECT_EQ(prompt.boxes()[0].style, ui::vbOKOnly);
            }
        }
        // For Shown::Nothing this value is never read.
        const QString expected = QLatin1String(c.where) == QLatin1String("archive") ? archived : live;
        switch (c.shown) {
        case Shown::Viewer:
            EXPECT_TRUE(ws.viewer->viewVisible());
            EXPECT_TRUE(ws.document.isOpen());
            EXPECT_EQ(ws.document.image(), expected);
            EXPECT_EQ(ws.document.page(), 1);
            EXPECT_EQ(ws.document.pageCount(), 3);
            EXPECT_FALSE(ws.pane->viewVisible());
            EXPECT_EQ(ws.captions.value(QStringLiteral("Frame1")), QStringLiteral("Page: 1 of 3"));
            break;
        case Shown::Pane:
            EXPECT_TRUE(handedCopyOf(ws.external.opened, expected));
            EXPECT_TRUE(ws.pane->message().contains(expected)) << "the pane names the stored file";
            EXPECT_TRUE(ws.pane->viewVisible());
            EXPECT_FALSE(ws.viewer->viewVisible());
            EXPECT_FALSE(ws.document.isOpen());
            EXPECT_TRUE(ws.document.image().isEmpty());
            EXPECT_FALSE(ws.strip->viewVisible());
            break;
        case Shown::Nothing:
            EXPECT_FALSE(ws.document.isOpen());
            EXPECT_FALSE(ws.pane->viewVisible());
            EXPECT_TRUE(ws.external.opened.isEmpty());
            EXPECT_TRUE(ws.strip->image().isEmpty());
            break;
        }
        // Every case, including the missing ones, must end with the doc buttons enabled,
        // "DisableViewer2" as the last call, the busy state off, and the file row left in place.
        EXPECT_TRUE(ws.calls.contains(QStringLiteral("EnableDocButtons")));
        EXPECT_EQ(ws.calls.last(), QStringLiteral("DisableViewer2"));
        EXPECT_FALSE(ui::isBusy());
        EXPECT_EQ(ws.docPathRows().recordCount(), 1) << "the file rows are left on the document's row";
    }
}

// A stored path that climbs out of the store names a page file all the
// same: it is reported missing, never shown.
TEST_P(PageDisplayTest, AStoredPathOutsideTheStoreIsNeverShown) {
    const qint32 folder = addFolder();
    const QString outside = freshDir(QStringLiteral("outside")) + QStringLiteral("/secret.tif");
    writePages(outside, {5, 6});
    // A path from the store to a folder beside it, such as "../outside/secret.tif".
    const QString climb = QDir(store).relativeFilePath(outside);
    // Guards the premise: if the relative path did not start with "../", the loop would not test
    // climbing out of the store.
    ASSERT_TRUE(climb.startsWith(QLatin1String("../")));
    // Three spellings of the same outside file: forward-slash relative, backslash relative, and
    // absolute. Each one must be refused.
    for (const QString& stored : {climb, QString(climb).replace(QLatin1Char('/'), QLatin1Char('\\')), outside}) {
        SCOPED_TRACE(stored.toStdString());
        const qint32 doc = addDoc(folder);
        addFileRow(doc, stored);
        show(folder, doc);
        ScriptedPrompt prompt;
        // The box names the path exactly as stored, not a resolved form.
        prompt.answer(ui::vbOK, QStringLiteral("Could not locate image file to display - ") + stored);
        windowhost::settle(core::GetImage(s, ws));
        EXPECT_FALSE(ws.document.isOpen());
        EXPECT_TRUE(ws.document.image().isEmpty());
        EXPECT_TRUE(ws.external.opened.isEmpty());
    }
}

// Another file put under the stored name once the file was opened (another
// station's save is a rename): what is shown is the file that was opened,
// read from its descriptor, not whatever the name leads to by then.
TEST_P(PageDisplayTest, TheViewerReadsTheFileThatWasOpenedNotItsNameAgain) {
    const qint32 folder = addFolder();
    const qint32 doc = addDoc(folder);
    const QString rel = storePages(folder, QStringLiteral("a.tif"), {1, 2});
    addFileRow(doc, rel);
    // Written beside the stored file with three pages, against the stored file's two. Which file
    // was read then shows in the page count.
    const QString other = store + rel + QStringLiteral(".new");
    writePages(other, {8, 9, 10});
    // The hook fires at the step "document file opened" and renames the three-page file over the
    // stored name. The viewer's read therefore comes after the name has moved. An ASSERT failing
    // inside this lambda returns only from the lambda.
    core::seam::setStepHook([&](const char* step) {
        if (QLatin1String(step) == QLatin1String("document file opened")) {
            ASSERT_EQ(
                std::rename(QFile::encodeName(other).constData(), QFile::encodeName(store + rel).constData()),
                0);
        }
    });
    show(folder, doc);
    {
        // No answers are scripted, so no box is expected while the page loads.
        ScriptedPrompt none;
        windowhost::settle(core::GetImage(s, ws));
    }
    // Clears the hook so later tests do not rename files.
    core::seam::setStepHook({});
    ASSERT_FALSE(QFileInfo::exists(other)) << "the name was swapped";
    ASSERT_TRUE(ws.document.isOpen());
    // Two pages, not three, so the pages came from the original file.
    EXPECT_EQ(ws.document.pageCount(), 2);
    EXPECT_EQ(ws.viewer->imageWidth(), 101) << "the page of the file that was opened";
    EXPECT_EQ(ws.captions.value(QStringLiteral("Frame1")), QStringLiteral("Page: 1 of 2"));
}

TEST_P(PageDisplayTest, DocumentsWithoutAFileAndAnEmptyGridClearTheViews) {
    const qint32 folder = addFolder();
    const qint32 withFile = addDoc(folder);
    addFileRow(withFile, storePages(folder, QStringLiteral("a.tif"), {1}));
    // noRow has no file row at all. blank has a row whose path is only spaces, and the two are
    // handled differently below.
    const qint32 noRow = addDoc(folder);
    const qint32 blank = addDoc(folder);
    addFileRow(blank, QStringLiteral("   "));

    // Restores an open page and clears the call log before each sub-case, so each check sees only
    // the one GetImage that follows.
    auto showFirst = [&] {
        show(folder, withFile);
        windowhost::settle(core::GetImage(s, ws));
        ASSERT_TRUE(ws.document.isOpen());
        ws.calls.clear();
    };

    showFirst();
    show(folder, noRow);
    windowhost::settle(core::GetImage(s, ws));
    EXPECT_FALSE(ws.document.isOpen());
    EXPECT_FALSE(ws.viewer->viewVisible());
    // With no file row, neither button call is made. The captions show no page and position 2 of
    // the 3 documents.
    EXPECT_FALSE(ws.calls.contains(QStringLiteral("EnableDocButtons")));
    EXPECT_FALSE(ws.calls.contains(QStringLiteral("DisableDocButtons")));
    EXPECT_EQ(ws.captions.value(QStringLiteral("Frame1")), QStringLiteral("Page: 0 of 0"));
    EXPECT_EQ(ws.captions.value(QStringLiteral("fraDocs")), QStringLiteral("Documents: 2 of 3"));

    showFirst();
    show(folder, blank);
    windowhost::settle(core::GetImage(s, ws));
    EXPECT_FALSE(ws.document.isOpen());
    EXPECT_TRUE(ws.calls.contains(QStringLiteral("DisableDocButtons")));
    // The default of true means a missing entry fails. The print command must have been set to
    // false explicitly.
    EXPECT_EQ(ws.mainEnabled.value(QStringLiteral("mnuPrint2"), true), false);

    showFirst();
    // Puts the open file on a visible strip, so the empty grid below has something to clear.
    ws.strip->setImage(ws.document.image());
    ws.strip->setViewVisible(true);
    // A new folder holds no documents, so the grid is empty. The next line confirms that before
    // GetImage runs.
    show(addFolder(), 0);
    EXPECT_EQ(ws.docRowCount(), 0);
    windowhost::settle(core::GetImage(s, ws));
    EXPECT_FALSE(ws.document.isOpen());
    EXPECT_TRUE(ws.document.image().isEmpty());
    EXPECT_FALSE(ws.strip->viewVisible());
    EXPECT_TRUE(ws.strip->image().isEmpty());
    EXPECT_EQ(ws.captions.value(QStringLiteral("fraDocs")), QStringLiteral("Documents: 0 of 0"));
    EXPECT_EQ(ws.captions.value(QStringLiteral("Frame1")), QStringLiteral("Page: 0 of 0"));
    EXPECT_FALSE(ui::isBusy());
}

TEST_P(PageDisplayTest, ShowingAnotherDocumentForgetsTheWorkingCopyOfTheLastOne) {
    const qint32 folder = addFolder();
    const qint32 first = addDoc(folder);
    const QString firstRel = storePages(folder, QStringLiteral("first.tif"), {1, 2});
    addFileRow(first, firstRel);
    const qint32 second = addDoc(folder);
    addFileRow(second, storePages(folder, QStringLiteral("second.tif"), {3}));

    show(folder, first);
    windowhost::settle(core::GetImage(s, ws));
    // The working copy is made for the first document only.
    windowhost::settle(core::CreateWorkingCopy(s, ws));
    ASSERT_TRUE(s.handover.WorkingCopyActive);
    const QString copy = s.handover.WorkingCopyPath;
    ASSERT_TRUE(QFileInfo::exists(copy));

    // Switching documents must clear all three handover fields and delete the copy file.
    show(folder, second);
    windowhost::settle(core::GetImage(s, ws));
    EXPECT_FALSE(s.handover.WorkingCopyActive);
    EXPECT_TRUE(s.handover.OrigImagePath.isEmpty());
    EXPECT_TRUE(s.handover.WorkingCopyPath.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(copy));

    // A later "Yes" saves the marks into the document shown, not the first.
    const QByteArray firstBytes = [&] {
        QFile f(store + firstRel);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    imaging::Mark m;
    m.kind = imaging::MarkKind::HollowRect;
    m.rect = QRect(1, 1, 5, 5);
    ws.viewer->addMark(m);
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbYes, QStringLiteral("Save Changes?"));
        windowhost::settle(core::PromptSaveChanges(s, ws));
    }
    QFile f(store + firstRel);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), firstBytes);
    // The second document, still on display, now holds exactly one group on page 1.
    EXPECT_EQ(imaging::TiffFile(ws.document.image()).annotations(1).groupCount(), 1);
    EXPECT_TRUE(ws.document.image().endsWith(QStringLiteral("second.tif")));
}

MIRL_DB_TEST_SUITE(PageDisplayTest);
