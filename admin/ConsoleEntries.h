#pragma once
// What one entry of the console's list holds (key, text, icon, tag, further
// cells) and a column of the list, as the console's logic hands them to
// the list.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace mirl::admin {

struct ListColumn {
    QString header;
    QString key;
    int widthTwips = 0;
};

struct ListEntry {
    ListEntry() = default;
    ListEntry(QString k, QString t, QString i, QVariant g = {}, QStringList c = {})
        : key(std::move(k)), text(std::move(t)), icon(std::move(i)), tag(std::move(g)), cells(std::move(c)) {}

    QString key;
    QString text;
    QString icon; // image key, "" for none
    QVariant tag;
    QStringList cells; // the further columns, in order
    QString toolTip;
    bool dimmed = false; // shown greyed (a disabled account)
};

} // namespace mirl::admin
