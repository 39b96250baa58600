/*
 * Builds Outcome values. Each holds a kind, a list of reports (an optional error plus the box that
 * shows it) and, when user input is needed, an Ask holding a box and the continuation its answer
 * runs. The combinators chain work across asks by wrapping the pending continuation rather than
 * running anything early, so a caller shows the box, calls answer and receives the next Outcome.
 * writeOrOfferRetry, step, inTurn and guarded turn exceptions and step lists into this form.
 */
#include "core/Outcome.h"

#include "platform/base/FileLock.h"
#include "platform/ui/BoxStyle.h"

namespace mirl::core {

Outcome Outcome::cancelled() {
    Outcome o;
    o.kind_ = Kind::Cancelled;
    return o;
}

// A failure with a box but no error, so error() gives null for it.
Outcome Outcome::stopped(Box why) {
    Outcome o;
    o.kind_ = Kind::Failed;
    o.reports_.push_back(Report{std::nullopt, std::move(why)});
    return o;
}

Outcome Outcome::failed(const QString& tag, const MirlError& e, Form form) {
    return failed(e, {ui::errorText(tag, e, form), ui::vbOKOnly});
}

Outcome Outcome::failed(const QString& tag, const std::exception& e, Form form) {
    // A MirlError keeps its details; any other exception becomes a MirlError built from 0, an
    // empty text and its what() text.
    if (auto* m = dynamic_cast<const MirlError*>(&e)) return failed(tag, *m, form);
    return failed(tag, MirlError(0, QString(), QString::fromUtf8(e.what())), form);
}

Outcome Outcome::failed(const MirlError& e, Box box) {
    Outcome o;
    o.kind_ = Kind::Failed;
    o.reports_.push_back(Report{e, std::move(box)});
    return o;
}

Outcome Outcome::ask(Box question, std::function<Outcome(int)> answered) {
    Outcome o;
    o.ask_ = std::make_shared<const Ask>(Ask{std::move(question), std::nullopt, std::move(answered)});
    return o;
}

Outcome Outcome::beforeWrite(std::function<Outcome()> next) {
    Outcome o;
    // An ask with an empty box and its last field set; the answer is ignored and next runs.
    o.ask_ = std::make_shared<const Ask>(Ask{Box{}, std::nullopt, [next](int) { return next(); }, true});
    return o;
}

Outcome Outcome::busy(const MirlError& lock, std::function<Outcome(bool)> answered) {
    Outcome o;
    o.ask_ = std::make_shared<const Ask>(
        Ask{Box{}, lock, [answered = std::move(answered)](int answer) { return answered(answer == ui::vbRetry); }});
    return o;
}

const MirlError* Outcome::error() const {
    // Null unless the outcome failed and its last report carries an error.
    if (kind_ == Kind::Done || kind_ == Kind::Cancelled || reports_.empty()) return nullptr;
    const Report& last = reports_.back();
    return last.error ? &*last.error : nullptr;
}

Outcome Outcome::answer(int answer) const {
    // Precondition: asks() is true.
    return ask_->answered(answer);
}

Outcome& Outcome::add(Outcome step) {
    // Only reports are taken; the step's kind is ignored, so a failure added here does not fail
    // this outcome.
    Q_ASSERT(!step.asks());
    for (Report& r : step.reports_)
        reports_.push_back(std::move(r));
    return *this;
}

Outcome Outcome::endWith(Outcome last) && {
    for (Report& r : last.reports_)
        reports_.push_back(std::move(r));
    kind_ = last.kind_;
    ask_ = std::move(last.ask_);
    return std::move(*this);
}

Outcome Outcome::resumed(std::function<Outcome(const std::function<Outcome()>& resume)> wrap) && {
    auto ask = ask_;
    // Keeps the question, lock and flag, and puts wrap around the old continuation, so work queued
    // on an ask runs only after its answer.
    ask_ = std::make_shared<const Ask>(
        Ask{ask->question, ask->lock,
            [ask, wrap = std::move(wrap)](int answer) { return wrap([&] { return ask->answered(answer); }); },
            ask->nothing});
    return std::move(*this);
}

Outcome Outcome::then(std::function<Outcome()> next) && {
    if (ask_)
        return std::move(*this).resumed([next](const std::function<Outcome()>& resume) {
            return resume().then(next);
        });
    // A failed or cancelled outcome ends the chain, and next never runs.
    if (kind_ != Kind::Done) return std::move(*this);
    return std::move(*this).endWith(next());
}

Outcome writeOrOfferRetry(std::function<Outcome()> write, std::function<Outcome()> stopped) {
    try {
        return write();
    } catch (const MirlError& e) {
        // Only a busy-lock MirlError offers a retry; other errors are rethrown. Retry calls write
        // again and may ask again; any other answer runs stopped.
        if (!FileLock::isBusy(e)) throw;
        return Outcome::busy(e, [write = std::move(write), stopped = std::move(stopped)](bool retry) {
            return retry ? writeOrOfferRetry(write, stopped) : stopped();
        });
    }
}

Outcome Outcome::thenShown(std::function<Outcome()> next) && {
    if (ask_)
        return std::move(*this).resumed(
            [next](const std::function<Outcome()>& resume) { return resume().thenShown(next); });
    // Unlike then, the kind is not checked, so next also runs after a failure or a cancel. Pending
    // reports move into an outcome whose answer-free ask runs next, so they are shown before next
    // starts.
    if (reports_.empty()) return std::move(*this).endWith(next());
    Outcome shown;
    shown.reports_ = std::move(reports_);
    shown.ask_ = std::make_shared<const Ask>(Ask{Box{}, std::nullopt, [next](int) { return next(); }, true});
    return shown;
}

Outcome step(const std::function<void()>& body, const std::function<Outcome(const MirlError&)>& failed) {
    try {
        body();
        // Only a MirlError becomes an outcome; other exceptions pass through.
        return {};
    } catch (const MirlError& e) {
        return failed(e);
    }
}

namespace {

Outcome fromStep(const std::shared_ptr<const Steps>& steps, std::size_t next) {
    if (next == steps->size()) return {};
    // Example: with three steps, step 0's reports are shown, then step 1 runs, and so on; a
    // failing step does not stop the later ones. The shared pointer keeps the list alive inside
    // the continuations.
    return (*steps)[next]().thenShown([steps, next] { return fromStep(steps, next + 1); });
}

} // namespace

Outcome inTurn(Steps steps) {
    return fromStep(std::make_shared<const Steps>(std::move(steps)), 0);
}

Outcome guarded(const std::function<Outcome()>& body, std::function<Outcome(const MirlError&)> onError,
                const QString& source) {
    Outcome o;
    try {
        o = body();
    } catch (const std::exception&) {
        // Any std::exception, MirlError or not, goes to onError as the error currentError builds
        // for source.
        return onError(currentError(source, QStringLiteral("Unknown failure")));
    }
    if (!o.asks()) return o;
    // The answer's continuation runs under the same handler.
    return std::move(o).resumed([onError, source](const std::function<Outcome()>& resume) {
        return guarded(resume, onError, source);
    });
}

} // namespace mirl::core
