// The workspace's layout in twips: folder rows, resizing, the splitter and
// the centred button rows, without a window.

#include "platform/base/MirlError.h"
#include "tests/support/TestEnv.h"
#include "workspace/WorkspaceLayout.h"

#include <gtest/gtest.h>

using mirl::workspace::WindowGeometry;
using mirl::workspace::WorkspaceLayout;

namespace {

WorkspaceLayout loaded(int columns, bool folderTypeRow = false) {
    WorkspaceLayout l;
    l.applyGeometry(WindowGeometry{});
    l.placeTemplates(folderTypeRow);
    l.stackRows();
    l.fitFolderFrame(columns);
    return l;
}

} // namespace

TEST(WorkspaceLayout, FolderFrameFollowsTheFieldCount) {
    const struct {
        int columns;
        bool typeRow;
        float height;
    } cases[] = {
        {1, false, 4455},  // no folder field: the drawn height
        {3, false, 2300},  // two fields: 1320 computed, never under 2300
        {16, false, 5610}, // fifteen fields
        {16, true, 5940},  // and the folder-type row
    };
    for (const auto& c : cases) {
        const WorkspaceLayout l = loaded(c.columns, c.typeRow);
        EXPECT_EQ(l.fraFolder.height, c.height) << c.columns << " columns";
    }
}

TEST(WorkspaceLayout, RowsStackUnderTheTemplatesAndTheExpiryRowUnderTheLast) {
    const WorkspaceLayout plain = loaded(3);
    EXPECT_EQ(plain.text1[0].top, -500);
    EXPECT_EQ(plain.text1[1].top, -165);
    EXPECT_EQ(plain.text1[2].top, 170);
    EXPECT_EQ(plain.label1[2].top, 235);
    // Below row 3: its top 505, its height 315, then 60.
    EXPECT_EQ(plain.chkExpires.top, 880);
    EXPECT_EQ(plain.lblExpires.top, 880);
    EXPECT_EQ(plain.cmdCalendar.top, 880);

    const WorkspaceLayout typed = loaded(3, true);
    EXPECT_EQ(typed.text1[2].top, 570);
    EXPECT_EQ(typed.cboFolType.left, 1635);
    EXPECT_EQ(typed.extraHeight, 330);
}

TEST(WorkspaceLayout, StoredGeometryPlacesTheSplitterAndTheLeftPane) {
    WorkspaceLayout l;
    l.applyGeometry(WorkspaceLayout::parseGeometry("1", "1", "11565", "8055", "5730"));
    EXPECT_EQ(l.windowWidth, 11565);
    EXPECT_EQ(l.windowHeight, 8055);
    EXPECT_EQ(l.picture2.left, 5730);
    EXPECT_EQ(l.fraFolder.width, 5630);
    EXPECT_EQ(l.fraDocs.width, 5630);
    EXPECT_EQ(l.frame1.left, 5820);
    EXPECT_EQ(l.grid.width, 5380);
    EXPECT_EQ(l.cmdAdd.left, 4730);
    EXPECT_EQ(mirl::test::errorOf([] { WorkspaceLayout::parseGeometry("1", "x", "1", "1", "1"); }), 13);
    EXPECT_EQ(WorkspaceLayout::parseGeometry("", "", "", " ", ""), WindowGeometry{});
}

TEST(WorkspaceLayout, ResizeKeepsTheMinimumAndPlacesTheFrames) {
    WorkspaceLayout l = loaded(3);
    l.windowWidth = 1500;
    l.windowHeight = 1500;
    l.formResize(1000);
    EXPECT_EQ(l.windowWidth, 2000);
    EXPECT_EQ(l.windowHeight, 2000);

    l.windowWidth = 11565;
    l.windowHeight = 8055;
    l.formResize(7600);
    EXPECT_EQ(l.fraDocs.top, 2705);
    EXPECT_EQ(l.fraDocs.height, 4825);
    EXPECT_EQ(l.grid.height, 4155);
    EXPECT_EQ(l.cmdAddRec.top, 4415);
    EXPECT_EQ(l.frame1.width, 5585);
    EXPECT_EQ(l.frame1.height, 6855);
    EXPECT_EQ(l.imgEdit.width, 5335);
    EXPECT_EQ(l.browser.width, l.imgEdit.width);
    EXPECT_EQ(l.cmdNextPage.top, 7300);
    EXPECT_EQ(l.text1[2].width, 4730 - (1635 + 150));
}

TEST(WorkspaceLayout, CentredRows) {
    WorkspaceLayout l = loaded(3);
    // Document buttons in a 3615 frame: 1807.5 rounds to 1808.
    l.fraDocs.width = 3615;
    l.centreDocButtons();
    EXPECT_EQ(l.cmdUpdateRec.left, 1258);
    EXPECT_EQ(l.cmdAddRec.left, 108);
    EXPECT_EQ(l.cmdDeleteRec.left, 2408);

    // Page buttons are centred only while the viewer is wider than 2200.
    l.windowWidth = 8450; // image frame 2470, viewer 2220
    l.formResize(7600);
    EXPECT_EQ(l.cmdNextPage.left, l.frame1.left + 1235 + 20);
    EXPECT_EQ(l.cmdFirstPage.left, l.cmdNextPage.left - 2 * 520);
    const float kept = l.cmdNextPage.left;
    l.windowWidth = 8430; // viewer 2200
    l.formResize(7600);
    EXPECT_EQ(l.cmdNextPage.left, kept);
}

TEST(WorkspaceLayout, SplitterLimits) {
    WorkspaceLayout l = loaded(3);
    l.windowWidth = 11565;
    l.formResize(7600);
    // The left pane must become wider than 4350.
    EXPECT_FALSE(l.dragSplitter(4350 - 5730));
    EXPECT_TRUE(l.dragSplitter(4351 - 5730));
    EXPECT_EQ(l.picture1.width, 4351);
    EXPECT_EQ(l.picture2.left, 4351);
    EXPECT_EQ(l.fraFolder.width, 4251);
    EXPECT_EQ(l.frame1.left, 4441);
    EXPECT_EQ(l.frame1.width, 11565 - (4351 + 90 + 200));
    EXPECT_EQ(l.cmdAdd.left, 4251 - 900);
    // A remaining width of exactly 2775 is taken, one less is not.
    EXPECT_TRUE(l.dragSplitter(11565 - 2775 - 4351));
    EXPECT_EQ(l.picture1.width, 8790);
    EXPECT_FALSE(l.dragSplitter(1));

    // A window 7125 wide takes no position at all.
    WorkspaceLayout narrow = loaded(3);
    narrow.windowWidth = 7125;
    for (float x : {-2000.0f, -1380.0f, -1379.0f, 0.0f, 1.0f, 500.0f})
        EXPECT_FALSE(narrow.dragSplitter(x)) << x;
    EXPECT_EQ(narrow.picture1.width, 5730);
}
