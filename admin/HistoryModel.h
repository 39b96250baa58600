#pragma once
// The access history for the console's list: every tblHistory row in the
// chosen order, read a page at a time as the list shows it, so a history of
// millions of rows opens and re-sorts at once. Rows carry the key "K"
// followed by the row's number. A page that cannot be read shows empty rows
// and is reported once per listing, after the paint that asked for it.

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace mirl {
class MirlError;
}
namespace mirl::core {
class Session;
}

namespace mirl::admin {

class HistoryModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    HistoryModel(core::Session& session, QObject* parent = nullptr);

    // Lists the history ordered by `sortBy`: one of the column keys UserID,
    // StationID, Funct, MainID, DocID, TS, optionally followed by " DESC"
    // (rows of equal value keep the order they were written in). Throws
    // MirlError for any other text and when the database fails.
    void load(const QString& sortBy);
    const QString& sortBy() const { return sortBy_; }

    // The column keys and headers, in order.
    static const QStringList& columnKeys();
    static const QStringList& headers();

    // Hands every row's six cells to `take`, in list order, a page at a time
    // from the database; stops when `take` returns false. Returns the rows
    // handed over.
    int forEachRow(const std::function<bool(const QStringList& cells)>& take);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void pageFailed(const mirl::MirlError& e);

private:
    struct Row {
        qint64 histID = 0;
        QStringList cells;
    };
    QList<Row> fetch(int offset, int count) const;
    const Row* row(int r) const;

    core::Session& s_;
    QString sortBy_;
    QString order_;   // the ORDER BY clause
    QString reverse_; // the same, backwards
    int count_ = 0;
    mutable QHash<int, QList<Row>> pages_;
    mutable QList<int> recent_; // page numbers, most recent last
    mutable bool failed_ = false; // reported for this listing
};

} // namespace mirl::admin
