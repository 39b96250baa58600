#pragma once
// One user action on an outside server (a mail store, a WebDAV server, a
// directory): opening a folder, loading a message, a download, a listing.
// The calls a thread makes for it share one deadline, counted from the
// action's start, however many requests and connections they take; and they
// end soon after the action is cancelled (its window closed). A call made
// outside any action is an action of its own.

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <atomic>

namespace mirl {

class PeerAction {
public:
    PeerAction() { started_.start(); }
    PeerAction(const PeerAction&) = delete;
    PeerAction& operator=(const PeerAction&) = delete;

    // Any thread may cancel; the calls notice within a fraction of a second.
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

    // The deadline that ends the action `ms` after it started.
    QDeadlineTimer deadline(qint64 ms) const;

    // The action the calling thread works for; none outside one.
    static PeerAction* current();
    // Whether the calling thread's action was cancelled (false outside one).
    static bool currentCancelled() {
        const PeerAction* a = current();
        return a && a->cancelled();
    }

    // Makes `action` the calling thread's action while it lives.
    class Scope {
    public:
        explicit Scope(PeerAction& action);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PeerAction* previous_;
    };

private:
    QElapsedTimer started_;
    std::atomic<bool> cancelled_{false};
};

} // namespace mirl
