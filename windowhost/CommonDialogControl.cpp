/*
 * Shows the shared file dialog through the prompt service and returns the files chosen in it.
 */
#include "windowhost/CommonDialogControl.h"

#include "platform/ui/Prompt.h"

namespace mirl::windowhost {

QStringList CommonDialogControl::choose(const ui::FileDialogRequest& req) {
    return ui::prompts().openFiles(req);
}

} // namespace mirl::windowhost
