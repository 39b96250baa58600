#include "platform/ui/ErrorBox.h"

#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"

namespace mirl::ui {

QString errorText(const QString& tag, const MirlError& e, ErrorForm form) {
    return tag + QStringLiteral(": ") +
           (form == ErrorForm::SourceNumberDescription ? sourceNumberDescription(e) : numberDescription(e));
}

void showError(const QString& tag, const MirlError& e, ErrorForm form) {
    MsgBox(errorText(tag, e, form), vbOKOnly);
    setBusy(false);
}

void showError(const QString& tag, const std::exception& e, ErrorForm form) {
    if (auto* m = dynamic_cast<const MirlError*>(&e)) return showError(tag, *m, form);
    showError(tag, MirlError(0, QString(), QString::fromUtf8(e.what())), form);
}

} // namespace mirl::ui
