/*
 * Keeps one process-wide drag handler and the drag it is playing. execDrag gives each drag to the
 * installed handler, or to QDrag::exec when none is installed. dragSource uses the recorded drag
 * while the handler runs. startItemDrag builds a drag from the view's drag-enabled selection and
 * sends it through execDrag.
 */
#include "platform/ui/DragRunner.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>

namespace mirl::ui {
namespace {
DragHandler& currentDrag() {
    static DragHandler h;
    return h;
}
QPointer<QDrag>& played() {
    static QPointer<QDrag> d;
    return d;
}
} // namespace

Qt::DropAction execDrag(QDrag& drag, Qt::DropActions supported, Qt::DropAction defaultAction) {
    // A copy, so a handler that installs another one while it runs still keeps its own function
    // alive.
    const DragHandler h = currentDrag();
    if (!h) return drag.exec(supported, defaultAction);
    // Set only for the handler's call, so dragSource finds it only while the handler's drop events
    // arrive.
    played() = &drag;
    const Qt::DropAction taken = h(drag, supported, defaultAction);
    played() = nullptr;
    return taken;
}

DragHandler setDragHandler(DragHandler handler) {
    DragHandler previous = std::move(currentDrag());
    currentDrag() = std::move(handler);
    return previous;
}

QObject* dragSource(const QDropEvent& event) {
    if (QObject* s = event.source()) return s;
    return played() ? played()->source() : nullptr;
}

void startItemDrag(QAbstractItemView& view, Qt::DropActions supported) {
    QModelIndexList items;
    const QModelIndexList selected =
        view.selectionModel() ? view.selectionModel()->selectedIndexes() : QModelIndexList();
    for (const QModelIndex& i : selected)
        if (i.flags() & Qt::ItemIsDragEnabled) items << i;
    if (items.isEmpty() || !view.model()) return;
    QMimeData* data = view.model()->mimeData(items);
    if (!data) return;
    auto* drag = new QDrag(&view);
    drag->setMimeData(data);
    Qt::DropAction def = view.defaultDropAction();
    // A default the supported set lacks becomes IgnoreAction: MoveAction with only CopyAction
    // supported gives IgnoreAction.
    if (def == Qt::IgnoreAction || !(supported & def)) def = Qt::IgnoreAction;
    execDrag(*drag, supported, def);
    drag->deleteLater();
}

} // namespace mirl::ui
