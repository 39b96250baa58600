/*
 * Computes where the workspace controls stand, in twips, as float arithmetic on Box fields. The
 * constructor sets the design positions. parseGeometry turns the stored texts into a
 * WindowGeometry, and applyGeometry spreads it over the left pane. The folder field rows are
 * placed in order: placeTemplates, then stackRows, then fitFolderFrame once the column count is
 * known. Each step reads the tops the step before it wrote. formResize and dragSplitter both
 * recompute the frames, field widths and viewer boxes, and they centre the buttons only past width
 * thresholds.
 */
#include "workspace/WorkspaceLayout.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"

#include <cmath>

namespace mirl::workspace {

namespace {

// Twips between one field row's bottom and the next row's top. kRowHeight is the height every text
// and combo row gets from its template.
constexpr float kRowGap = 20;
constexpr float kRowHeight = 315;
// What the splitter leaves the page side at least.
constexpr float kLeastPageSide = 2775;
// The document frame at its least: the grid's header and first rows, and
// the buttons under it.
constexpr float kLeastDocFrame = 1500;

// A stored value; one never stored (empty) takes the default.
float number(const QString& text, float byDefault) {
    // Empty or blank text gives the default, so a value never stored keeps the design geometry.
    // Text that is not a number throws instead, e.g. "" gives 11565 for the width, while "12a"
    // throws.
    if (text.trimmed().isEmpty()) return byDefault;
    bool ok = false;
    const float v = text.trimmed().toFloat(&ok);
    if (!ok) throw MirlError(err::TypeMismatch, QStringLiteral("frmMainQV"), QStringLiteral("Type mismatch"));
    return v;
}

} // namespace

WorkspaceLayout::WorkspaceLayout()
    : toolbar{0, 0, 11490, 360}, picture1{0, 360, 5730, 7785}, picture2{5730, 360, 90, 7785},
      fraFolder{60, 405, 5640, 4455}, fraDocs{45, 5970, 5640, 2100}, frame1{5880, 315, 5595, 6750},
      cmdFirstPage{7665, 7110, 500, 320}, cmdPreviousPage{8190, 7125, 500, 320},
      cmdNextPage{8730, 7125, 500, 320}, cmdLastPage{9255, 7125, 500, 320}, lblFolType{360, 240, 1245, 195},
      cboFolType{1440, 240, 1695, 315}, chkExpires{450, 2010, 1380, 195}, lblExpires{1860, 1995, 1125, 225},
      cmdCalendar{3000, 1995, 260, 260}, cmdAdd{4770, 330, 800, 320}, cmdUpdate{4770, 705, 800, 320},
      cmdDelete{4755, 1060, 800, 320}, cmdRefresh{4755, 1425, 800, 320}, cmdFind{4575, 3855, 800, 320},
      grid{90, 210, 5475, 1470}, cmdAddRec{540, 1715, 1100, 320}, cmdUpdateRec{1680, 1720, 1100, 320},
      cmdDeleteRec{2820, 1710, 1100, 320}, cmdDocSearch{3960, 1710, 1100, 320}, imgEdit{120, 225, 4245, 5325},
      thumbnail{120, 225, 3435, 3330}, browser{105, 210, 5370, 6360} {
    // fill copies the template box into all 17 elements, so every row starts with the same size.
    // Later steps move only left and top.
    label1.fill(Box{1035, 795, 480, 195});
    text1.fill(Box{1590, 750, 2970, kRowHeight});
    combo1.fill(Box{1545, 1335, 2970, kRowHeight});
}

WindowGeometry WorkspaceLayout::parseGeometry(const QString& left, const QString& top, const QString& width,
                                              const QString& height, const QString& splitterLeft) {
    // A default WindowGeometry supplies each fallback: left 1, top 1, width 11565, height 8055,
    // splitter 5730.
    const WindowGeometry d;
    return {number(left, d.left), number(top, d.top), number(width, d.width), number(height, d.height),
            number(splitterLeft, d.splitterLeft)};
}

void WorkspaceLayout::applyGeometry(const WindowGeometry& g) {
    windowWidth = g.width;
    windowHeight = g.height;
    // The bar stands where the left pane ends, and the frames are inset 100 from it. E.g. splitter
    // 6000 gives fraFolder.width 5900, grid.width 5650 and cmdAdd.left 5900 - 900 = 5000.
    picture2.left = g.splitterLeft;
    picture1.width = g.splitterLeft;
    fraFolder.width = picture1.width - 100;
    fraDocs.width = picture1.width - 100;
    frame1.left = picture1.width + picture2.width;
    grid.width = fraDocs.width - 250;
    for (Box* b : {&cmdAdd, &cmdUpdate, &cmdRefresh, &cmdDelete})
        b->left = fraFolder.width - (b->width + 100);
}

void WorkspaceLayout::placeTemplates(bool folderTypeRow) {
    if (folderTypeRow) {
        lblFolType.left = 360;
        cboFolType.left = fieldLeft;
        // With the folder-type row, the templates sit just above row 1 and 330 twips of frame
        // height are reserved for that row.
        text1[0].top = -100;
        combo1[0].top = -100;
        label1[0].top = -80;
        extraHeight = 330;
    } else {
        text1[0].top = -500;
        combo1[0].top = -500;
        label1[0].top = -480;
        extraHeight = 0;
    }
}

void WorkspaceLayout::stackRows() {
    // Each row's top comes from the row above, so the template's top fixes the whole stack. E.g.
    // template top -500 puts row 1 at -500 + 315 + 20 = -165 and row 2 at 170. Each label sits 65
    // below its text row.
    for (int i = 1; i < kFieldRows; ++i) {
        text1[i].left = fieldLeft;
        text1[i].top = text1[i - 1].top + text1[i - 1].height + kRowGap;
        combo1[i].left = fieldLeft;
        combo1[i].top = combo1[i - 1].top + combo1[i - 1].height + kRowGap;
        label1[i].left = labelLeft;
        label1[i].top = text1[i].top + 65;
    }
}

void WorkspaceLayout::fitFolderFrame(int columns) {
    // n rows of 330 plus the type row. E.g. 5 columns without the type row gives n = 6 and 1980,
    // which is raised to 2300. The expiry row goes 60 under text1[5]. qBound keeps the index
    // within the array when there are more than 16 columns.
    if (columns <= 1) return;
    const int n = columns + 1;
    const float h = extraHeight + 330.0f * float(n);
    fraFolder.height = h < 2300 ? 2300 : h;
    const Box& last = text1[qBound(0, n - 1, kFieldRows - 1)];
    chkExpires.top = last.top + last.height + 60;
    lblExpires.top = chkExpires.top;
    cmdCalendar.top = chkExpires.top;
}

void WorkspaceLayout::setFieldColumn(float labelStart, float fieldStart) {
    labelLeft = labelStart;
    fieldLeft = fieldStart;
    // Starts at 1, so the template's left is never moved.
    for (int i = 1; i < kFieldRows; ++i) {
        label1[i].left = labelLeft;
        text1[i].left = fieldLeft;
        combo1[i].left = fieldLeft;
    }
}

void WorkspaceLayout::fieldWidths() {
    for (int i = 0; i < kFieldRows; ++i) {
        // Each field ends 150 short of the Add button's left. The width is clamped to 0 when the
        // field already starts past that point.
        text1[i].width = qMax(0.0f, cmdAdd.left - (text1[i].left + 150));
        combo1[i].width = qMax(0.0f, cmdAdd.left - (combo1[i].left + 150));
    }
}

void WorkspaceLayout::followViewer() {
    thumbnail.left = imgEdit.left;
    thumbnail.top = imgEdit.top;
    thumbnail.width = imgEdit.width;
    thumbnail.height = imgEdit.height;
    browser.width = imgEdit.width;
    browser.height = imgEdit.height;
}

void WorkspaceLayout::formResize(float clientHeight) {
    // The floors are written back into the fields, so later reads see at least 2000.
    if (windowHeight < 2000) windowHeight = 2000;
    if (windowWidth < 2000) windowWidth = 2000;
    // E.g. height 8055 with a 2300 folder frame gives fraDocs.top 2705, fraDocs.height 4825,
    // grid.height 4155 and the record buttons at top 4415.
    fraDocs.top = fraFolder.height + 405;
    fraDocs.height = windowHeight - fraFolder.height - 930;
    grid.height = fraDocs.height - 670;
    for (Box* b : {&cmdAddRec, &cmdUpdateRec, &cmdDeleteRec})
        b->top = grid.height + 260;
    fieldWidths();
    frame1.width = windowWidth - (fraFolder.width + 350);
    frame1.height = windowHeight - 1200;
    imgEdit.width = frame1.width - 250;
    imgEdit.height = frame1.height - 300;
    followViewer();
    for (Box* b : {&cmdFirstPage, &cmdPreviousPage, &cmdNextPage, &cmdLastPage})
        b->top = clientHeight - 300;
    // Below these widths the buttons keep their last left position.
    if (imgEdit.width > 2200) centrePageButtons();
    if (fraDocs.width > 3600) centreDocButtons();
}

float WorkspaceLayout::leastWidth() const {
    // At the design layout this is 5730 + 90 + 2775 = 8595.
    return picture2.left + picture2.width + kLeastPageSide;
}

float WorkspaceLayout::leastHeight() const {
    // E.g. a 2300 folder frame needs 2300 + 1500 + 930 = 4730.
    return fraFolder.height + kLeastDocFrame + 930;
}

bool WorkspaceLayout::dragSplitter(float x) {
    const float p = picture1.width + x;
    // Refused when the left pane would be 4350 or less, or the page side under 2775. E.g. at width
    // 11565 and pane 5730: x = -1500 gives 4230 and is refused; x = 3100 leaves 2735 and is
    // refused too.
    if (!(p > 4350 && windowWidth - p >= kLeastPageSide)) return false;
    picture1.width = p;
    picture2.left = p;
    fraFolder.width = picture1.width - 100;
    fraDocs.width = picture1.width - 100;
    frame1.left = picture1.width + picture2.width;
    frame1.width = windowWidth - (picture1.width + picture2.width + 200);
    imgEdit.width = frame1.width - 250;
    imgEdit.height = frame1.height - 300;
    if (imgEdit.width > 2200) centrePageButtons();
    followViewer();
    grid.width = fraDocs.width - 250;
    fieldWidths();
    for (Box* b : {&cmdAdd, &cmdUpdate, &cmdFind, &cmdRefresh, &cmdDelete})
        b->left = fraFolder.width - (b->width + 100);
    if (fraDocs.width > 3000) centreDocButtons();
    return true;
}

void WorkspaceLayout::centrePageButtons() {
    // Half-to-even rounding of half the frame width. E.g. frame left 5820, width 5595: h = 2798,
    // so Next 8638, Last 9158, Previous 8118, First 7598.
    const float h = roundHalfEven(frame1.width / 2);
    cmdNextPage.left = frame1.left + h + 20;
    cmdLastPage.left = cmdNextPage.left + cmdNextPage.width + 20;
    cmdPreviousPage.left = cmdNextPage.left - (cmdNextPage.width + 20);
    cmdFirstPage.left = cmdPreviousPage.left - (cmdPreviousPage.width + 20);
}

void WorkspaceLayout::centreDocButtons() {
    // E.g. fraDocs.width 5640 gives d = 2820, Update at 2270, Add at 1120 and Delete at 3420.
    const float d = roundHalfEven(fraDocs.width / 2);
    cmdUpdateRec.left = d - cmdUpdateRec.width / 2;
    cmdAddRec.left = cmdUpdateRec.left - (cmdAddRec.width + 50);
    cmdDeleteRec.left = cmdUpdateRec.left + cmdUpdateRec.width + 50;
}

float WorkspaceLayout::roundHalfEven(float value) {
    // Under the default rounding mode, nearbyint rounds halves to even: 2.5 gives 2 and 3.5 gives
    // 4.
    return std::nearbyint(value);
}

} // namespace mirl::workspace
