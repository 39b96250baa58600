#include "windowhost/Outcomes.h"

#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"

namespace mirl::windowhost {

namespace {

// A box is answered under the ordinary pointer, whatever the procedure that
// reached it showed; its hourglass comes back for the steps after.
int shown(const core::Box& box) {
    const bool busy = ui::isBusy();
    ui::setBusy(false);
    const int answer = ui::MsgBox(box.text, box.style, box.title);
    ui::setBusy(busy);
    return answer;
}

} // namespace

std::optional<int> showRound(const core::Outcome& o) {
    for (const core::Outcome::Report& r : o.reports())
        shown(r.box);
    if (!o.asks()) return std::nullopt;
    return o.asksNothing() ? ui::vbOK
           : o.asksRetry() ? (ui::offerRetry(o.lock()) ? ui::vbRetry : ui::vbCancel)
                           : shown(o.question());
}

core::Outcome::Kind settle(core::Outcome o) {
    for (;;) {
        const std::optional<int> answer = showRound(o);
        if (!answer) return o.kind();
        o = o.answer(*answer);
    }
}

bool saveUnlessBusy(const std::function<void()>& save) {
    return settle(core::writeOrOfferRetry(
               [save] {
                   save();
                   return core::Outcome();
               },
               [] { return core::Outcome::cancelled(); })) == core::Outcome::Kind::Done;
}

} // namespace mirl::windowhost
