#include "windowhost/Outcomes.h"

#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"

namespace mirl::shell {

QString reportText(const core::Outcome::Report& r) {
    if (r.tag.isEmpty() || !r.error) return r.box.text;
    return ui::errorText(r.tag, *r.error,
                         r.form == core::Outcome::Form::SourceNumberDescription
                             ? ui::ErrorForm::SourceNumberDescription
                             : ui::ErrorForm::NumberDescription);
}

namespace {

// A box is answered under the ordinary pointer, whatever the procedure that
// reached it showed; its hourglass comes back for the steps after.
int shown(const QString& text, int style, const QString& title) {
    const bool busy = ui::isBusy();
    ui::setBusy(false);
    const int answer = ui::MsgBox(text, style, title);
    ui::setBusy(busy);
    return answer;
}

} // namespace

core::Outcome::Kind settle(core::Outcome o) {
    for (;;) {
        for (const core::Outcome::Report& r : o.reports())
            shown(reportText(r), r.tag.isEmpty() || !r.error ? r.box.style : ui::vbOKOnly,
                  r.tag.isEmpty() || !r.error ? r.box.title : QString());
        if (!o.asks()) return o.kind();
        const int answer = o.asksNothing() ? ui::vbOK
                           : o.asksRetry()
                               ? (ui::offerRetry(o.lock()) ? ui::vbRetry : ui::vbCancel)
                               : shown(o.question().text, o.question().style, o.question().title);
        o = o.answer(answer);
    }
}

} // namespace mirl::shell
