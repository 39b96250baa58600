/*
 * Reorders, filters and sorts the TIFF import list as plain string lists, with the selection
 * passed as a parallel list of flags. Both moves share one pass that copies unselected entries and
 * swaps each selected one with its neighbour.
 */
#include "records/ImportList.h"

#include <algorithm>

namespace mirl::records {

namespace {

// A flag list shorter than the entries counts the remaining entries as not selected.
bool isSelected(const QList<bool>& selected, int i) {
    return i < selected.size() && selected.at(i);
}

// Both moves walk the list once, copying the entries that are not
// selected; a selected entry changes places with its neighbour on the side
// it moves to.
ImportListMove moveSelected(const QStringList& entries, const QList<bool>& selected, bool down) {
    ImportListMove out;
    // It starts at 0, so a list with nothing selected reports the first entry as the selection.
    out.select = 0;
    for (int i = 0; i < entries.size(); ++i) {
        if (!isSelected(selected, i)) {
            out.entries << entries.at(i);
            continue;
        }
        // A selected entry at the edge it moves toward cancels the whole move and returns the list
        // unchanged.
        if (i == (down ? entries.size() - 1 : 0)) return {false, entries, -1};
        if (down) {
            out.select = i + 1;
            // Example: [a,b,c] with a selected, moved down, gives [b,a,c] and selects 1.
            out.entries << entries.at(i + 1) << entries.at(i);
            ++i; // the entry moved up is passed over
        } else {
            out.select = i - 1;
            // The last entry copied so far goes behind the selected one, so [a,b,c] with b and c
            // selected, moved up, gives [b,c,a].
            const QString before = out.entries.takeLast();
            out.entries << entries.at(i) << before;
        }
    }
    out.moved = true;
    // An empty list has no entry to select.
    if (out.entries.isEmpty()) out.select = -1;
    return out;
}

} // namespace

ImportListMove moveDown(const QStringList& entries, const QList<bool>& selected) {
    return moveSelected(entries, selected, true);
}

ImportListMove moveUp(const QStringList& entries, const QList<bool>& selected) {
    return moveSelected(entries, selected, false);
}

QStringList unselected(const QStringList& entries, const QList<bool>& selected) {
    QStringList out;
    for (int i = 0; i < entries.size(); ++i)
        if (!isSelected(selected, i)) out << entries.at(i);
    return out;
}

QStringList selectedEntries(const QStringList& entries, const QList<bool>& selected) {
    QStringList out;
    for (int i = 0; i < entries.size(); ++i)
        if (isSelected(selected, i)) out << entries.at(i);
    return out;
}

QStringList chosenEntries(const QStringList& chosen) {
    QStringList sorted = chosen;
    // A single choice is kept as it is. The stable sort keeps paths that differ only in case in
    // the order they were chosen.
    if (sorted.size() > 1)
        std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
    return sorted;
}

QStringList droppedEntries(const QStringList& names) {
    QStringList out;
    for (const QString& name : names) {
        // Example: "scan.tiff" ends in "TIFF" and "a.Tif" ends in ".TIF"; a name shorter than four
        // characters is compared whole.
        const QString end = name.right(4).toUpper();
        if (end == QLatin1String(".TIF") || end == QLatin1String("TIFF")) out << name;
    }
    return out;
}

} // namespace mirl::records
