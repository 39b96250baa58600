#pragma once
// Counts the paint events a widget gets while this lives: a window that
// repaints while a command waits is alive.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace mirl::test {

class Repaints : public QObject {
public:
    explicit Repaints(QWidget* w) : w_(w) { w->installEventFilter(this); }
    ~Repaints() override {
        if (w_) w_->removeEventFilter(this);
    }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count_;
        return false;
    }

private:
    QPointer<QWidget> w_;
    int count_ = 0;
};

} // namespace mirl::test
