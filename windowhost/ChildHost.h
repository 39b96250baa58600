#pragma once
// What a window needs of the main window to live in it as an MDI child,
// without the main window's class: the client area, showing a child, the
// list of children in a Window menu, and the owner of dialogs.

#include <QList>

class QAction;
class QMdiArea;
class QMenu;
class QWidget;

namespace mirl::windowhost {

class ChildHost {
public:
    virtual ~ChildHost() = default;
    // The client area that holds the child windows.
    virtual QMdiArea* mdiArea() const = 0;
    // Shows a loaded child (again), makes it the active one and gives it the focus.
    virtual void showChild(QWidget* w) = 0;
    // Lists the visible child windows at the end of `menu` (after a
    // separator), the active one checked; `entries` holds the rows added
    // before, which are removed first.
    virtual void listWindows(QMenu* menu, QList<QAction*>& entries) = 0;
    // The main window itself: the owner of dialogs, whose icon children take.
    virtual QWidget* ownerWindow() = 0;
};

// What a window moves and sizes to keep its position: its MDI frame when it
// is a child window, else the window itself.
QWidget* frameOf(QWidget* w);

} // namespace mirl::windowhost
