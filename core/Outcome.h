#pragma once
// What a core procedure ends with, for the window that acted to show: core
// opens no message box and asks no question itself (it cannot: it includes
// no box header and links no box function, cmake/Mirl.cmake). An outcome is
// the boxes its steps left to show, in order, then how it ended: done,
// stopped by the user, or failed (refused, gone, or any failure: its box
// says why). Or it ends in a question: the window asks it and hands core
// the answer, which gives the next outcome; so a procedure that asks
// mid-way keeps its order of boxes and effects. The window side
// (windowhost::settle) shows the boxes and asks the questions; tests read
// the outcome itself.
//
// The workspace's shared file dialog (CommonDialog) is a control of the
// workspace window, as its viewer is: core sets it up and reads it through
// WorkspaceView, and the window's control shows the dialog.

#include "platform/base/MirlError.h"
#include "platform/ui/BoxStyle.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mirl::core {

// A box as the procedure words it: its text, the prompt service's style bits
// (buttons, icon, default button: ui::MsgStyle) and caption ("" for the
// program's title).
using Box = ui::Box;

class [[nodiscard]] Outcome {
public:
    enum class Kind {
        Done,      // went through (boxes of steps that failed and went on may come first)
        Cancelled, // the user stopped it or said no
        Failed,    // refused, gone or failed: the last box says why
    };
    // How a failure's box reads after "<tag>: ".
    using Form = ui::ErrorForm;

    // One box to show, in the order the procedure reached it, with the
    // failure it tells of, if any.
    struct Report {
        std::optional<MirlError> error;
        Box box;
    };

    // Done, nothing to show.
    Outcome() = default;
    static Outcome cancelled();
    // Stopped by a rule, the user's rights or something no longer there:
    // the box says why.
    static Outcome stopped(Box why);
    // The handler's box "<tag>: <error>" in `form`.
    static Outcome failed(const QString& tag, const MirlError& e, Form form = Form::NumberDescription);
    // Any failure in the same box: a MirlError as above, another exception
    // as number 0 with no source and its own text.
    static Outcome failed(const QString& tag, const std::exception& e, Form form = Form::NumberDescription);
    // A failure whose box the procedure words in full.
    static Outcome failed(const MirlError& e, Box box);

    // A decision core needs before it goes on: the window asks `question`
    // and hands the answer (ui::MsgAnswer) to `answered`, whose outcome is
    // what the procedure did next.
    static Outcome ask(Box question, std::function<Outcome(int answer)> answered);
    // Core goes on with `next`, its first write: a window takes the
    // command's lock before it runs (windowhost::settleLocked); settle()
    // goes on at once.
    static Outcome beforeWrite(std::function<Outcome()> next);

    // How it ended (Done while a question is still open).
    Kind kind() const { return kind_; }
    // Ended done with no question open.
    bool isDone() const { return kind_ == Kind::Done && !asks(); }
    // The boxes to show (before the question, when one is open).
    const std::vector<Report>& reports() const { return reports_; }
    // The error that ended it, if one did.
    const MirlError* error() const;

    // ---- An open question ----
    bool asks() const { return bool(ask_); }
    // Whether it is a busy save's offer to try again (then lock() is the
    // refusal) rather than question().
    bool asksRetry() const { return ask_ && ask_->lock.has_value(); }
    // Whether nothing is asked: the boxes before it are shown, then core
    // goes on (answer() with any code).
    bool asksNothing() const { return ask_ && ask_->nothing; }
    const Box& question() const { return ask_->question; }
    const MirlError& lock() const { return *ask_->lock; }
    // Goes on with the user's answer (ui::MsgAnswer; for a busy save vbRetry
    // or anything else for stopping). The reports of this outcome are not in
    // the next: they were shown before the question.
    Outcome answer(int answer) const;

    // ---- Composing inside core ----
    // The step's boxes come next; this outcome's end stays (the step failed
    // and the procedure went on). The step must have no open question.
    Outcome& add(Outcome step);
    // This outcome's boxes, then `last`'s, and `last`'s end or question.
    Outcome endWith(Outcome last) &&;
    // Goes on with `next` once this outcome is done, after whatever question
    // it asks has been answered; any other end stays as it is.
    Outcome then(std::function<Outcome()> next) &&;
    // Goes on with `next` however this outcome ends, once its boxes have
    // been shown: a step the user sees (the viewer emptied, pages added, a
    // later failure's box) comes after them. With no box to show, `next`
    // runs at once. `next`'s end is the end.
    Outcome thenShown(std::function<Outcome()> next) &&;

private:
    friend Outcome guarded(const std::function<Outcome()>&, std::function<Outcome(const MirlError&)>,
                           const QString&);
    friend Outcome writeOrOfferRetry(std::function<Outcome()>, std::function<Outcome()>);
    // A save found its file held by a save elsewhere (`lock` is the lock's
    // refusal): the window offers to try again. `answered(true)` tries
    // again; `answered(false)` goes on as the procedure does when the user
    // stops.
    static Outcome busy(const MirlError& lock, std::function<Outcome(bool retry)> answered);
    // The open question's continuation, run through `wrap`.
    Outcome resumed(std::function<Outcome(const std::function<Outcome()>& resume)> wrap) &&;

    struct Ask {
        Box question;
        std::optional<MirlError> lock;
        std::function<Outcome(int)> answered;
        bool nothing = false; // no question: shown, then answered
    };
    Kind kind_ = Kind::Done;
    std::vector<Report> reports_;
    std::shared_ptr<const Ask> ask_;
};

// Runs `body`; a failure it throws, now or when a later answer makes it go
// on, becomes `onError(e)` (an exception that is no MirlError as number 0
// with `source`). The procedure's own handler, around a procedure that asks.
Outcome guarded(const std::function<Outcome()>& body, std::function<Outcome(const MirlError&)> onError,
                const QString& source);

// The one way to retry a busy save. Runs `write`; while a save elsewhere
// holds its file, asks to try again: Retry runs `write` again, stopping
// goes on with `stopped()`. What `write` ends with once it went through;
// any other failure is thrown. `write` runs again after the procedure has
// returned: it captures values and what outlives the window's handler.
Outcome writeOrOfferRetry(std::function<Outcome()> write, std::function<Outcome()> stopped);

// ---- Chained procedures ----

// One step of a chained procedure: runs `body`; a MirlError it throws
// becomes `failed(e)` (the step's box), and the procedure goes on.
Outcome step(const std::function<void()>& body, const std::function<Outcome(const MirlError&)>& failed);

// A chained procedure's steps, in order.
using Steps = std::vector<std::function<Outcome()>>;
// Runs each step once the boxes of the step before have been shown, whether
// it went through or not; ends done after the last. A step runs after the
// procedure has returned: it captures values and what outlives the window's
// handler.
Outcome inTurn(Steps steps);

// A value and the outcome of the procedure that made it (the value is the
// procedure's "nothing" when the outcome is not done).
template <class T>
struct [[nodiscard]] Result {
    T value{};
    Outcome outcome;
};

} // namespace mirl::core
