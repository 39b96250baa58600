#pragma once
// The file list of the TIFF import dialog as plain data: its entries (full
// paths, the order in which they become pages), which of them are selected,
// and the list operations of the dialog. No window is needed to use them.

#include <QList>
#include <QString>
#include <QStringList>

namespace mirl::records {

struct ImportListMove {
    bool moved = false;  // false: the list stays exactly as it was
    QStringList entries; // the new order
    int select = -1;     // the entry selected afterwards
};

// Move Down: every selected entry changes places with the entry after it
// (which is then passed over). Nothing moves when the last entry is
// selected. Nothing selected leaves the order and selects the first entry.
ImportListMove moveDown(const QStringList& entries, const QList<bool>& selected);
// Move Up, the mirror: adjacent selected entries move up together; nothing
// moves when the first entry is selected.
ImportListMove moveUp(const QStringList& entries, const QList<bool>& selected);

// The entries that are not selected, in their order.
QStringList unselected(const QStringList& entries, const QList<bool>& selected);
// The selected entries, in list order.
QStringList selectedEntries(const QStringList& entries, const QList<bool>& selected);

// What one choice in the Open dialog adds: one file as it is; several sorted
// by full path without regard to case (among themselves only).
QStringList chosenEntries(const QStringList& chosen);

// The dropped names the list takes: those whose last four characters are
// ".TIF" or "TIFF" in any case, in the order delivered.
QStringList droppedEntries(const QStringList& names);

} // namespace mirl::records
