// Compiled with a logic target's definitions by the Layering.NoBoxIn tests:
// the box header must refuse it.
#include "platform/ui/Prompt.h"

int main() { return mirl::ui::MsgBox(QStringLiteral("never shown")); }
