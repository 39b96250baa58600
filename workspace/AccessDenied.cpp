/*
 * Shows the fixed access-denied text in an OK-only exclamation box, titled with the given subject.
 */
#include "workspace/AccessDenied.h"

#include "platform/ui/Prompt.h"

namespace mirl::workspace {

void AccessDenied(const QString& subject) {
    ui::MsgBox(QStringLiteral("Access is denied. You do not have permission to perform the requested operation."),
               ui::vbExclamation | ui::vbOKOnly, subject);
}

} // namespace mirl::workspace
