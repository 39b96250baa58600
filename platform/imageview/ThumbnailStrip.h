#pragma once
// The thumbnail strip: one small picture per page of a file, in a list that
// asks only for the rows on screen. A picture is decoded at thumbnail scale
// when its row first comes into view and kept in a small cache, so a file of
// a thousand pages costs no more to open than one of ten.

#include "platform/imaging/ImageControls.h"

#include <QAbstractListModel>
#include <QCache>
#include <QImage>
#include <QList>
#include <QListView>
#include <QPixmap>
#include <QTimer>

#include <functional>
#include <memory>

namespace mirl::imaging {
class TiffFile;
}

namespace mirl::imageview {

class ThumbnailModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ThumbnailModel(QObject* parent = nullptr);
    ~ThumbnailModel() override;

    // Opens the file (its directory only); "" empties the model. Throws MirlError.
    void setFile(const QString& path);
    // The pages of a file as a viewer read them (from its descriptor).
    void setFile(const imaging::TiffSnapshot& file);
    QString file() const { return path_; }
    // The file as the strip read it (null while it is empty).
    imaging::TiffSnapshot snapshot() const;

    void setThumbSize(const QSize& size);
    QSize thumbSize() const { return thumbSize_; }
    // How many pictures are kept.
    void setCacheSize(int pictures) { cache_.setMaxCost(pictures); }
    int cachedCount() const { return int(cache_.size()); }

    // Decides, when a queued picture's turn comes, whether its row is still
    // wanted (on screen); rows not wanted are dropped from the queue.
    void setWanted(std::function<bool(int row)> wanted) { wanted_ = std::move(wanted); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void take(std::unique_ptr<imaging::TiffFile> fresh, const QString& path);
    void decodeQueued();

    QString path_;
    std::unique_ptr<imaging::TiffFile> tiff_;
    QSize thumbSize_{96, 128};
    QPixmap placeholder_;
    mutable QCache<int, QPixmap> cache_;
    mutable QList<int> queue_;
    mutable QTimer timer_;
    std::function<bool(int)> wanted_;
};

class ThumbnailStrip : public QListView, public imaging::ThumbnailView {
    Q_OBJECT
public:
    explicit ThumbnailStrip(QWidget* parent = nullptr);

    QString image() const override { return model_->file(); }
    void setImage(const QString& path) override;
    void setImage(const imaging::TiffSnapshot& file) override;
    // The file as the strip read it.
    imaging::TiffSnapshot snapshot() const { return model_->snapshot(); }
    bool viewVisible() const override { return !isHidden(); }
    void setViewVisible(bool on) override { setVisible(on); }

    ThumbnailModel* thumbnails() const { return model_; }
    int pageCount() const { return model_->rowCount(); }
    // 1-based; 0 when none is selected.
    int selectedPage() const;
    void selectPage(int page);

signals:
    void pageClicked(int page);
    void pageDoubleClicked(int page);
    void rightButtonPressed(int page, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    bool rowOnScreen(int row) const;

    ThumbnailModel* model_;
};

} // namespace mirl::imageview
