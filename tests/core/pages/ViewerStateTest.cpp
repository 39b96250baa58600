// The viewer state: commands enabled by what is shown and by the user's
// rights, the position captions, and the hand-over to the thumbnail strip.

#include "core/viewer/ViewerState.h"
#include "tests/core/pages/Workspace.h"
#include "tests/platform/imageview/TestPages.h"
#include "tests/support/TestEnv.h"
#include "windowhost/Outcomes.h"

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::test;

namespace {

// Calls core::GetImageVariables on a prepared state, then reads back command flags, the "Frame1"
// and "fraDocs" captions, and the thumbnail strip. showTiff sets up a document grid, one file row
// and an open TIFF of a chosen page count and page. kRights pairs each set of permission flags
// with one character per entry of this list, in order, so reordering or extending the list shifts
// every expected string. The other tests check annotation commands against the groups on the page,
// page commands against the position, the case with nothing shown, and the hand-over to the strip.
const QStringList kOutputAndEditing = {"mnuNew",         "mnuFolder",      "mnuDocument",   "cmdDeleteRec",
                                       "mnuDSUpload",    "mnuWorkflow",    "mnuEmail",      "mnuEmailDoc",
                                       "mnuEmailFolder", "mnuPrint",       "mnuView",       "mnuPage",
                                       "mnuZoom",        "mnuViewToolbox", "mnuInsertTif",  "mnuInsertScan",
                                       "mnuInsertFile",  "mnuAppendScan",  "mnuAppendFile", "mnuAppendTif"};

// Every one of these must switch on and off together. states() returns their flags as a
// space-separated "on"/"off" string.
const QStringList kPageCommands = {"mnuFirst",     "mnuPrev",         "mnuNext",     "mnuLast",
                                   "cmdFirstPage", "cmdPreviousPage", "cmdNextPage", "cmdLastPage"};

class ViewerStateTest : public ::testing::Test {
protected:
    // A document grid of `docs` rows at `position`, one file row, and the
    // viewer on a file of `pages` pages at `page`.
    void showTiff(int pages, int page, int docs = 3, int position = 1) {
        // The page ids are 1..pages, so showTiff(3, 2) writes three pages and opens the second.
        const QString path = freshDir() + QStringLiteral("/doc.tif");
        QList<int> ids;
        for (int i = 1; i <= pages; ++i)
            ids << i;
        writePages(path, ids);
        // `position` is the current grid row. With the defaults, that is row 1 of 3.
        ws.setDocs(rowsOf({"DocID", "MainID"}, docs), position);
        ws.docPath = rowsOf({"DocPathID", "DocID", "ImagePath"}, 1);
        ws.document.setImage(path);
        ws.document.setPage(page);
        ws.document.open();
    }

    core::Session s;
    TestWorkspace ws;
};

struct Rights {
    const char* name;
    bool admin, add, del, ds, wf, email, edit;
    // When true, the grid is moved past its last row, so there is no current document.
    bool gridAtEnd;
    // One letter per command of kOutputAndEditing: + enabled, - disabled,
    // = left as it was.
    const char* expected;
};

// For "no rights" ("-===-----+++++-----="), mnuNew is off. The next three keep their state, and
// the mail and workflow entries are off. mnuPrint through mnuViewToolbox are on. Insert and append
// are off, except mnuAppendTif, which keeps its state. "delete at the grid's end" differs only at
// cmdDeleteRec, which is off because there is no current row.
const Rights kRights[] = {
    {"administrator", true, false, false, false, false, false, false, false, "++++++++++++++++++++"},
    {"no rights", false, false, false, false, false, false, false, false, "-===-----+++++-----="},
    {"e-mail only", false, false, false, false, false, true, false, false, "-===--++++++++-----="},
    {"add, delete, edit", false, true, true, false, false, false, true, false, "++++-----+++++++++++"},
    {"delete at the grid's end", false, false, true, false, false, false, false, true,
     "-==------+++++-----="},
    {"DocuShare and workflow", false, false, false, true, true, false, false, false, "-===++---+++++-----="},
};

} // namespace

TEST_F(ViewerStateTest, ATiffPageEnablesCommandsByTheUsersRights) {
    for (const Rights& r : kRights) {
        // Running with everything on and then everything off separates "left as it was" from a
        // real set to the same value.
        for (bool preset : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (preset ? ", all on before" : ", all off before"));
            s.rights.PermAdmin = r.admin;
            s.rights.PermAdd = r.add;
            s.rights.PermDel = r.del;
            s.rights.PermDS = r.ds;
            s.rights.PermWF = r.wf;
            s.rights.PermEmail = r.email;
            s.rights.PermEdit = r.edit;
            showTiff(3, 2);
            if (r.gridAtEnd) {
                ws.docs.moveLast();
                ws.docs.moveNext();
            }
            for (const QString& n : kOutputAndEditing)
                ws.enabled[n] = preset;
            windowhost::settle(core::GetImageVariables(s, ws));
            QString got;
            for (int i = 0; i < kOutputAndEditing.size(); ++i) {
                const bool on = ws.enabled.value(kOutputAndEditing[i]);
                const QChar want = QLatin1Char(r.expected[i]);
                // A command is written as '=' only when '=' is expected and its flag still equals
                // the preset. Otherwise the actual '+' or '-' is written, so a mismatch shows
                // which position differs.
                got += (want == QLatin1Char('=') && on == preset)
                           ? QLatin1Char('=')
                           : (on ? QLatin1Char('+') : QLatin1Char('-'));
            }
            EXPECT_EQ(got.toStdString(), std::string(r.expected));
        }
    }
}

TEST_F(ViewerStateTest, AnnotationCommandsFollowTheGroupsOfTheShownPage) {
    s.rights.PermAdmin = true;
    // A name from before, to show that a page with no groups does not overwrite it.
    s.handover.AnnotGroupName = QStringLiteral("earlier");
    showTiff(1, 1);
    windowhost::settle(core::GetImageVariables(s, ws));
    EXPECT_EQ(
        ws.states({"mnuAnnotation", "mnuViewToolbox", "mnuDeleteSelected", "mnuHideAnnot", "mnuBurnIn"}),
        QStringLiteral("on on off off off"));
    EXPECT_EQ(s.handover.AnnotGroupCount, 0);
    EXPECT_EQ(s.handover.AnnotGroupName, QStringLiteral("earlier")) << "kept when the page has no group";

    imaging::Mark m;
    m.kind = imaging::MarkKind::HollowRect;
    m.rect = QRect(2, 2, 9, 9);
    ws.viewer->setAnnotationGroupName(QStringLiteral("First"));
    ws.viewer->addMark(m);
    // Two marks under two group names. The count becomes 2 and the name becomes the last group's,
    // "Second".
    ws.viewer->setAnnotationGroupName(QStringLiteral("Second"));
    ws.viewer->addMark(m);
    windowhost::settle(core::GetImageVariables(s, ws));
    EXPECT_EQ(
        ws.states({"mnuAnnotation", "mnuViewToolbox", "mnuDeleteSelected", "mnuHideAnnot", "mnuBurnIn"}),
        QStringLiteral("on on on on on"));
    EXPECT_EQ(s.handover.AnnotGroupCount, 2);
    EXPECT_EQ(s.handover.AnnotGroupName, QStringLiteral("Second"));
}

TEST_F(ViewerStateTest, PageCommandsAndCaptionsFollowThePosition) {
    s.rights.PermAdmin = true;
    // A single page turns off every page command, including the "first" and "previous" ones.
    showTiff(1, 1);
    windowhost::settle(core::GetImageVariables(s, ws));
    EXPECT_EQ(ws.states(kPageCommands), QStringLiteral("off off off off off off off off"));
    EXPECT_EQ(ws.captions.value(QStringLiteral("Frame1")), QStringLiteral("Page: 1 of 1"));
    EXPECT_EQ(s.handover.ImgPageCount, 1);

    // Page 2 of 3, and row 2 of 3 in the grid. Every page command is on.
    showTiff(3, 2, 3, 2);
    windowhost::settle(core::GetImageVariables(s, ws));
    EXPECT_EQ(ws.states(kPageCommands), QStringLiteral("on on on on on on on on"));
    EXPECT_EQ(ws.captions.value(QStringLiteral("Frame1")), QStringLiteral("Page: 2 of 3"));
    EXPECT_EQ(ws.captions.value(QStringLiteral("fraDocs")), QStringLiteral("Documents: 2 of 3"));
    // Only the caption prefix changes, from "Documents" to "Versions". The numbers stay 2 of 3.
    s.handover.ShowVersions = true;
    windowhost::settle(core::GetImageVariables(s, ws));
    EXPECT_EQ(ws.captions.value(QStringLiteral("fraDocs")), QStringLiteral("Versions: 2 of 3"));
    EXPECT_EQ(ws.calls.last(), QStringLiteral("DisableViewer2")) << "the edition's lock-down comes last";
}

TEST_F(ViewerStateTest, WithNothingShownPageCommandsGoAndWorkflowFollowsTheGrid) {
    // Only the e-mail right; no page on display.
    s.rights.PermEmail = true;
    // Two documents and one file row, but the document is never opened, so no page is shown.
    ws.setDocs(rowsOf({"DocID", "MainID"}, 2));
    ws.docPath = rowsOf({"DocPathID", "DocID", "ImagePath"}, 1);
    for (const char* n : {"mnuPrintDoc", "mnuView", "mnuPage", "mnuZoom", "mnuAnnotation"})
        ws.enabled[n] = true;
    windowhost::settle(core::GetImageVariables(s, ws));
    EXPECT_EQ(ws.states({"mnuWorkflow", "mnuPrintDoc", "mnuView", "mnuPage", "mnuZoom", "mnuAnnotation",
                         "mnuEmail"}),
              QStringLiteral("on off off off off off on"));
    EXPECT_EQ(ws.states({"cmdFirstPage", "cmdPreviousPage", "cmdNextPage", "cmdLastPage"}),
              QStringLiteral("off off off off"));
    // With file rows present but no page, "Frame1" is set to an empty string, not "Page: 0 of 0".
    EXPECT_EQ(ws.captions.value(QStringLiteral("Frame1")), QString()) << "file rows but no page shown";

    // Without the right, e-mail keeps its state; without a file row it goes.
    s.rights.PermEmail = false;
    ws.enabled[QStringLiteral("mnuEmail")] = true;
    windowhost::settle(core::GetImageVariables(s, ws));
    EXPECT_EQ(ws.states({"mnuEmail"}), QStringLiteral("on"));
    // With no file row, e-mail goes off even without the right, and the page caption falls back to
    // "Page: 0 of 0".
    ws.docPath = rowsOf({"DocPathID", "DocID", "ImagePath"}, 0);
    windowhost::settle(core::GetImageVariables(s, ws));
    EXPECT_EQ(ws.states({"mnuEmail"}), QStringLiteral("off"));
    EXPECT_EQ(ws.captions.value(QStringLiteral("Frame1")), QStringLiteral("Page: 0 of 0"));

    // An empty grid also turns off workflow and resets the documents caption.
    ws.setDocs(rowsOf({"DocID", "MainID"}, 0));
    windowhost::settle(core::GetImageVariables(s, ws));
    EXPECT_EQ(ws.states({"mnuWorkflow"}), QStringLiteral("off"));
    EXPECT_EQ(ws.captions.value(QStringLiteral("fraDocs")), QStringLiteral("Documents: 0 of 0"));
    EXPECT_EQ(ws.captions.value(QStringLiteral("Frame1")), QStringLiteral("Page: 0 of 0"));
}

TEST_F(ViewerStateTest, ThumbnailViewTakesTheFileFromTheViewer) {
    s.rights.PermAdmin = true;
    showTiff(4, 1);
    // With thumbnails on, the file moves to the strip with all 4 pages and the document is closed.
    ws.thumbnails = true;
    windowhost::settle(core::GetImageVariables(s, ws));
    EXPECT_EQ(ws.strip->image(), ws.document.image());
    EXPECT_TRUE(ws.strip->viewVisible());
    EXPECT_EQ(ws.strip->pageCount(), 4);
    EXPECT_FALSE(ws.document.isOpen());
    EXPECT_TRUE(ws.calls.contains(QStringLiteral("DisablePage")));
}
