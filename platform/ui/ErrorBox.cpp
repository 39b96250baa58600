/*
 * Shows failures in one box layout and asks whether to retry a save that a lock refused, setting
 * the busy pointer around each box.
 */
#include "platform/ui/ErrorBox.h"

#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"

namespace mirl::ui {

void showError(const QString& tag, const MirlError& e, ErrorForm form) {
    MsgBox(errorText(tag, e, form), vbOKOnly);
    setBusy(false);
}

void showError(const QString& tag, const std::exception& e, ErrorForm form) {
    if (auto* m = dynamic_cast<const MirlError*>(&e)) return showError(tag, *m, form);
    showError(tag, MirlError(0, QString(), QString::fromUtf8(e.what())), form);
}

bool offerRetry(const MirlError& lock) {
    const bool busy = isBusy();
    setBusy(false);
    const int answer = MsgBox(lock.description() + QStringLiteral("\n\nYour change is still shown. Retry saves "
                                                                  "it now; Cancel keeps it unsaved."),
                              vbRetryCancel | vbExclamation);
    // Puts back the pointer from before the question, so a save that was showing the hourglass
    // still shows it.
    setBusy(busy);
    return answer == vbRetry;
}

} // namespace mirl::ui
