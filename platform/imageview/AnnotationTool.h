#pragma once
// The annotation tools: one button each on the palette, drawn with on the
// page view, numbered as the annotation events report them.

namespace mirl::imageview::annotation {

enum Tool : int {
    NoTool = 0,
    SelectTool = 1, // select marks; a drag on the page draws a selection rectangle
    FreehandTool = 2,
    HighlighterTool = 3,
    LineTool = 4,
    HollowRectTool = 5,
    FilledRectTool = 6,
    TextTool = 7,
    NoteTool = 8,
};

} // namespace mirl::imageview::annotation
