#pragma once
// What the record forms need of the window whose folder they add documents
// to (the document workspace): its rows and viewer as the core procedures see
// them, and bringing its document list up to date after a save or a cancel.
// The workspace implements it, so this library never depends on the window.

#include <QtGlobal>

namespace mirl::core {
class WorkspaceView;
}

namespace mirl::records {

class DocumentHost {
public:
    virtual ~DocumentHost() = default;

    // The folder shown (folderNumberText), the current document row, the file
    // rows, the viewer and the document buttons.
    virtual core::WorkspaceView& view() = 0;
    // Reads the folder's documents again, keeping the current row.
    virtual void RefreshRec() = 0;
    // Reads the list again standing on document `docID`, just saved; a new
    // document (not a new version) is shown in the folder view.
    virtual void showSavedDocument(qint32 docID, bool newDocument) = 0;
};

} // namespace mirl::records
