#pragma once
// Running a drag through one hook, as execModal does for dialogs: every drag
// the programs start goes through execDrag, so a test can carry it to its
// drop target with the drag events a desktop would send.

#include <Qt>

#include <functional>

class QAbstractItemView;
class QDrag;
class QDropEvent;
class QObject;

namespace mirl::ui {

// Plays the drag: delivers it and returns the drop action taken, as
// QDrag::exec would with the same arguments.
using DragHandler =
    std::function<Qt::DropAction(QDrag&, Qt::DropActions supported, Qt::DropAction defaultAction)>;

// Runs the handler in force, else the platform's drag.
Qt::DropAction execDrag(QDrag& drag, Qt::DropActions supported,
                        Qt::DropAction defaultAction = Qt::IgnoreAction);
// Installs a handler (empty restores the platform's drag); returns the previous one.
DragHandler setDragHandler(DragHandler handler);

// The widget a drop came from: the event's own source, or the source of the
// drag a handler is playing (the platform knows nothing of that one).
QObject* dragSource(const QDropEvent& event);

// An item view's drag of its selected items, as QAbstractItemView starts it;
// the drop target does the work, so nothing is removed from the source.
void startItemDrag(QAbstractItemView& view, Qt::DropActions supported);

} // namespace mirl::ui
