/*
 * A list model gives one row per page of a TIFF and shows a placeholder until that page's
 * thumbnail is decoded. Asking for a row's decoration queues the row, and a zero-interval timer
 * decodes up to four queued rows per turn of the event loop, skipping rows that the strip reports
 * are off screen. Decoded pixmaps go into a QCache limited to 120 pixmaps by default. Changing the
 * file or the thumbnail size resets the model, the cache and the queue. ThumbnailStrip shows the
 * model as a vertical list and gives pages numbered from 1.
 */
#include "platform/imageview/ThumbnailStrip.h"

#include "platform/imageview/PageDecoder.h"
#include "platform/imaging/TiffFile.h"

#include <QMouseEvent>
#include <QPainter>

namespace mirl::imageview {

namespace {
constexpr int kDecodesPerTurn = 4; // then the event loop gets a turn
// Each pixmap costs 1, so the cache holds 120 thumbnails.
constexpr int kDefaultCache = 120;
} // namespace

ThumbnailModel::ThumbnailModel(QObject* parent) : QAbstractListModel(parent) {
    cache_.setMaxCost(kDefaultCache);
    timer_.setSingleShot(true);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &ThumbnailModel::decodeQueued);
    // Builds the placeholder for the default size.
    setThumbSize(thumbSize_);
}

ThumbnailModel::~ThumbnailModel() = default;

void ThumbnailModel::setThumbSize(const QSize& size) {
    beginResetModel();
    thumbSize_ = size;
    placeholder_ = QPixmap(size);
    placeholder_.fill(QColor(235, 235, 235));
    // Thumbnails of the old size are dropped.
    cache_.clear();
    queue_.clear();
    endResetModel();
}

void ThumbnailModel::setFile(const QString& path) {
    std::unique_ptr<imaging::TiffFile> fresh;
    // An empty path leaves tiff_ null, which gives zero rows.
    if (!path.isEmpty()) fresh = std::make_unique<imaging::TiffFile>(path);
    take(std::move(fresh), path);
}

void ThumbnailModel::setFile(const imaging::TiffSnapshot& file) {
    std::unique_ptr<imaging::TiffFile> fresh;
    if (!file.isNull()) fresh = std::make_unique<imaging::TiffFile>(file);
    take(std::move(fresh), file.path());
}

imaging::TiffSnapshot ThumbnailModel::snapshot() const {
    return tiff_ ? tiff_->snapshot() : imaging::TiffSnapshot();
}

void ThumbnailModel::take(std::unique_ptr<imaging::TiffFile> fresh, const QString& path) {
    beginResetModel();
    tiff_ = std::move(fresh);
    path_ = path;
    cache_.clear();
    queue_.clear();
    endResetModel();
}

int ThumbnailModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !tiff_) return 0;
    return tiff_->pageCount();
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const {
    // A row past the page count gives an empty variant.
    if (!index.isValid() || !tiff_ || index.row() >= tiff_->pageCount()) return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        // Rows count from 0 and pages from 1: row 0 shows "1".
        return QString::number(row + 1);
    case Qt::DecorationRole:
        if (QPixmap* pm = cache_.object(row)) return *pm;
        // A row is queued only once, however often views ask for it.
        if (!queue_.contains(row)) queue_.append(row);
        if (!timer_.isActive()) timer_.start();
        return placeholder_;
    case Qt::SizeHintRole:
        // 8 pixels of width margin and 24 of height, leaving room for the number under the
        // thumbnail.
        return QSize(thumbSize_.width() + 8, thumbSize_.height() + 24);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignHCenter | Qt::AlignBottom);
    default:
        return {};
    }
}

void ThumbnailModel::decodeQueued() {
    int done = 0;
    while (!queue_.isEmpty() && done < kDecodesPerTurn) {
        const int row = queue_.takeFirst();
        // Rows that are gone or already cached are skipped and do not count toward the four.
        if (!tiff_ || row >= tiff_->pageCount() || cache_.contains(row)) continue;
        // A skipped row leaves the queue and is queued again the next time a view asks for its
        // decoration.
        if (wanted_ && !wanted_(row)) continue; // scrolled away before its turn
        QPixmap pm = placeholder_;
        try {
            const QImage small = decodeThumbnail(*tiff_, row + 1, thumbSize_);
            QPainter p(&pm);
            p.fillRect(pm.rect(), Qt::white);
            // Centred: a 96-pixel-wide image on a 128-pixel-wide pixmap is drawn at x = 16.
            p.drawImage((pm.width() - small.width()) / 2, (pm.height() - small.height()) / 2, small);
        } catch (const std::exception&) {
            // An unreadable page keeps the placeholder; the viewer reports it
            // when the page is opened.
        }
        // A page that failed is cached too, keeping its placeholder, so it is not decoded again.
        cache_.insert(row, new QPixmap(pm), 1);
        ++done;
        const QModelIndex i = index(row);
        // Views then ask again and get the cached pixmap.
        emit dataChanged(i, i, {Qt::DecorationRole});
    }
    // What is left is decoded on a later turn.
    if (!queue_.isEmpty()) timer_.start();
}

ThumbnailStrip::ThumbnailStrip(QWidget* parent) : QListView(parent), model_(new ThumbnailModel(this)) {
    setModel(model_);
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIconSize(model_->thumbSize());
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Decoding only goes ahead for rows the strip reports are on screen.
    model_->setWanted([this](int row) { return rowOnScreen(row); });
    connect(this, &QListView::clicked, this, [this](const QModelIndex& i) { emit pageClicked(i.row() + 1); });
    connect(this, &QListView::doubleClicked, this,
            [this](const QModelIndex& i) { emit pageDoubleClicked(i.row() + 1); });
}

void ThumbnailStrip::setImage(const QString& path) {
    model_->setFile(path);
    if (model_->rowCount() > 0) scrollToTop();
}

void ThumbnailStrip::setImage(const imaging::TiffSnapshot& file) {
    model_->setFile(file);
    if (model_->rowCount() > 0) scrollToTop();
}

bool ThumbnailStrip::rowOnScreen(int row) const {
    // A hidden strip wants no rows, so nothing is decoded.
    if (isHidden()) return false;
    const QRect r = visualRect(model_->index(row));
    // A row that is partly visible counts as on screen.
    return r.isValid() && r.intersects(viewport()->rect());
}

int ThumbnailStrip::selectedPage() const {
    const QModelIndex i = currentIndex();
    // 0 means no page.
    return i.isValid() ? i.row() + 1 : 0;
}

void ThumbnailStrip::selectPage(int page) {
    const QModelIndex i = model_->index(page - 1);
    // A page outside 1 to the page count is ignored.
    if (!i.isValid()) return;
    setCurrentIndex(i);
    scrollTo(i);
}

void ThumbnailStrip::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        const QModelIndex i = indexAt(e->position().toPoint());
        // A right press leaves the selection alone; over empty space the page is 0, and the global
        // position is given so a menu can open there.
        emit rightButtonPressed(i.isValid() ? i.row() + 1 : 0, e->globalPosition().toPoint());
        return;
    }
    QListView::mousePressEvent(e);
}

} // namespace mirl::imageview
