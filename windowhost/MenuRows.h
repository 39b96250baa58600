#pragma once
// Menu rows and toolbar buttons under the names the windows give them, as
// the main window and the document workspace build them.

#include <QList>
#include <QString>

#include <functional>
#include <initializer_list>

class QAction;
class QMenu;
class QObject;
class QToolBar;

namespace mirl::windowhost {

// A row of `under` named `name`.
QAction* menuRow(QMenu* under, const char* name, const QString& caption, bool enabled = true);
// A separator row named `name`.
QAction* menuSeparator(QMenu* under, const char* name);
// A submenu of `under`; `head` receives the row that opens it, named as
// the submenu.
QMenu* subMenu(QMenu* under, QAction*& head, const char* name, const QString& caption, bool enabled = true);

// Check mark of a toggle row: checkable only while checked, so that an
// unchecked row shows no empty box.
void setMark(QAction* item, bool checked);

// A toolbar button: its key (nullptr for a separator) and tool tip.
struct ToolbarButton {
    const char* key;
    const char* tip;
};
// Adds the buttons in order, each with its picture (toolbarIcon), its key as
// its name and a click that calls `click` with the key. Returns every entry,
// separators included, so that entry i is button i + 1.
QList<QAction*> addToolbarButtons(QToolBar* bar, std::initializer_list<ToolbarButton> buttons, QObject* context,
                                  const std::function<void(const QString&)>& click);
// Button `index` (from 1), or the one with `key`; nullptr when there is none.
QAction* toolbarButton(const QList<QAction*>& buttons, int index);
QAction* toolbarButton(const QList<QAction*>& buttons, const QString& key);

} // namespace mirl::windowhost
