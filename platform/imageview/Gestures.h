#pragma once
// The user's presses (mouse buttons, keys, touches) across the program, each
// counted once however many objects it is delivered to. A press and what
// follows until the next one make one gesture: a click that activates a
// window and presses a button there is one gesture.

#include <QObject>

namespace mirl::imageview {

class Gestures : public QObject {
public:
    // The one counter, watching the application from its first use.
    static Gestures& get();
    // The gesture under way (or the last one).
    quint64 current() const { return count_; }
    // The gesture something that happens now belongs to: the one whose
    // button or key is down, else the next one (the user acts on what they
    // see then).
    quint64 now() const { return down_ ? count_ : count_ + 1; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    using QObject::QObject;
    quint64 count_ = 0;
    bool down_ = false;
    quint64 pressTime_ = 0;
    int pressKey_ = -1;
};

} // namespace mirl::imageview
