#include "windowhost/Outcomes.h"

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

core::Outcome::Kind settle(core::Outcome o) {
    for (;;) {
        for (const core::Outcome::Report& r : o.reports()) {
            if (r.tag.isEmpty() || !r.error)
                ui::MsgBox(r.box.text, r.box.style, r.box.title);
            else
                ui::MsgBox(reportText(r), ui::vbOKOnly);
        }
        if (!o.asks()) return o.kind();
        const int answer = o.asksNothing() ? ui::vbOK
                           : o.asksRetry()
                               ? (ui::offerRetry(o.lock()) ? ui::vbRetry : ui::vbCancel)
                               : ui::MsgBox(o.question().text, o.question().style, o.question().title);
        o = o.answer(answer);
    }
}

} // namespace mirl::shell
