#pragma once
// Where the controls of the document workspace stand, in twips, and how
// that follows the window: the stored window geometry, the folder field
// rows, resizing, the splitter drag and the centring of the page and
// document buttons. Plain arithmetic (single precision, as the layout was
// drawn), so it is tested without a window; the window maps twips to pixels.
//
// Window-level boxes are relative to the window's client area with the
// toolbar across its top (0 to 360); the boxes of the folder panel, the
// document panel and the image frame are relative to their frame.

#include <QString>

#include <array>

namespace mirl::workspace {

struct Box {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
    float right() const { return left + width; }
    float bottom() const { return top + height; }
    bool operator==(const Box&) const = default;
};

// Folder field rows: element 0 is the template, 1 to 16 the rows.
inline constexpr int kFieldRows = 17;

// The stored window geometry (FormSize), in twips.
struct WindowGeometry {
    float left = 1;
    float top = 1;
    float width = 11565;
    float height = 8055;
    float splitterLeft = 5730;
    bool operator==(const WindowGeometry&) const = default;
};

class WorkspaceLayout {
public:
    // Every box at its design position; the window 11565 by 8055.
    WorkspaceLayout();

    // The five stored texts as numbers (an empty one is the default); throws
    // MirlError 13 ("Type mismatch") when one is not a number.
    static WindowGeometry parseGeometry(const QString& left, const QString& top, const QString& width,
                                        const QString& height, const QString& splitterLeft);

    // The window takes the stored size and the splitter its position; the
    // left pane's boxes follow the splitter.
    void applyGeometry(const WindowGeometry& g);

    // Folder field rows. The templates stand above row 1: 500 twips up, or
    // 100 with the folder-type row, which then takes 330 twips of the frame.
    void placeTemplates(bool folderTypeRow);
    // Rows 1 to 16 stacked under the templates, 20 apart, locked.
    void stackRows();
    // After the rows are filled from a folder query of `columns` columns:
    // the frame's height (330 a row, at least 2300) and the expiry row under
    // the last row. Nothing changes for one column or none.
    void fitFolderFrame(int columns);
    // Where field labels start and where the field boxes start (the label
    // column grows with the longest field name).
    void setFieldColumn(float labelLeft, float fieldLeft);

    // The window was resized: the window (outer) size is in windowWidth and
    // windowHeight, the client height given.
    void formResize(float clientHeight);
    // A splitter move of x twips (relative to the bar). False when refused.
    bool dragSplitter(float x);
    // The page buttons under the image frame, centred (rule P).
    void centrePageButtons();
    // The document buttons in their frame, centred (rule D).
    void centreDocButtons();

    // The least window size that shows every control: the left pane up to
    // the splitter and the page side the splitter leaves at least; the
    // folder frame whole and under it the document frame with the grid's
    // first rows and the document buttons.
    float leastWidth() const;
    float leastHeight() const;

    // Halves to the even number, as whole-number conversion does.
    static float roundHalfEven(float value);

    float windowWidth = 11565;
    float windowHeight = 8055;
    // Height the folder-type row takes in the folder frame.
    float extraHeight = 0;
    float labelLeft = 1080;
    float fieldLeft = 1635;

    Box toolbar, picture1, picture2, fraFolder, fraDocs, frame1;
    Box cmdFirstPage, cmdPreviousPage, cmdNextPage, cmdLastPage;
    // In the folder frame.
    Box lblFolType, cboFolType, chkExpires, lblExpires, cmdCalendar;
    Box cmdAdd, cmdUpdate, cmdDelete, cmdRefresh, cmdFind;
    std::array<Box, kFieldRows> label1, text1, combo1;
    // In the document frame.
    Box grid, cmdAddRec, cmdUpdateRec, cmdDeleteRec, cmdDocSearch;
    // In the image frame.
    Box imgEdit, thumbnail, browser;

private:
    void fieldWidths();
    void followViewer();
};

} // namespace mirl::workspace
