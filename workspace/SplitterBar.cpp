/*
 * Forwards mouse press, move and release on the bar to the three callbacks, any of which may be
 * unset. It accepts every such event, so none reaches the parent.
 */
#include "workspace/SplitterBar.h"

#include <QMouseEvent>

namespace mirl::workspace {

SplitterBar::SplitterBar(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SizeHorCursor);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Mid);
}

void SplitterBar::mousePressEvent(QMouseEvent* e) {
    if (onDown) onDown();
    e->accept();
}

void SplitterBar::mouseMoveEvent(QMouseEvent* e) {
    if (onMove) onMove(qRound(e->position().x()));
    e->accept();
}

void SplitterBar::mouseReleaseEvent(QMouseEvent* e) {
    if (onUp) onUp();
    e->accept();
}

} // namespace mirl::workspace
