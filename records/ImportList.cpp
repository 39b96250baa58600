#include "records/ImportList.h"

#include <algorithm>

namespace mirl::records {

namespace {

bool isSelected(const QList<bool>& selected, int i) {
    return i < selected.size() && selected.at(i);
}

} // namespace

ImportListMove moveDown(const QStringList& entries, const QList<bool>& selected) {
    ImportListMove out;
    out.select = 0;
    for (int i = 0; i < entries.size(); ++i) {
        if (!isSelected(selected, i)) {
            out.entries << entries.at(i);
            continue;
        }
        if (i == entries.size() - 1) return {false, entries, -1};
        out.select = i + 1;
        out.entries << entries.at(i + 1) << entries.at(i);
        ++i; // the entry moved up is passed over
    }
    out.moved = true;
    if (out.entries.isEmpty()) out.select = -1;
    return out;
}

ImportListMove moveUp(const QStringList& entries, const QList<bool>& selected) {
    ImportListMove out;
    out.select = 0;
    for (int i = 0; i < entries.size(); ++i) {
        if (!isSelected(selected, i)) {
            out.entries << entries.at(i);
            continue;
        }
        if (i == 0) return {false, entries, -1};
        out.select = i - 1;
        const QString before = out.entries.takeLast();
        out.entries << entries.at(i) << before;
    }
    out.moved = true;
    if (out.entries.isEmpty()) out.select = -1;
    return out;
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
    if (sorted.size() > 1)
        std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
    return sorted;
}

QStringList droppedEntries(const QStringList& names) {
    QStringList out;
    for (const QString& name : names) {
        const QString end = name.right(4).toUpper();
        if (end == QLatin1String(".TIF") || end == QLatin1String("TIFF")) out << name;
    }
    return out;
}

} // namespace mirl::records
