/*
 * Holds the console list's rows and columns and the view that shows them. EntryModel keeps
 * ListEntry values under ListColumn headers. It answers the standard roles from an entry's text,
 * cells, icon, tool tip and dimmed flag, and the list roles from its key and tag. ConsoleList
 * leaves the selection of any button but the left one to the console: it passes presses and left
 * double-clicks to the onPress and onDoubleClick callbacks.
 */
#include "admin/ConsoleList.h"

#include "admin/Pictures.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>

namespace mirl::admin {

void EntryModel::setColumns(const QList<ListColumn>& columns) {
    beginResetModel();
    columns_ = columns;
    endResetModel();
}

// An empty list returns early, so clearing it again signals no reset to the view.
void EntryModel::clearEntries() {
    if (entries_.isEmpty()) return;
    beginResetModel();
    entries_.clear();
    endResetModel();
}

// The new row's number is the current count, so the view is told of one row added at the end
// rather than reset.
void EntryModel::append(const ListEntry& e) {
    const int row = int(entries_.size());
    beginInsertRows({}, row, row);
    entries_.append(e);
    endInsertRows();
}

int EntryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

int EntryModel::columnCount(const QModelIndex& parent) const {
    // Without column headers the entries still show in one column.
    return parent.isValid() ? 0 : qMax(1, int(columns_.size()));
}

QVariant EntryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size()) return {};
    const ListEntry& e = entries_.at(index.row());
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (col == 0) return e.text;
        // Column n shows cells[n-1]; an entry with two cells shows nothing in column 3 or later.
        return col - 1 < e.cells.size() ? e.cells.at(col - 1) : QString();
    case Qt::DecorationRole:
        return col == 0 && !e.icon.isEmpty() ? QVariant(adminIcon(e.icon)) : QVariant();
    case Qt::ToolTipRole:
        return e.toolTip.isEmpty() ? QVariant() : QVariant(e.toolTip);
    case Qt::ForegroundRole:
        if (!e.dimmed) return {};
        // A dimmed entry's first column takes the palette's Dark colour and its other columns a
        // fixed dark grey.
        return col == 0 ? QBrush(QGuiApplication::palette().color(QPalette::Dark))
                        : QBrush(QColor(64, 64, 64));
    case KeyRole:
        return e.key;
    case TagRole:
        return e.tag;
    default:
        return {};
    }
}

QVariant EntryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // With no columns set, the single column that columnCount still reports has no header text.
    return section < columns_.size() ? QVariant(columns_.at(section).header) : QVariant();
}

ConsoleList::ConsoleList(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void ConsoleList::mousePressEvent(QMouseEvent* e) {
    // The left button selects as a list does (with Ctrl and Shift while
    // several entries may be selected); the console decides what any other
    // button selects.
    if (e->button() == Qt::LeftButton) QTreeView::mousePressEvent(e);
    // The callback runs for every button, after the base handling of a left press, so the console
    // sees the selection that press made; other buttons never reach the base handler and select
    // nothing by themselves.
    if (onPress) onPress(e->button(), e->position().toPoint());
}

void ConsoleList::mouseDoubleClickEvent(QMouseEvent* e) {
    QTreeView::mouseDoubleClickEvent(e);
    // The callback follows the base handling and fires only for the left button.
    if (e->button() == Qt::LeftButton && onDoubleClick) onDoubleClick();
}

} // namespace mirl::admin
