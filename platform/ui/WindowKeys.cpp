#include "platform/ui/WindowKeys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

namespace mirl::ui {
namespace {

bool isEnterOrEscape(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// The widget is a cell editor of a grid or list: the editor's delegate
// commits on Enter and cancels on Escape.
bool inCellEditor(const QWidget* w) {
    for (const QWidget* p = w ? w->parentWidget() : nullptr; p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p)) return true;
    return false;
}

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A push button that has the keyboard and can be pressed.
QPushButton* focusedButton(QObject* watched) {
    auto* b = qobject_cast<QPushButton*>(watched);
    return b && b->hasFocus() && b->isEnabled() && b->isVisible() ? b : nullptr;
}

// A key its widget did not claim is offered to the shortcuts; claiming it
// here for an open pop-up (a drop-down list, a menu), a cell editor or a
// focused push button lets the key go to that widget instead. Multi-line
// editors claim the keys themselves.
class KeyRules final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType()) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (!isEnterOrEscape(ke->key())) return false;
            auto* w = static_cast<QWidget*>(watched);
            // Claimed, and still delivered: the pop-up, the delegate and the
            // button act on the override or on the key press that follows.
            if (w->window() == QApplication::activePopupWidget() || inCellEditor(w) ||
                (isEnter(ke->key()) && focusedButton(w)))
                ke->accept();
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (!isEnter(ke->key())) return false;
            // A dialog's button that is not auto-default would pass Enter on
            // to the dialog, which presses its default button instead.
            if (QPushButton* b = focusedButton(watched)) {
                b->click();
                return true;
            }
        }
        return false;
    }
};

class WindowKeys final : public QObject {
public:
    WindowKeys(QWidget* window, QAbstractButton* cancel) : QObject(window), window_(window), cancel_(cancel) {
        useButtonEnter();
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
            auto* s = new QShortcut(QKeySequence(key), window);
            s->setContext(Qt::WidgetWithChildrenShortcut);
            connect(s, &QShortcut::activated, this, &WindowKeys::pressDefault);
        }
        if (cancel) {
            auto* s = new QShortcut(QKeySequence(Qt::Key_Escape), window);
            s->setContext(Qt::WidgetWithChildrenShortcut);
            connect(s, &QShortcut::activated, this, [this] {
                if (cancel_ && cancel_->isEnabled() && cancel_->isVisible()) cancel_->click();
            });
        }
    }

private:
    void pressDefault() {
        const auto buttons = window_->findChildren<QPushButton*>();
        for (QPushButton* b : buttons)
            if (b->isDefault() && b->isEnabled() && b->isVisibleTo(window_)) {
                b->click();
                return;
            }
    }

    QWidget* window_;
    QPointer<QAbstractButton> cancel_;
};

} // namespace

void useButtonEnter() {
    static QPointer<KeyRules> filter;
    if (filter || !qApp) return;
    filter = new KeyRules(qApp);
    qApp->installEventFilter(filter);
}

void useWindowKeys(QWidget* window, QAbstractButton* cancel) {
    new WindowKeys(window, cancel);
}

} // namespace mirl::ui
