#pragma once
// The rows of the workspace's document grid, with a current row as a
// recordset has one: before the first row, on a row, or past the last. The
// grid view shows the rows and follows the current row; the row values are
// read once per query and handed to the view on demand.

#include "platform/db/Recordset.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace mirl::workspace {

class DocumentGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DocumentGridModel(QObject* parent = nullptr);

    // New rows; the first row is current (none when there is none).
    void setRows(db::Recordset rows);
    const db::Recordset& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // ---- The current row ----
    int count() const { return rows_.isOpen() ? rows_.recordCount() : 0; }
    bool empty() const { return count() == 0; }
    // Before the first row / past the last (both when there is no row).
    bool atStart() const { return !rows_.isOpen() || rows_.bof(); }
    bool atEnd() const { return !rows_.isOpen() || rows_.eof(); }
    bool hasCurrentRow() const { return !atStart() && !atEnd(); }
    // 0-based row, or -1 when there is no current row.
    int currentRow() const { return hasCurrentRow() ? rows_.absolutePosition() - 1 : -1; }
    // 1-based; -2 before the first row, -3 past the last, -1 when never read.
    int position() const { return rows_.absolutePosition(); }
    void setCurrentRow(int row);
    void moveFirst();
    void moveNext();
    void movePrevious();
    // Searches forward from the current row for the first row whose column
    // holds `value` (as a number); stops past the last row when none does.
    bool findForward(int column, qint64 value);

    // Values of the current row (null when there is none).
    QVariant value(int column) const;
    // Shows a value saved by other means in the current row.
    void setValue(int column, const QVariant& value);
    // Drops the current row (deleted by other means). Until the next move
    // the deleted row's place is current: moveNext goes to the row after it,
    // movePrevious to the row before it.
    void dropCurrent();

    QStringList columnNames() const;
    int columnIndex(const QString& name) const { return rows_.isOpen() ? rows_.fieldIndex(name) : -1; }

private:
    db::Recordset rows_;
    bool dropped_ = false;
};

} // namespace mirl::workspace
