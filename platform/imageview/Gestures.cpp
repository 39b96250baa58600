/*
 * Counts user gestures with an event filter on the application: each new press increments count_,
 * and a release clears down_ so now() points at the next gesture. One press is delivered to
 * several objects, so a press with the same timestamp and key as the one still down is not counted
 * again.
 */
#include "platform/imageview/Gestures.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>

namespace mirl::imageview {

Gestures& Gestures::get() {
    static QPointer<Gestures> g;
    if (!g) {
        g = new Gestures(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(g);
    }
    return *g;
}

bool Gestures::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
    case QEvent::TabletPress: {
        // One press reaches the window and then each widget it passes to.
        const auto* in = static_cast<const QInputEvent*>(e);
        // -1 for presses that are not keys, so two different keys with one timestamp still count
        // twice.
        const int which = e->type() == QEvent::KeyPress ? static_cast<const QKeyEvent*>(e)->key() : -1;
        if (!down_ || in->timestamp() != pressTime_ || which != pressKey_) ++count_;
        down_ = true;
        pressTime_ = in->timestamp();
        pressKey_ = which;
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletRelease:
        down_ = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, e);
}

} // namespace mirl::imageview
