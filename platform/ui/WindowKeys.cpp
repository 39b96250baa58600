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

// A key its widget did not claim is offered to the shortcuts; claiming it
// here for an open pop-up (a drop-down list, a menu) or a cell editor lets
// the key go to that widget instead. Multi-line editors claim the keys
// themselves.
class StandAside final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType()) return false;
        auto* ke = static_cast<QKeyEvent*>(event);
        if (!isEnterOrEscape(ke->key())) return false;
        auto* w = static_cast<QWidget*>(watched);
        // Claimed, and still delivered: the pop-up and the delegate act on
        // the override or on the key press that follows.
        if (w->window() == QApplication::activePopupWidget() || inCellEditor(w)) ke->accept();
        return false;
    }
};

void standAsideOnce() {
    static StandAside* filter = nullptr;
    if (filter) return;
    filter = new StandAside(qApp);
    qApp->installEventFilter(filter);
}

class WindowKeys final : public QObject {
public:
    WindowKeys(QWidget* window, QAbstractButton* cancel) : QObject(window), window_(window), cancel_(cancel) {
        standAsideOnce();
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

void useWindowKeys(QWidget* window, QAbstractButton* cancel) {
    new WindowKeys(window, cancel);
}

} // namespace mirl::ui
