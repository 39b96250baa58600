#pragma once
// What the folder panel works on: the folder form (its field rows, the
// retention folder type and the expiry controls) and the workspace operations a folder change sets off. The
// panel's buttons ("cmdAdd", "cmdUpdate", "cmdDelete", "cmdAddRec") and the
// grid are reached by name through the command surface. The workspace
// window implements it; a test can give the panel a form of its own.

#include "windowhost/Edition.h"
#include "workspace/WorkspacePart.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::workspace {

class FolderPanelView : public virtual WorkspacePart {
public:
    virtual shell::Edition edition() const = 0;
    // Twips of the form as pixels.
    virtual int px(float twips) const = 0;

    // ---- The form ----
    // Field rows: 0 is the template, 1 the folder number (hidden), 2 up the
    // folder fields.
    virtual QLineEdit* Text1(int i) const = 0;
    virtual QComboBox* Combo1(int i) const = 0;
    virtual QLabel* folderTypeLabel() = 0;
    virtual QComboBox* folderTypeBox() = 0;
    virtual QCheckBox* expiresBox() = 0;
    virtual QLabel* expiryDate() = 0;
    virtual QPushButton* calendarButton() = 0;

    // ---- The workspace's operations ----
    virtual void CheckAnnotationBox() = 0;
    virtual void EnableButtons() = 0;
    virtual void DisableButtons() = 0;
    virtual void ChangeCaption() = 0;
    virtual void GetAllDocs() = 0;
    virtual void DisableAdd() = 0;
    virtual void EnableAdd() = 0;
    virtual void EnableAdmin(bool AdminRights) = 0;
    virtual void DisableExp() = 0;
};

// A field box that shows its value and takes no change (button-face
// background), or one open for entry (white).
void setBoxLocked(QWidget* box, bool locked);
bool boxLocked(const QWidget* box);

} // namespace mirl::workspace
