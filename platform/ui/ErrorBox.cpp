#include "platform/ui/ErrorBox.h"

#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"

namespace mirl::ui {

QString errorText(const QString& tag, const MirlError& e, ErrorForm form) {
    if (form == ErrorForm::SourceNumberDescription)
        return QStringLiteral("%1: %2 - %3 - %4").arg(tag, e.source()).arg(e.number()).arg(e.description());
    return QStringLiteral("%1: %2 - %3").arg(tag).arg(e.number()).arg(e.description());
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
