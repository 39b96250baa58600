#pragma once
// One row of the Field Manager's lists, and the move a drag and drop makes.

#include <QList>
#include <QString>

namespace mirl::designer {

struct FieldRow {
    QString name;      // the column's name
    QString typeName;  // "Text", "Integer", "Date/Time" or another type word
    int size = 0;      // the column's declared size; 9 for "Integer"
    QString docuShare; // "Title", "Summary", "Keyword", "Description" or ""

    bool operator==(const FieldRow&) const = default;
};

// Moves row `dragged` as a drop on row `target` does: before the target row,
// or to the end when `target` is outside the rows (a drop below them).
// Dropping a row on itself changes nothing. Returns the moved row's new
// position, or -1 when nothing moved.
template <typename T> int moveRow(QList<T>& rows, int dragged, int target) {
    if (dragged < 0 || dragged >= rows.size() || target == dragged) return -1;
    const T row = rows.at(dragged);
    int at;
    if (target < 0 || target >= rows.size()) {
        rows.append(row);
        at = int(rows.size()) - 1;
    } else {
        rows.insert(target, row);
        at = target;
    }
    // The insert may have shifted the dragged row down by one.
    const int old = (at <= dragged) ? dragged + 1 : dragged;
    rows.removeAt(old);
    return old < at ? at - 1 : at;
}

} // namespace mirl::designer
