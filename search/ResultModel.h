#pragma once
// The result list's rows: a model over the hits of one run, so that a list
// of any length is shown at once and scrolled without building a widget
// per row.

#include "search/SearchRun.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

namespace mirl::search {

class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, TagRole, IconKeyRole };

    explicit ResultModel(QObject* parent = nullptr);

    void setColumns(const QStringList& titles);
    const QStringList& columns() const { return titles_; }
    void setColumnTitle(int column, const QString& title);
    void setHits(QList<Hit> hits);
    void clearRows();
    void clearAll();
    const QList<Hit>& hits() const { return hits_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The small images by key: "Doc", "Open", "Closed", "ArchDoc", "ArchFol".
    static QIcon image(const QString& key);

private:
    QStringList titles_;
    QList<Hit> hits_;
};

} // namespace mirl::search
