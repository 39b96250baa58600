#pragma once
// Which commands of the console's Edit menu are available where: the table
// applied before the tree's context menu opens, and the table applied when a
// mouse button goes down on the list. The menu bar and the context menus
// show the same items, so a state set here holds everywhere until it is set
// again.

#include <QString>

#include <array>

namespace mirl::admin::console {

// The Edit menu's items that the tables set, in table order.
enum Item {
    Users,
    NewUser,
    EditUser,
    DelUser,
    Groups,
    NewGrp,
    EditGrp,
    DelGrp,
    Logging,
    Auth,
    Ret,
    ViewHist,
    Sort,
    ExpList,
    kItemCount
};

enum class State : char {
    On,
    Off,
    Keep,       // left as it is
    Rows,       // on when the list holds an entry, else off
    RowsOrKeep, // on when the list holds an entry, else left as it is
};

// What the row says about the list's entry under the pointer.
enum class Entry : char { Any, None, One };

struct MenuRow {
    const char* node; // tree node key
    Entry entry;
    std::array<State, kItemCount> items;
    const char* exportCaption; // nullptr: the caption stays
    int multiSelect;           // 1 on, 0 off, -1 unchanged
};

// The row applied before the tree's context menu (none for other nodes).
const MenuRow* treeRow(const QString& node);
// The row applied on a mouse press on the list.
const MenuRow* listRow(const QString& node, bool entrySelected);

} // namespace mirl::admin::console
