/*
 * Words a handler's error line and holds the caption every box carries.
 */
#include "platform/ui/BoxStyle.h"

namespace mirl::ui {

namespace {
QString g_title = QStringLiteral("Mirl 2004");
}

QString errorText(const QString& tag, const MirlError& e, ErrorForm form) {
    // "UpdateHist" becomes "UpdateHist: " followed by the error in the chosen form.
    return tag + QStringLiteral(": ") +
           (form == ErrorForm::SourceNumberDescription ? sourceNumberDescription(e) : numberDescription(e));
}

QString programTitle() { return g_title; }
void setProgramTitle(const QString& title) { g_title = title; }

} // namespace mirl::ui
