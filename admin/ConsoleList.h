#pragma once
// The console's list: the model that shows a set of entries
// (ConsoleEntries.h) under a set of columns.
// Every model the list shows answers the same roles (ListRoles.h), so the
// console reads an entry's key, tag and cells alike whatever area it shows.

#include "admin/ConsoleEntries.h"
#include "admin/ListRoles.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QVariant>

#include <functional>

namespace mirl::admin {

class EntryModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setColumns(const QList<ListColumn>& columns);
    const QList<ListColumn>& columns() const { return columns_; }
    void clearEntries();
    void append(const ListEntry& e);
    const ListEntry& entry(int row) const { return entries_.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<ListColumn> columns_;
    QList<ListEntry> entries_;
};

// The list view: reports mouse presses to the console, which decides the
// selection the press makes, and double-clicks.
class ConsoleList final : public QTreeView {
    Q_OBJECT
public:
    explicit ConsoleList(QWidget* parent = nullptr);
    std::function<void(Qt::MouseButton, const QPoint&)> onPress;
    std::function<void()> onDoubleClick;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

} // namespace mirl::admin
