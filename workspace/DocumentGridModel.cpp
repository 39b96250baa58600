/*
 * Adapts a db::Recordset to Qt's table model and keeps a recordset-style cursor over it for the
 * workspace's commands. setRows swaps in a new query result: if the column names differ it resets
 * the model, and if they match it removes all rows and then inserts the new ones, so the view
 * keeps its headings. The cursor is the recordset's own position, moved by the methods below.
 * dropCurrent removes the cursor's row and sets dropped_; until another move clears the flag,
 * value and setValue do nothing and the next moveNext only clears the flag.
 */
#include "workspace/DocumentGridModel.h"

#include <QDate>
#include <QDateTime>

namespace mirl::workspace {

DocumentGridModel::DocumentGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void DocumentGridModel::setRows(db::Recordset rows) {
    // The same columns again (another folder, the list read again): the rows
    // are replaced and the headings stay, so the view does not lay out its
    // headings afresh, which costs more than the rows themselves.
    const bool sameColumns = rows_.isOpen() && rows.isOpen() && columnNames() == [&rows] {
        // The incoming recordset's field names in order. Both recordsets must be open, so a first
        // load, or a closed list on either side, always takes the reset path.
        QStringList names;
        for (const db::FieldInfo& f : rows.fields())
            names << f.name;
        return names;
    }();
    if (!sameColumns) {
        beginResetModel();
        rows_ = std::move(rows);
        dropped_ = false;
        // An empty recordset is left at bof/eof, so hasCurrentRow is false and currentRow is -1.
        if (rows_.isOpen() && rows_.recordCount() > 0) rows_.moveFirst();
        endResetModel();
        return;
    }
    if (count() > 0) {
        // The old rows are replaced by an empty recordset with the same fields before
        // endRemoveRows, so count() is already 0 when the view is told the rows are gone.
        beginRemoveRows(QModelIndex(), 0, count() - 1);
        rows_ = db::Recordset(rows.fields(), {});
        endRemoveRows();
    }
    const int n = rows.recordCount();
    // Qt needs first <= last, so an empty result brackets nothing: 3 rows insert 0..2, and 0 rows
    // insert none.
    if (n > 0) beginInsertRows(QModelIndex(), 0, n - 1);
    rows_ = std::move(rows);
    dropped_ = false;
    if (rows_.recordCount() > 0) rows_.moveFirst();
    if (n > 0) endInsertRows();
}

int DocumentGridModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: no index has child rows.
    return parent.isValid() ? 0 : count();
}

int DocumentGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !rows_.isOpen() ? 0 : rows_.fieldCount();
}

QVariant DocumentGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const QVariant v = rows_.valueAt(index.row(), index.column());
    if (v.isNull()) return QString();
    // Dates as the windows show them.
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("MM/dd/yyyy"));
    if (v.typeId() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("MM/dd/yyyy"));
    return v.toString();
}

QVariant DocumentGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Rows are numbered from 1, so section 0 is headed 1.
    if (orientation == Qt::Vertical) return section + 1;
    if (!rows_.isOpen() || section < 0 || section >= rows_.fieldCount()) return {};
    return rows_.field(section).name;
}

void DocumentGridModel::setCurrentRow(int row) {
    dropped_ = false;
    // Recordset positions are 1-based, so row 0 becomes position 1. Clearing dropped_ lets the
    // next moveNext move again.
    rows_.setAbsolutePosition(row + 1);
}

void DocumentGridModel::moveFirst() {
    dropped_ = false;
    if (rows_.isOpen()) rows_.moveFirst();
}

void DocumentGridModel::moveNext() {
    if (dropped_) {
        // The row after the deleted one already stands in its place.
        dropped_ = false;
        return;
    }
    rows_.moveNext();
}

void DocumentGridModel::movePrevious() {
    dropped_ = false;
    rows_.movePrevious();
}

bool DocumentGridModel::findForward(int column, qint64 value) {
    dropped_ = false;
    if (!rows_.isOpen()) return false;
    // The search starts at the current row itself. A cursor before the first row steps onto it
    // first. Null cells never match, not even 0, and with no match the cursor ends past the last
    // row.
    while (!rows_.eof()) {
        if (!rows_.bof()) {
            const QVariant v = rows_.value(column);
            if (!v.isNull() && v.toLongLong() == value) return true;
        }
        rows_.moveNext();
    }
    return false;
}

QVariant DocumentGridModel::value(int column) const {
    // Nothing is read from the place a dropped row held.
    if (!hasCurrentRow() || dropped_) return {};
    return rows_.value(column);
}

void DocumentGridModel::setValue(int column, const QVariant& value) {
    const int row = currentRow();
    if (row < 0 || dropped_) return;
    // Only the in-memory row changes; the one cell is signalled so the grid repaints it.
    rows_.setValueAt(row, column, value);
    emit dataChanged(index(row, column), index(row, column));
}

void DocumentGridModel::dropCurrent() {
    const int row = currentRow();
    // A second drop before any move does nothing, so one deletion never removes two rows.
    if (row < 0 || dropped_) return;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.removeRow(row);
    endRemoveRows();
    dropped_ = true;
}

QStringList DocumentGridModel::columnNames() const {
    QStringList names;
    // A closed recordset gives an empty list, which setRows's comparison relies on.
    if (!rows_.isOpen()) return names;
    for (const db::FieldInfo& f : rows_.fields())
        names << f.name;
    return names;
}

} // namespace mirl::workspace
