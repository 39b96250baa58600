/*
 * Holds the column titles and hits of one search run as a flat table model. setColumns and setHits
 * reset the whole model, and data() serves each hit's cells, plus its key, tag and image key
 * through custom roles. Images come from one cache shared by the whole process, built from the
 * current style's standard icons, with the archived images drawn over a plain one.
 */
#include "search/ResultModel.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QStyle>

namespace mirl::search {

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultModel::setColumns(const QStringList& titles) {
    // Changing the columns drops the hits too, because cells are read by column position and would
    // no longer line up with the new titles.
    beginResetModel();
    titles_ = titles;
    hits_.clear();
    endResetModel();
}

void ResultModel::setColumnTitle(int column, const QString& title) {
    if (column < 0 || column >= titles_.size()) return;
    titles_[column] = title;
    // Only the header text changes, so no reset is done and the rows stay as they are.
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void ResultModel::setHits(QList<Hit> hits) {
    beginResetModel();
    hits_ = std::move(hits);
    endResetModel();
}

void ResultModel::clearRows() {
    setHits({});
}

void ResultModel::clearAll() {
    setColumns({});
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(hits_.size());
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(titles_.size());
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= hits_.size()) return {};
    const Hit& h = hits_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // A hit with fewer cells than there are columns shows empty text in the missing columns
        // instead of reading past its list.
        return index.column() < h.cells.size() ? h.cells.at(index.column()) : QString();
    case Qt::DecorationRole:
        // Column 0 carries the hit's own image (marked or not), and column 1 the document image
        // for document hits only; IconKeyRole returns the same keys as text.
        if (index.column() == 0) return image(h.icon());
        if (index.column() == 1 && h.document) return image(QStringLiteral("Doc"));
        return {};
    case KeyRole:
        return h.key();
    case TagRole:
        return h.tag();
    case IconKeyRole:
        return index.column() == 0 ? h.icon()
                                   : (index.column() == 1 && h.document ? QStringLiteral("Doc") : QString());
    default:
        return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < titles_.size())
        return titles_.at(section);
    return {};
}

QIcon ResultModel::image(const QString& key) {
    // The cache is a function-local static filled on the first request for each key. Any key other
    // than the three plain ones falls into the archived branch, and only "ArchDoc" gets the file
    // image there.
    static QHash<QString, QIcon> cache;
    const auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    QStyle* style = QApplication::style();
    QIcon icon;
    if (key == QLatin1String("Doc"))
        icon = style->standardIcon(QStyle::SP_FileIcon);
    else if (key == QLatin1String("Open"))
        icon = style->standardIcon(QStyle::SP_DirOpenIcon);
    else if (key == QLatin1String("Closed"))
        icon = style->standardIcon(QStyle::SP_DirClosedIcon);
    else {
        // The archived images: the plain one with a filing box drawn over it.
        QPixmap pm = style
                         ->standardIcon(key == QLatin1String("ArchDoc") ? QStyle::SP_FileIcon
                                                                        : QStyle::SP_DirClosedIcon)
                         .pixmap(16, 16);
        QPainter p(&pm);
        p.setPen(QColor(60, 60, 60));
        p.setBrush(QColor(200, 160, 60));
        // The coordinates fit the 16x16 pixmap requested above; the line drawn across the box
        // splits it.
        p.drawRect(7, 8, 8, 7);
        p.drawLine(7, 10, 15, 10);
        p.end();
        icon = QIcon(pm);
    }
    cache.insert(key, icon);
    return icon;
}

} // namespace mirl::search
