#pragma once
// What the document commands work on: the document grid and the folder
// number (through the workspace's core view), the document buttons and the
// page frame by name (the command surface), the folder's own expiry box, and
// the workspace operations that show the documents again. The workspace
// window implements it.

#include "workspace/WorkspacePart.h"

#include <QString>

class QCheckBox;

namespace mirl::workspace {

class DocumentCommandsView : public virtual WorkspacePart {
public:
    // The folder's own expiry: checked, it governs the documents.
    virtual QCheckBox* expiresBox() = 0;
    // Gives the keyboard to a button by its name ("cmdAdd").
    virtual void focusCommand(const QString& name) = 0;
    // Shows another window of the program by its name ("frmSearch").
    virtual void showWindow(const QString& name) = 0;

    virtual void CheckAnnotationBox() = 0;
    virtual void RefreshRec() = 0;
    virtual void GetAllDocs() = 0;
};

} // namespace mirl::workspace
