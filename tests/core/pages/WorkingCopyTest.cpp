// Annotating on a working copy, the save prompts and the next-page command.

#include "core/pages/PageTurning.h"
#include "core/pages/WorkingCopies.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/Busy.h"
#include "tests/core/pages/Workspace.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace mirl;
using namespace mirl::test;

namespace {

// Exercises the working-copy and save-prompt paths against a five-page TIFF that SetUp opens at
// page 2. Most tests start with annotateOnCopy: it makes a copy, draws a mark in the group
// "Session" and sets AnnotationMode. Results are read back through the stored file's bytes and
// group counts, and through the handover fields OrigImagePath, WorkingCopyPath and
// WorkingCopyActive. TiffFile::setBeforeRenameHook is a class-wide hook, so the test that sets it
// clears it again. failViewerState makes each viewer-state refresh throw, and the last test uses
// it to check the order of message boxes. The table-driven mnuNextClick test resets the copy
// state, captions and stored file before every row.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A 20x10 hollow rectangle at (x, 5). mark(5) covers x 5..24 and y 5..14, so pixel (5, 10) lies on
// its left edge. mark(40) sits clear of it.
imaging::Mark mark(int x) {
    imaging::Mark m;
    m.kind = imaging::MarkKind::HollowRect;
    m.rect = QRect(x, 5, 20, 10);
    return m;
}

// Defaults to page 1. The edits in these tests are made on page 2, the page SetUp opens.
int storedGroups(const QString& path, int page = 1) {
    return imaging::TiffFile(path).annotations(page).groupCount();
}

class WorkingCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the temp path at the private temp folder. The first test relies on this when it
        // checks that copies land under that folder.
        s.link.SystemTempPath = folders::privateTemp();
        s.rights.PermAdmin = true;
        stored = freshDir(QStringLiteral("store")) + QStringLiteral("/doc.tif");
        writePages(stored, {1, 2, 3, 4, 5});
        ws.setDocs(rowsOf({"DocID", "MainID"}, 1));
        ws.docPath = rowsOf({"DocPathID", "DocID", "ImagePath"}, 1);
        ws.viewer->setViewVisible(true);
        ws.document.setImage(stored);
        ws.document.setPage(2);
        ws.document.open();
    }
    // The palette's part: a copy to draw on, and a mark in a group of its own.
    void annotateOnCopy() {
        // An ASSERT inside this helper returns only from the helper. The calling test carries on
        // after a failure.
        windowhost::settle(core::CreateWorkingCopy(s, ws));
        ASSERT_TRUE(s.handover.WorkingCopyActive);
        ws.viewer->setAnnotationGroupName(QStringLiteral("Session"));
        ws.viewer->addMark(mark(5));
        // Set by hand, because the save prompts branch on it.
        s.handover.AnnotationMode = true;
    }

    core::Session s;
    TestWorkspace ws;
    QString stored;
};

} // namespace

TEST_F(WorkingCopyTest, TheCopyIsShownInPlaceOfTheStoredFile) {
    windowhost::settle(core::CreateWorkingCopy(s, ws));
    EXPECT_EQ(s.handover.OrigImagePath, stored);
    EXPECT_TRUE(s.handover.WorkingCopyActive);
    const QFileInfo copy(s.handover.WorkingCopyPath);
    EXPECT_EQ(copy.absolutePath(), QFileInfo(core::WorkingCopyFolder(s.link)).absoluteFilePath());
    EXPECT_TRUE(copy.absoluteFilePath().startsWith(QFileInfo(folders::privateTemp()).absoluteFilePath()));
    EXPECT_TRUE(copy.fileName().startsWith(QLatin1Char('i')));
    EXPECT_TRUE(copy.fileName().endsWith(QStringLiteral(".tif")));
    EXPECT_EQ(ws.document.image(), s.handover.WorkingCopyPath);
    EXPECT_EQ(ws.document.page(), 2) << "the page shown stays";
    // A working copy starts byte-for-byte equal to the stored file.
    EXPECT_EQ(bytesOf(s.handover.WorkingCopyPath), bytesOf(stored));
    EXPECT_FALSE(ui::isBusy());

    // A file that cannot be copied: reported, and the state stays.
    ws.document.setImage(freshDir() + QStringLiteral("/gone.tif"));
    const QString before = s.handover.WorkingCopyPath;
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbOK, QStringLiteral("CreateWorkingCopy: "));
        windowhost::settle(core::CreateWorkingCopy(s, ws));
    }
    EXPECT_EQ(s.handover.WorkingCopyPath, before);
    // Only the first copy remains. A failed copy leaves no extra file in the folder.
    EXPECT_EQ(QDir(core::WorkingCopyFolder(s.link)).entryList(QDir::Files).size(), 1) << "no name left reserved";
}

TEST_F(WorkingCopyTest, SaveChangesYesReplacesTheStoredFileAndNoDropsTheEdit) {
    annotateOnCopy();
    const QString copy = s.handover.WorkingCopyPath;
    // Starts at true, so only a result other than Done can make it false.
    bool saved = true;
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbNo, QStringLiteral("Save Changes?"));
        saved = windowhost::settle(core::PromptSaveChanges(s, ws)) == core::Outcome::Kind::Done;
        EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Modifications made"));
        EXPECT_EQ(prompt.boxes()[0].style, ui::vbYesNo | ui::vbExclamation);
    }
    EXPECT_FALSE(saved);
    // The page-1 count stays 0.
    EXPECT_EQ(storedGroups(stored), 0);
    EXPECT_EQ(ws.document.image(), copy) << "the copy stays on display";
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_FALSE(ws.document.isModified());
    EXPECT_EQ(ws.document.annotationGroupCount(), 0);

    // A box closed without an answer counts as No.
    ws.viewer->addMark(mark(40));
    {
        ScriptedPrompt prompt;
        // Closed with no answer text expected.
        prompt.answer(ui::vbCancel);
        windowhost::settle(core::PromptSaveChanges(s, ws));
    }
    EXPECT_EQ(storedGroups(stored), 0);
    EXPECT_EQ(ws.document.image(), copy);
    EXPECT_EQ(ws.document.annotationGroupCount(), 0);

    ws.viewer->addMark(mark(40));
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbYes, QStringLiteral("Save Changes?"));
        saved = windowhost::settle(core::PromptSaveChanges(s, ws)) == core::Outcome::Kind::Done;
    }
    EXPECT_TRUE(saved);
    // The mark reaches page 2 of the stored file, and the file still has all five pages.
    EXPECT_EQ(storedGroups(stored, 2), 1) << "the mark is in the stored file, on its page";
    EXPECT_EQ(imaging::TiffFile(stored).pageCount(), 5);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(ws.document.image(), stored);
    EXPECT_TRUE(ws.document.isOpen());
}

TEST_F(WorkingCopyTest, AFailedSaveLeavesTheStoredFileWholeAndTheCopyOnDisplay) {
    annotateOnCopy();
    const QString copy = s.handover.WorkingCopyPath;
    const QByteArray before = bytesOf(stored);
    // Throws just before the rename that would replace the stored file.
    imaging::TiffFile::setBeforeRenameHook([](const QString&) {
        throw MirlError(mirl::err::PathFileAccess, QStringLiteral("test"), QStringLiteral("disk full"));
    });
    ScriptedPrompt prompt;
    prompt.answer(ui::vbYes);
    EXPECT_THROW(windowhost::settle(core::PromptSaveChanges(s, ws)), MirlError);
    // Cleared here because the hook is class-wide and would otherwise affect later tests.
    imaging::TiffFile::setBeforeRenameHook(nullptr);

    EXPECT_EQ(bytesOf(stored), before);
    // Only doc.tif is in the folder.
    EXPECT_EQ(QDir(QFileInfo(stored).absolutePath()).entryList(QDir::Files),
              QStringList{QStringLiteral("doc.tif")})
        << "no half-written file beside it";
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(ws.document.image(), copy);
    EXPECT_TRUE(ws.document.isModified()) << "the edit is still there to save again";
}

TEST_F(WorkingCopyTest, ACopyOfTheCopyStillSavesIntoTheStoredFile) {
    annotateOnCopy();
    const QString first = s.handover.WorkingCopyPath;
    ws.document.save(); // the palette's marks, kept on the copy
    // Burn-in while the palette is open makes another copy.
    windowhost::settle(core::CreateWorkingCopy(s, ws));
    EXPECT_EQ(s.handover.OrigImagePath, stored);
    EXPECT_NE(s.handover.WorkingCopyPath, first);
    EXPECT_FALSE(QFileInfo::exists(first));
    ws.document.burnIn();
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbYes);
        windowhost::settle(core::PromptSaveChanges(s, ws));
    }
    EXPECT_EQ(ws.document.image(), stored);
    const QImage page = imaging::TiffFile(stored).readPage(2);
    // Pixel (5, 10) lies on the left edge of mark(5), so index 1 there comes from the burn-in.
    EXPECT_EQ(page.pixelIndex(5, 10), 1) << "the burned mark reached the stored file";
    // The save also empties the working-copy folder.
    EXPECT_EQ(QDir(core::WorkingCopyFolder(s.link)).entryList(QDir::Files).size(), 0);
}

TEST_F(WorkingCopyTest, SaveAnnotationsAsksOnlyAboutChanges) {
    {
        ScriptedPrompt none; // no box expected
        windowhost::settle(core::PromptSaveAnnotations(s, ws));
    }

    // No, without a working copy: the last group goes from the display only.
    ws.viewer->setAnnotationGroupName(QStringLiteral("Kept"));
    ws.viewer->addMark(mark(5));
    // Saved with no working copy active, so "Kept" goes straight into the stored file on page 2.
    ws.document.save();
    ws.viewer->setAnnotationGroupName(QStringLiteral("Dropped"));
    ws.viewer->addMark(mark(40));
    s.handover.AnnotationMode = true;
    const QByteArray before = bytesOf(stored);
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbNo, QStringLiteral("Save changes?"));
        windowhost::settle(core::PromptSaveAnnotations(s, ws));
        EXPECT_EQ(prompt.boxes()[0].title, QStringLiteral("Annotations Made"));
        EXPECT_EQ(prompt.boxes()[0].style, ui::vbYesNo | ui::vbInformation);
    }
    // Only the unsaved last group, "Dropped", is removed. The stored bytes are unchanged.
    ASSERT_EQ(ws.document.annotationGroupCount(), 1);
    EXPECT_EQ(ws.document.annotationGroup(0), QStringLiteral("Kept"));
    EXPECT_FALSE(s.handover.AnnotationMode);
    EXPECT_EQ(bytesOf(stored), before);

    // Yes with a copy: saved into the stored file; the copy goes, the flag stays.
    annotateOnCopy();
    const QString copy = s.handover.WorkingCopyPath;
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbYes);
        windowhost::settle(core::PromptSaveAnnotations(s, ws));
    }
    // The saved "Kept" plus the new "Session" give 2 groups on page 2.
    EXPECT_EQ(storedGroups(stored, 2), 2);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(ws.document.image(), stored);
    // The flag stays true even though the copy was deleted and the stored file is shown again.
    EXPECT_TRUE(s.handover.WorkingCopyActive);
    EXPECT_FALSE(s.handover.AnnotationMode);

    // No with a copy: back to the stored file, copy gone.
    annotateOnCopy();
    const QString second = s.handover.WorkingCopyPath;
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbNo);
        windowhost::settle(core::PromptSaveAnnotations(s, ws));
    }
    EXPECT_EQ(ws.document.image(), stored);
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_FALSE(s.handover.WorkingCopyActive);
    // "No" leaves the stored file's two groups as they were.
    EXPECT_EQ(storedGroups(stored, 2), 2);
}

TEST_F(WorkingCopyTest, CopiesLeftByAnEarlierRunAreCleanedAway) {
    const QString folder = core::WorkingCopyFolder(s.link);
    QDir().mkpath(folder);
    // A leftover file named like a working copy.
    QFile old(folder + QStringLiteral("/iold1234.tif"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    // Making a new copy sweeps the leftover away, leaving only the new copy.
    windowhost::settle(core::CreateWorkingCopy(s, ws));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(s.handover.WorkingCopyPath).fileName()});
    core::CleanWorkingCopies(s.link);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

namespace {

struct NextCase {
    const char* name;
    int page;      // shown before
    bool modified; // a mark not yet saved
    bool copy;     // shown on a working copy
    // When 0, no box is scripted. Otherwise the answer is scripted against "Save changes?".
    int answer;    // 0: no question expected
    int pageAfter;
    int storedGroups; // on the page drawn on, afterwards
    bool copyAfter;   // WorkingCopyActive afterwards
};

// For "changed on a copy, yes", page 2 becomes 3, page 2 of the stored file gets one group, and
// WorkingCopyActive stays true. For "changed, last page", the page stays 5, but "Yes" still saves
// the mark.
const NextCase kNext[] = {
    {"unchanged, page 2 of 5", 2, false, false, 0, 3, 0, false},
    {"unchanged, last page", 5, false, false, 0, 5, 0, false},
    {"changed, yes", 2, true, false, ui::vbYes, 3, 1, false},
    {"changed, no", 2, true, false, ui::vbNo, 3, 0, false},
    {"changed on a copy, yes", 2, true, true, ui::vbYes, 3, 1, true},
    {"changed on a copy, no", 2, true, true, ui::vbNo, 3, 0, false},
    {"changed, last page", 5, true, false, ui::vbYes, 5, 1, false},
};

} // namespace

TEST_F(WorkingCopyTest, NextPageSettlesChangesFirstAndStopsAtTheLastPage) {
    for (const NextCase& c : kNext) {
        SCOPED_TRACE(c.name);
        // Each row starts from a clean copy state, empty captions and a freshly written stored
        // file, so groups saved by an earlier row are not counted.
        core::ClearWorkingCopyState(s);
        ws.captions.clear();
        writePages(stored, {1, 2, 3, 4, 5});
        ws.document.setImage(stored);
        ws.document.setPage(c.page);
        ws.document.open();
        if (c.copy) windowhost::settle(core::CreateWorkingCopy(s, ws));
        const QString copy = s.handover.WorkingCopyPath;
        if (c.modified) {
            ws.viewer->setAnnotationGroupName(QStringLiteral("Session"));
            ws.viewer->addMark(mark(5));
            s.handover.AnnotationMode = true;
        }
        {
            ScriptedPrompt prompt;
            if (c.answer) prompt.answer(c.answer, QStringLiteral("Save changes?"));
            windowhost::settle(core::mnuNextClick(s, ws));
        }
        EXPECT_EQ(ws.document.page(), c.pageAfter);
        // Counts groups on the page that was drawn on, not the page shown afterwards.
        EXPECT_EQ(storedGroups(stored, c.page), c.storedGroups);
        EXPECT_EQ(s.handover.WorkingCopyActive, c.copyAfter);
        if (c.copy) {
            EXPECT_FALSE(QFileInfo::exists(copy));
            EXPECT_EQ(ws.document.image(), stored);
        }
        if (c.answer == ui::vbNo) {
            EXPECT_FALSE(s.handover.AnnotationMode);
        }
        if (c.answer == ui::vbYes) {
            EXPECT_TRUE(s.handover.AnnotationMode) << "Yes leaves annotation mode as it was";
        }
        // The caption is checked only when the page actually turned.
        if (c.pageAfter != c.page) {
            EXPECT_EQ(ws.captions.value(QStringLiteral("Frame1")),
                      QStringLiteral("Page: %1 of 5").arg(c.pageAfter));
        }
    }

    // Nothing shown: nothing happens.
    ws.document.close();
    ScriptedPrompt none;
    windowhost::settle(core::mnuNextClick(s, ws));
    EXPECT_FALSE(ws.document.isOpen());
}

// A refresh of the viewer state that fails says so before the next step
// runs, and its box is not lost when a later step fails.
TEST_F(WorkingCopyTest, ViewerStateBoxesComeBeforeTheStepsAfterThem) {
    // The state box must read the step name, then this error's source, number and text, joined by
    // " - ".
    const MirlError broken(91, QStringLiteral("test"), QStringLiteral("Object variable not set"));
    const QString stateBox = QStringLiteral("GetImageVariables: test - 91 - Object variable not set");

    // Next page, changes dropped on a copy: each refresh's box shows the
    // state its step left, and a step that fails after them loses none.
    annotateOnCopy();
    const QString copy = s.handover.WorkingCopyPath;
    // From here on, every viewer-state refresh throws.
    ws.failViewerState = [broken] { throw broken; };
    QStringList seen;
    {
        ScriptedPrompt prompt;
        prompt.answer(ui::vbNo, QStringLiteral("Save changes?"));
        // Each callback runs when its box is shown. The first records one group still present.
        prompt.answer(ui::vbOK, stateBox,
                      [&] { seen << QStringLiteral("groups %1").arg(ws.document.marks().groupCount()); });
        // The second sees no groups and the copy still on display. It clears OrigImagePath, so the
        // step after it fails with the box scripted next.
        prompt.answer(ui::vbOK, stateBox, [&] {
            seen << QStringLiteral("groups %1 on the copy %2")
                        .arg(ws.document.marks().groupCount())
                        .arg(ws.document.image() == copy);
            s.handover.OrigImagePath.clear(); // the stored file is no longer known
        });
        prompt.answer(ui::vbOK, QStringLiteral("mnuNextClick: 5 - The stored file of the working copy"));
        windowhost::settle(core::mnuNextClick(s, ws));
        // Four boxes: the question, the two state boxes, and the failure.
        EXPECT_EQ(prompt.boxes().size(), 4);
    }
    EXPECT_EQ(seen, (QStringList{"groups 1", "groups 0 on the copy 1"}));
    EXPECT_EQ(ws.document.page(), 2) << "the page is not turned after the failure";
    EXPECT_FALSE(ui::isBusy());

    // A save refused because the page was changed elsewhere shows the stored
    // file as it is now; the refresh's box comes first, then the failure.
    ws.failViewerState = nullptr;
    core::ClearWorkingCopyState(s);
    ws.document.setImage(stored);
    ws.document.setPage(2);
    ws.document.open();
    annotateOnCopy();
    imaging::TiffFile turned(stored);
    // Rotates page 2 of the stored file behind the copy, so the save that follows is refused.
    turned.rotatePage(2, 90);
    turned.save();
    ws.failViewerState = [broken] { throw broken; };
    ScriptedPrompt prompt;
    prompt.answer(ui::vbYes, QStringLiteral("Save Changes?"));
    prompt.answer(ui::vbOK, stateBox, [&] { seen << ws.document.image(); });
    // The refusal must come back to the caller as an error, with no box of its own.
    try {
        windowhost::settle(core::PromptSaveChanges(s, ws));
        ADD_FAILURE() << "the refused save is the caller's to show";
    } catch (const MirlError& e) {
        EXPECT_EQ(e.number(), imaging::err::ChangedElsewhere);
    }
    // When the state box appeared, the stored file was on display, not the copy.
    EXPECT_EQ(seen.last(), stored);
    EXPECT_EQ(prompt.boxes().size(), 2);
    // Cleared so later tests see no failing refresh.
    ws.failViewerState = nullptr;
}
