#pragma once
// Acting as the user does: every action here is a real mouse or key event
// delivered through the window system (Qt's own delivery, as for a person at
// the screen), so event filters, default buttons, item editors, shortcuts and
// drags see what they would see. The window under the action is shown and
// made active first. An action a user could not take (a hidden or disabled
// widget, a menu row that is off, an item out of reach) fails the test and
// does nothing.

#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>

class QAbstractItemView;
class QComboBox;
class QListWidget;
class QListWidgetItem;
class QMainWindow;
class QMenu;
class QMenuBar;
class QTableWidget;
class QTableWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace mirl::test::user {

// Shows the widget's window if it is not shown and makes it the active one
// (and, inside a main window, the child window that holds it).
void bringToFront(QWidget* w);

// Mouse clicks on a widget, at its centre unless `at` (widget coordinates) is
// given. Returns false (and fails the test) when the user could not reach it.
bool click(QWidget* w, QPoint at = {}, Qt::KeyboardModifiers mods = {});
bool doubleClick(QWidget* w, QPoint at = {});
bool rightClick(QWidget* w, QPoint at = {});

// Items of trees, lists and tables: scrolled into view, then clicked on the
// item's centre (its text, for trees).
bool click(QAbstractItemView* view, const QModelIndex& index, Qt::KeyboardModifiers mods = {});
bool doubleClick(QAbstractItemView* view, const QModelIndex& index);
bool rightClick(QAbstractItemView* view, const QModelIndex& index);
bool click(QTreeWidget* tree, QTreeWidgetItem* item, int column = 0);
bool doubleClick(QTreeWidget* tree, QTreeWidgetItem* item, int column = 0);
bool rightClick(QTreeWidget* tree, QTreeWidgetItem* item, int column = 0);
// Opens a node by a click on its branch arrow.
bool expand(QTreeWidget* tree, QTreeWidgetItem* item);
bool click(QListWidget* list, QListWidgetItem* item);
bool doubleClick(QListWidget* list, QListWidgetItem* item);
bool click(QTableWidget* table, QTableWidgetItem* item);
bool doubleClick(QTableWidget* table, QTableWidgetItem* item);

// The close box of the window that holds `w`: for a child window inside a
// main window a click on the box of its title bar; for a window of its own
// the window manager's close (the title bar's box, Alt+F4), which comes
// through the window system, so a window that a modal window blocks does
// not get it. Returns false (and fails the test) when there is no box to
// click.
bool closeBox(QWidget* w);

// Lets the windows finish what the last action started (queued calls,
// widgets deleted later, layouts), as the event loop does between two
// actions of a user; also from inside a modal dialog's step.
void settle();

// Gives `w` the keyboard focus (as a Tab would) and presses a key there; the
// key goes where Qt sends it: the focus widget, an open popup, or a shortcut.
bool press(QWidget* w, int key, Qt::KeyboardModifiers mods = {});
inline bool pressEnter(QWidget* w) {
    return press(w, Qt::Key_Return);
}
inline bool pressEscape(QWidget* w) {
    return press(w, Qt::Key_Escape);
}
// A key to whatever has the focus now (an open popup, a cell editor).
void pressHere(int key, Qt::KeyboardModifiers mods = {});

// Focuses the box and types the text key by key (any Unicode). `replace`
// selects what is there first (Ctrl+A), so the typing replaces it.
bool type(QWidget* box, const QString& text, bool replace = true);

// Opens the drop-down list (a click on its arrow) and clicks the row with
// this text. Fails when there is no such row or it is off.
bool choose(QComboBox* box, const QString& text);

// Pastes the text into the box as the user does: on the clipboard, then
// Ctrl+V (after Ctrl+A when `replace`), so the box takes it as one edit.
bool paste(QWidget* box, const QString& text, bool replace = true);

// Chooses a menu row by its texts (without '&' and trailing "..."), from
// the menu bar down: {"File", "Exit"}. Clicks the title, then the rows.
bool chooseMenu(QMenuBar* bar, const QStringList& path);
bool chooseMenu(QMainWindow* window, const QStringList& path);
// A row of a menu already open (a pop-up menu); submenus by their texts.
bool chooseRow(QMenu* menu, const QStringList& path);
// The next pop-up menu to open (a context menu, a drop-down button's menu)
// is answered by choosing `path` in it; `opens` is what the user does to open
// it (a right click, say). Fails when no menu opens.
bool chooseInPopup(const std::function<void()>& opens, const QStringList& path);
// The texts of the menu's rows that are shown and on, without '&'.
QStringList enabledRows(QMenu* menu);

// Presses on `from` at `fromAt`, moves past the drag distance and drops on
// `to` at `toAt` (viewport coordinates for item views). Returns the drop
// action the target took; fails when no drag starts.
Qt::DropAction drag(QWidget* from, QPoint fromAt, QWidget* to, QPoint toAt, Qt::KeyboardModifiers mods = {});
Qt::DropAction drag(QTreeWidget* from, QTreeWidgetItem* item, QTreeWidget* to, QTreeWidgetItem* onto,
                    Qt::KeyboardModifiers mods = {});

// Drops files dragged from another program (a file manager) on `to` (an
// item view's viewport for a view), at its centre unless `at` is given.
// Returns the drop action the target took.
Qt::DropAction dropFiles(QWidget* to, const QStringList& files, QPoint at = {});

// Presses the left button on `w` at `from`, moves to `to` and lets go there:
// a line or a rectangle drawn with the mouse (not a drag and drop).
bool drawWithMouse(QWidget* w, QPoint from, QPoint to);

// The centre of an item in its view's viewport, scrolled into view.
QPoint centreOf(QAbstractItemView* view, const QModelIndex& index);

} // namespace mirl::test::user
