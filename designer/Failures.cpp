/*
 * Shows a failure's text in an OK box, then clears the busy pointer.
 */
#include "designer/Failures.h"

#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"

namespace mirl::designer {

void report(const QString& text) {
    ui::MsgBox(text, ui::vbOKOnly);
    ui::setBusy(false);
}

} // namespace mirl::designer
