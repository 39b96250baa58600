#include "sharepoint/Upload.h"

#include "platform/ui/Prompt.h"
#include "sharepoint/Portal.h"

namespace mirl::sharepoint {

// Bodies follow in the next change.
UploadOutcome ListView1_OLEDragDrop(const UploadDrop&) {
    ui::MsgBox(QStringLiteral("Upload is not part of this build yet."));
    return {};
}

QString folderOfKey(const QString& selectedKey) {
    return selectedKey;
}

bool FolExists(const QString&, const QString&) {
    return false;
}

bool FileExists(const QString&, const QString&) {
    return false;
}

} // namespace mirl::sharepoint
