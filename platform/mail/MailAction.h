#pragma once
// One user action on the mail stores (opening a folder, loading a message,
// filling a folder tree). The store calls a thread makes for it share one
// deadline, counted from the action's start, however many commands and
// connections they take; and they end soon after the action is cancelled
// (its window closed). A call made outside any action is an action of its
// own.

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <atomic>

namespace mirl::mail {

class MailAction {
public:
    MailAction() { started_.start(); }
    MailAction(const MailAction&) = delete;
    MailAction& operator=(const MailAction&) = delete;

    // Any thread may cancel; the calls notice within a fraction of a second.
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

    // The deadline that ends the action `ms` after it started.
    QDeadlineTimer deadline(qint64 ms) const;

    // The action the calling thread works for; none outside one.
    static MailAction* current();

    // Makes `action` the calling thread's action while it lives.
    class Scope {
    public:
        explicit Scope(MailAction& action);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        MailAction* previous_;
    };

private:
    QElapsedTimer started_;
    std::atomic<bool> cancelled_{false};
};

} // namespace mirl::mail
