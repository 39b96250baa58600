#include "platform/imageview/PageView.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/AnnotationPalette.h"
#include "platform/imageview/Gestures.h"
#include "platform/imageview/PageDecoder.h"
#include "platform/imaging/ShownPages.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/Prompt.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirl::imageview {

namespace {

const QString kSource = QStringLiteral("PageView");
constexpr float kMinZoom = 1;
constexpr float kMaxZoom = 6553;
// Sizes this close above a whole pixel count as that pixel count.
constexpr double kPixelSlack = 1e-3;
constexpr int kHitSlop = 4; // pixels of the screen around a mark that still hit it

// A save whose file went meanwhile: its document was deleted.
QString savedIntoDeletedText(const QString& path) {
    return QStringLiteral(
               "File not found: %1\nThe document was deleted in another window or at another station "
               "since it was shown, so your change could not be saved.")
        .arg(path);
}

bool isBilevel(const QImage& img) {
    return img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB;
}

// What the painter draws from: gray for bilevel pages (a quarter of the
// memory of colour, and scaled without artefacts), colour as it is.
QImage drawable(const QImage& page) {
    if (isBilevel(page)) return monoToGray(page);
    if (page.format() == QImage::Format_Grayscale8) return page;
    if (page.format() == QImage::Format_Indexed8) return page.convertToFormat(QImage::Format_RGB32);
    return page;
}

// The pages of the file in memory with the marks shown when the print began.
class ViewerPages final : public imaging::ShownPages {
public:
    ViewerPages(std::shared_ptr<const imaging::TiffFile> file, QList<QList<imaging::Mark>> marks)
        : file_(std::move(file)), marks_(std::move(marks)) {}
    int pageCount() const override { return int(marks_.size()); }
    QImage page(int page) const override { return file_->readPage(page); }
    QList<imaging::Mark> marks(int page) const override { return marks_.value(page - 1); }

private:
    std::shared_ptr<const imaging::TiffFile> file_;
    QList<QList<imaging::Mark>> marks_;
};

} // namespace

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
    Gestures::get();
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(false);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    font_.family = QStringLiteral("Arial");
    font_.pointSize = 16;
}

PageView::~PageView() {
    if (palette_) delete palette_.data();
}

// ---- file and page --------------------------------------------------------

namespace {

// The same file named twice: the same name in the same held folder, or two
// spellings of one path.
bool sameFile(const FileAt& a, const FileAt& b) {
    // A held file named by its path is saved through its folder all the same.
    if (a.inHeldFolder() || b.inHeldFolder()) return a == b || (!a.isNull() && a.path() == b.path());
    return QFileInfo(a.name()).absoluteFilePath() == QFileInfo(b.name()).absoluteFilePath();
}

} // namespace

void PageView::setImage(const QString& path) {
    setImage(path.isEmpty() ? FileAt() : FileAt(path));
}

void PageView::setImage(const FileAt& file, int openedFd) {
    imageAt_ = file;
    opened_.reset();
    if (openedFd >= 0) {
        const int fd = ::fcntl(openedFd, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0)
            opened_ = std::shared_ptr<int>(new int(fd), [](int* p) {
                ::close(*p);
                delete p;
            });
    }
    if (file.isNull()) clearDisplay();
}

void PageView::requireDisplayed(const char* what) const {
    if (!displayed_ || !file_)
        throw MirlError(mirl::err::InvalidProcedureCall, kSource,
                        QStringLiteral("No image is displayed (%1).").arg(QLatin1String(what)));
}

void PageView::display() {
    if (imageAt_.isNull())
        throw MirlError(mirl::err::InvalidProcedureCall, kSource, QStringLiteral("No image file is set."));
    // Opened again every time: the file on disk is what is shown. A file its
    // caller opened (and checked) is read from that opening, once.
    const std::shared_ptr<int> opened = std::move(opened_);
    auto fresh = opened ? std::make_unique<imaging::TiffFile>(imageAt_, *opened)
                        : std::make_unique<imaging::TiffFile>(imageAt_);
    if (fresh->pageCount() < 1)
        throw MirlError(imaging::err::BadImageFile, kSource,
                        QStringLiteral("The file has no pages: ") + imageAt_.path());
    file_ = std::move(fresh);
    position_->movePage(std::clamp(page(), 1, file_->pageCount()));
    loadPage();
    setModified(false);
}

void PageView::loadPage() {
    pageImage_ = decodePage(*file_, page());
    drawImage_ = drawable(pageImage_);
    marks_ = file_->annotations(page());
    selection_.clear();
    dragging_ = false;
    displayed_ = true;
    invalidateCache();
    if (fit_ >= 0) applyFit();
    updateScrollBars();
    viewport()->update();
    emit pageDisplayed(page(), file_->pageCount());
    emit marksChanged();
}

// After an edit of the page held in memory (rotation, burn-in).
void PageView::pageChangedInMemory() {
    pageImage_ = decodePage(*file_, page());
    drawImage_ = drawable(pageImage_);
    marks_ = file_->annotations(page());
    selection_.clear();
    invalidateCache();
    if (fit_ >= 0) applyFit();
    updateScrollBars();
    viewport()->update();
    setModified(true);
    emit marksChanged();
}

void PageView::clearDisplay() {
    const bool was = displayed_;
    displayed_ = false;
    file_.reset();
    pageImage_ = QImage();
    drawImage_ = QImage();
    marks_ = {};
    selection_.clear();
    dragging_ = false;
    invalidateCache();
    setModified(false);
    updateScrollBars();
    viewport()->update();
    if (was) emit displayCleared();
}

void PageView::setPage(int page) {
    if (page < 1)
        throw MirlError(imaging::err::BadPage, kSource, QStringLiteral("Invalid page number %1.").arg(page));
    position_->movePage(page);
}

void PageView::setPagePosition(PagePosition* position) {
    // Back on its own, the viewer stays at the page it was at.
    if (!position) ownPosition_.movePage(page());
    position_ = position ? position : &ownPosition_;
}

int PageView::pageCount() const {
    return file_ ? file_->pageCount() : 0;
}

void PageView::setModified(bool on) {
    if (modified_ == on) return;
    modified_ = on;
    emit modifiedChanged(on);
}

// ---- zoom and scrolling ---------------------------------------------------

double PageView::aspect() const {
    if (!file_ || !displayed_) return 1;
    const imaging::PageInfo info = file_->pageInfo(page());
    if (info.xDpi > 0 && info.yDpi > 0) return info.xDpi / info.yDpi;
    return 1;
}

QSizeF PageView::scaledSize() const {
    const double z = zoom_ / 100.0;
    return QSizeF(pageImage_.width() * z, pageImage_.height() * z * aspect());
}

QPointF PageView::origin() const {
    const QSizeF s = scaledSize();
    const QSize v = viewport()->size();
    const double x = s.width() < v.width() ? (v.width() - s.width()) / 2 : -horizontalScrollBar()->value();
    const double y = s.height() < v.height() ? (v.height() - s.height()) / 2 : -verticalScrollBar()->value();
    return QPointF(x, y);
}

QPointF PageView::toImage(const QPoint& viewportPos) const {
    const double z = zoom_ / 100.0;
    const QPointF p = QPointF(viewportPos) - origin();
    return QPointF(p.x() / z, p.y() / (z * aspect()));
}

QPointF PageView::toViewport(const QPointF& imagePos) const {
    const double z = zoom_ / 100.0;
    return origin() + QPointF(imagePos.x() * z, imagePos.y() * z * aspect());
}

QPointF PageView::viewCentre() const {
    return toImage(viewport()->rect().center());
}

void PageView::centreOn(const QPointF& imagePos) {
    const double z = zoom_ / 100.0;
    const QPointF scaled(imagePos.x() * z, imagePos.y() * z * aspect());
    horizontalScrollBar()->setValue(qRound(scaled.x() - viewport()->width() / 2.0));
    verticalScrollBar()->setValue(qRound(scaled.y() - viewport()->height() / 2.0));
}

void PageView::setZoom(float percent) {
    const QPointF centre = displayed_ ? viewCentre() : QPointF();
    fit_ = -1;
    zoom_ = std::clamp(percent, kMinZoom, kMaxZoom);
    invalidateCache();
    updateScrollBars();
    if (displayed_) centreOn(centre);
    viewport()->update();
    emit zoomChanged(zoom_);
}

void PageView::fitTo(int fit) {
    if (fit < imaging::FitBest || fit > imaging::FitActualSize)
        throw MirlError(err::InvalidPropertyValue, kSource,
                        QStringLiteral("Invalid fit option %1.").arg(fit));
    fit_ = fit;
    applyFit();
    updateScrollBars();
    viewport()->update();
}

void PageView::applyFit() {
    if (!displayed_ || pageImage_.isNull()) return;
    const double w = pageImage_.width();
    const double h = pageImage_.height() * aspect();
    const QSize avail = maximumViewportSize();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    double z = 1;
    // The room the fitted page must stay within (0: not bounded that way).
    double roomW = 0, roomH = 0;
    switch (fit_) {
    case imaging::FitBest:
        z = std::min(avail.width() / w, avail.height() / h);
        roomW = avail.width();
        roomH = avail.height();
        break;
    case imaging::FitWidth:
        z = avail.width() / w;
        roomW = avail.width();
        if (h * z > avail.height()) {
            z = (avail.width() - bar) / w;
            roomW = avail.width() - bar;
        }
        break;
    case imaging::FitHeight:
        z = avail.height() / h;
        roomH = avail.height();
        if (w * z > avail.width()) {
            z = (avail.height() - bar) / h;
            roomH = avail.height() - bar;
        }
        break;
    case imaging::FitActualSize:
        z = 1;
        break;
    default:
        return;
    }
    float percent = std::clamp(float(z * 100.0), kMinZoom, kMaxZoom);
    // A fitted page that passes its room by a rounding error would get a
    // scroll bar for one pixel, which takes room and cuts the page.
    const auto passes = [&](float p) {
        const double s = p / 100.0;
        return (roomW > 0 && std::ceil(w * s - kPixelSlack) > roomW) ||
               (roomH > 0 && std::ceil(h * s - kPixelSlack) > roomH);
    };
    for (int i = 0; i < 64 && percent > kMinZoom && passes(percent); ++i)
        percent = std::max(kMinZoom, std::nextafter(percent, 0.0f) - percent * 1e-5f);
    if (percent != zoom_) {
        zoom_ = percent;
        invalidateCache();
        emit zoomChanged(zoom_);
    }
}

void PageView::zoomToRect(const QRect& imageRect) {
    const QRect r = imageRect.normalized();
    if (!displayed_ || r.width() < 1 || r.height() < 1) return;
    const QSize v = viewport()->size();
    const double z = std::min(v.width() / double(r.width()), v.height() / (r.height() * aspect()));
    setZoom(float(z * 100.0));
    centreOn(QRectF(r).center());
}

void PageView::refresh() {
    invalidateCache();
    viewport()->update();
}

void PageView::setScaleToGray(bool on) {
    if (scaleToGray_ == on) return;
    scaleToGray_ = on;
    invalidateCache();
    viewport()->update();
}

void PageView::invalidateCache() {
    scaledCache_ = QImage();
}

void PageView::updateScrollBars() {
    const QSizeF s = displayed_ ? scaledSize() : QSizeF();
    QSize v = viewport()->size();
    // A page that fits the view without scroll bars needs none, also while
    // bars shown a moment ago still take their room.
    const QSize full = maximumViewportSize();
    if (std::ceil(s.width() - kPixelSlack) <= full.width() &&
        std::ceil(s.height() - kPixelSlack) <= full.height())
        v = full;
    horizontalScrollBar()->setPageStep(v.width());
    verticalScrollBar()->setPageStep(v.height());
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(s.width() - kPixelSlack)) - v.width()));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(s.height() - kPixelSlack)) - v.height()));
}

void PageView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    if (fit_ >= 0) applyFit();
    updateScrollBars();
}

void PageView::scrollContentsBy(int, int) {
    viewport()->update();
}

// ---- painting -------------------------------------------------------------

void PageView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    if (!displayed_ || drawImage_.isNull()) return;
    const QSizeF size = scaledSize();
    const QPointF o = origin();
    const QRectF target(o, size);
    p.fillRect(target, Qt::white);
    if (zoom_ < 100) {
        // Smaller than the page: scaled once per zoom and kept.
        const QSize want = size.toSize().expandedTo(QSize(1, 1));
        if (scaledCache_.size() != want) {
            if (isBilevel(pageImage_))
                scaledCache_ = scaleToGray_
                                   ? shrinkMonoToGray(pageImage_, want)
                                   : drawImage_.scaled(want, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            else
                scaledCache_ = drawImage_.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        p.drawImage(o, scaledCache_);
    } else {
        p.save();
        p.setClipRect(target.intersected(QRectF(viewport()->rect())));
        p.translate(o);
        p.scale(zoom_ / 100.0, zoom_ / 100.0 * aspect());
        p.drawImage(QPointF(0, 0), drawImage_);
        p.restore();
    }

    // Marks over the page, in image pixels.
    p.save();
    p.translate(o);
    p.scale(zoom_ / 100.0, zoom_ / 100.0 * aspect());
    for (const imaging::Mark& m : marksShown().of(marks_))
        imaging::paintMark(p, m, true);
    QPen dashed(QColor(0, 120, 215), 0, Qt::DashLine);
    dashed.setCosmetic(true);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    for (const MarkRef& r : selection_)
        p.drawRect(marks_.groups[r.group].marks[r.mark].bounds());
    if (dragging_) {
        if (tool_ == SelectTool) {
            p.drawRect(QRectF(dragStart_, dragEnd_).normalized());
        } else {
            imaging::paintMark(p, markFromDrag(dragStart_, dragEnd_), true);
        }
    }
    p.restore();
}

// ---- page edits -----------------------------------------------------------

void PageView::rotateLeft() {
    requireDisplayed("rotate");
    file_->setAnnotations(page(), marks_);
    file_->rotatePage(page(), 270);
    pageChangedInMemory();
}

void PageView::rotateRight() {
    requireDisplayed("rotate");
    file_->setAnnotations(page(), marks_);
    file_->rotatePage(page(), 90);
    pageChangedInMemory();
}

void PageView::flip() {
    requireDisplayed("flip");
    file_->setAnnotations(page(), marks_);
    file_->rotatePage(page(), 180);
    pageChangedInMemory();
}

void PageView::burnIn(const QString& group) {
    requireDisplayed("burn in");
    file_->setAnnotations(page(), marks_);
    file_->burnIn(page(), group);
    pageChangedInMemory();
}

void PageView::writeInto(imaging::TiffFile& file) {
    file.setAnnotations(page(), marks_);
}

void PageView::saveShown(const std::function<void()>& save) {
    const int shownPage = page();
    const int count = file_->pageCount();
    try {
        save();
    } catch (const MirlError& e) {
        if (e.number() != imaging::err::ChangedElsewhere) throw;
        if (!file_->at().present()) {
            // Its document was deleted meanwhile: nothing left to show.
            emit saveRefused();
            throw MirlError(imaging::err::ChangedElsewhere, kSource, savedIntoDeletedText(file_->path()));
        }
        // Our change cannot go in: the file as it is now, at this page number.
        try {
            display();
        } catch (const MirlError& replaced) {
            // Put in its place meanwhile, and not to be read: nothing is shown.
            clearDisplay();
            emit saveRefused();
            throw MirlError(
                imaging::err::ChangedElsewhere, kSource,
                QStringLiteral("The document's file was replaced since it was shown, so your change "
                               "could not be saved: ") +
                    replaced.description());
        }
        emit saveRefused();
        emit reloadedFromDisk(page(), pageCount());
        throw MirlError(
            imaging::err::ChangedElsewhere, kSource,
            QStringLiteral("The page was changed in another window or at another station since it was "
                           "shown, so your change could not be saved. The pages are shown as they are "
                           "now.\n") +
                e.description());
    }
    // Pages saved elsewhere meanwhile may have moved ours.
    const int now = file_->pageAfterSave(shownPage);
    if (now > 0 && (now != shownPage || file_->pageCount() != count)) {
        position_->movePage(now);
        loadPage();
    }
    setModified(false);
}

void PageView::savePage() {
    requireDisplayed("save");
    writeInto(*file_);
    saveShown([this] { file_->save(); });
}

void PageView::saveAs(const QString& path) {
    requireDisplayed("save");
    writeInto(*file_);
    if (sameFile(FileAt(path), imageAt_))
        saveShown([this] { file_->save(); });
    else
        file_->saveAs(path);
    setModified(false);
}

void PageView::saveInto(const imaging::TiffSnapshot& stored) {
    requireDisplayed("save");
    writeInto(*file_);
    try {
        file_->saveInto(stored);
    } catch (const MirlError& e) {
        if (e.number() != imaging::err::ChangedElsewhere) throw;
        emit saveRefused();
        if (!stored.at().present())
            throw MirlError(imaging::err::ChangedElsewhere, kSource, savedIntoDeletedText(stored.path()));
        throw MirlError(
            imaging::err::ChangedElsewhere, kSource,
            QStringLiteral("The document's pages were changed in another window or at another station "
                           "since this copy was made, so your change could not be saved into them. "
                           "The pages are shown as they are now.\n") +
                e.description());
    }
    setModified(false);
}

imaging::TiffSnapshot PageView::snapshot() const {
    return displayed_ && file_ ? file_->snapshot() : imaging::TiffSnapshot();
}

std::shared_ptr<const imaging::ShownPages> PageView::shownPages() const {
    if (!displayed_ || !file_) return {};
    const imaging::MarksShown filter = marksShown();
    QList<QList<imaging::Mark>> shown;
    for (int p = 1; p <= file_->pageCount(); ++p) {
        // The shown page's marks are the viewer's own until it is saved.
        shown.append(filter.any ? filter.of(p == this->page() ? marks_ : file_->annotations(p))
                                : QList<imaging::Mark>());
    }
    return std::make_shared<ViewerPages>(file_, std::move(shown));
}

PageView::Reload PageView::reload() {
    if (!displayed_ || !file_ || modified_ || imageAt_.isNull()) return Reload::None;
    if (!sameFile(file_->at(), imageAt_)) return Reload::None;
    if (!file_->changedOnDisk()) return Reload::None;
    const imaging::TiffSnapshot seen = file_->snapshot();
    const int seenPage = page();
    std::unique_ptr<imaging::TiffFile> fresh;
    try {
        fresh = std::make_unique<imaging::TiffFile>(imageAt_);
    } catch (const MirlError&) {
        if (imageAt_.present()) return Reload::None; // unreadable for now: what was read stays
        // Deleted: no page of it is left to show.
        clearDisplay();
        return Reload::FileGone;
    }
    if (fresh->pageCount() < 1) return Reload::None;
    // The page the user saw, wherever it is now.
    bool same = false;
    const int now = seen.pageIn(fresh->snapshot(), seenPage, &same);
    file_ = std::move(fresh);
    position_->movePage(now > 0 ? now : std::clamp(seenPage, 1, file_->pageCount()));
    loadPage();
    setModified(false);
    emit reloadedFromDisk(page(), pageCount());
    return now <= 0 ? Reload::PageGone : same ? Reload::Kept : Reload::Changed;
}

bool PageView::reloadIfChanged() {
    const Reload r = reload();
    if (r == Reload::Changed || r == Reload::PageGone || r == Reload::FileGone) {
        // Shown without the user asking for it: an action in the same
        // gesture was meant for the page as it was. A page changed in its
        // place is shown as it is now; one that is gone is said to be.
        lostAt_ = Gestures::get().now();
        lostUntold_ = r == Reload::Changed;
        if (r != Reload::Changed) emit pageLost(r == Reload::FileGone);
    }
    return r != Reload::None;
}

bool PageView::lostThisGesture() const {
    return lostAt_ != 0 && lostAt_ == Gestures::get().current();
}

bool PageView::confirmShownPage() {
    const Reload r = reload();
    if (r == Reload::Changed || r == Reload::PageGone || r == Reload::FileGone) {
        emit pageLost(r == Reload::FileGone);
        return false;
    }
    if (!lostThisGesture()) return true;
    if (lostUntold_) {
        lostUntold_ = false;
        emit pageLost(false);
    }
    return false;
}

bool PageView::showKeepingPage(const FileAt& file, int openedFd) {
    const imaging::TiffSnapshot seen = displayed_ && file_ ? file_->snapshot() : imaging::TiffSnapshot();
    const int seenPage = page();
    auto fresh = openedFd >= 0 ? std::make_unique<imaging::TiffFile>(file, openedFd)
                               : std::make_unique<imaging::TiffFile>(file);
    if (fresh->pageCount() < 1)
        throw MirlError(imaging::err::BadImageFile, kSource,
                        QStringLiteral("The file has no pages: ") + file.path());
    bool same = false;
    const int now = seen.isNull() ? 0 : seen.pageIn(fresh->snapshot(), seenPage, &same);
    imageAt_ = file;
    opened_.reset();
    file_ = std::move(fresh);
    position_->movePage(now > 0 ? now : std::clamp(seenPage, 1, file_->pageCount()));
    loadPage();
    setModified(false);
    if (same) return true;
    emit pageLost(false);
    return false;
}

QString PageView::lostPageText(bool fileGone, const QString& path) {
    if (fileGone)
        return QStringLiteral(
                   "File not found: %1\nThe file was deleted in another window or at another station; "
                   "the document has no pages now.")
            .arg(path);
    return QStringLiteral("The page you were viewing was changed or deleted in another window or at another "
                          "station, so nothing was done to it. The pages are shown as they are now.");
}

bool PageView::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) reloadIfChanged();
    return QAbstractScrollArea::event(e);
}

void PageView::focusInEvent(QFocusEvent* e) {
    reloadIfChanged();
    QAbstractScrollArea::focusInEvent(e);
}

void PageView::showEvent(QShowEvent* e) {
    QAbstractScrollArea::showEvent(e);
    // A child window of the main window comes to the front without the
    // window system's activation.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) {
            if (frameWatched_ == sub) break;
            frameWatched_ = sub;
            connect(sub, &QMdiSubWindow::windowStateChanged, this,
                    [this](Qt::WindowStates was, Qt::WindowStates now) {
                        if ((now & Qt::WindowActive) && !(was & Qt::WindowActive)) reloadIfChanged();
                    });
            break;
        }
    }
}

// ---- annotations ----------------------------------------------------------

QString PageView::ensureGroupName() {
    if (groupName_.isEmpty()) groupName_ = QStringLiteral("[Untitled]");
    return groupName_;
}

void PageView::addMark(const imaging::Mark& mark) {
    requireDisplayed("annotate");
    marks_.add(ensureGroupName(), mark);
    setModified(true);
    viewport()->update();
    emit marksChanged();
}

void PageView::deleteAnnotationGroup(const QString& name) {
    if (!displayed_) return;
    if (!marks_.removeGroup(name)) return;
    selection_.clear();
    setModified(true);
    viewport()->update();
    emit marksChanged();
}

void PageView::setTool(Tool tool) {
    if (tool_ == tool) return;
    tool_ = tool;
    dragging_ = false;
    viewport()->setCursor(tool == NoTool || tool == SelectTool ? Qt::ArrowCursor : Qt::CrossCursor);
    emit toolChosen(int(tool));
}

void PageView::setGroupVisible(const QString& name, bool on) {
    if (on)
        hiddenGroups_.remove(name.toLower());
    else
        hiddenGroups_.insert(name.toLower());
    viewport()->update();
}

bool PageView::groupVisible(const QString& name) const {
    return !hiddenGroups_.contains(name.toLower());
}

imaging::MarksShown PageView::marksShown() const {
    return {marksVisible_, hiddenGroups_};
}

PageView::MarkRef PageView::markAt(const QPointF& imagePos) const {
    const double slop = kHitSlop * 100.0 / zoom_;
    for (int g = int(marks_.groups.size()) - 1; g >= 0; --g) {
        if (hiddenGroups_.contains(marks_.groups[g].name.toLower())) continue;
        const auto& list = marks_.groups[g].marks;
        for (int m = int(list.size()) - 1; m >= 0; --m)
            if (QRectF(list[m].bounds()).adjusted(-slop, -slop, slop, slop).contains(imagePos)) return {g, m};
    }
    return {};
}

void PageView::selectMarksIn(const QRect& imageRect) {
    selection_.clear();
    const QRect r = imageRect.normalized();
    for (int g = 0; g < marks_.groups.size(); ++g) {
        if (hiddenGroups_.contains(marks_.groups[g].name.toLower())) continue;
        for (int m = 0; m < marks_.groups[g].marks.size(); ++m)
            if (r.contains(marks_.groups[g].marks[m].bounds())) selection_.append({g, m});
    }
    viewport()->update();
    emit markSelectionChanged();
}

void PageView::clearSelection() {
    if (selection_.isEmpty()) return;
    selection_.clear();
    viewport()->update();
    emit markSelectionChanged();
}

void PageView::deleteSelectedMarks() {
    if (selection_.isEmpty()) return;
    // From the back, so earlier indexes stay valid.
    QList<MarkRef> order = selection_;
    std::sort(order.begin(), order.end(), [](const MarkRef& a, const MarkRef& b) {
        return a.group != b.group ? a.group > b.group : a.mark > b.mark;
    });
    for (const MarkRef& r : order)
        marks_.groups[r.group].marks.removeAt(r.mark);
    marks_.groups.removeIf([](const imaging::AnnotationGroup& g) { return g.marks.isEmpty(); });
    selection_.clear();
    setModified(true);
    viewport()->update();
    emit markSelectionChanged();
    emit marksChanged();
}

imaging::Mark PageView::markFromDrag(const QPointF& from, const QPointF& to) const {
    imaging::Mark m;
    const QRect r = QRectF(from, to).normalized().toRect();
    m.rect = r;
    m.color = lineColor_;
    m.fillColor = fillColor_;
    m.lineWidth = lineWidth_;
    m.font = font_;
    switch (tool_) {
    case FilledRectTool:
        m.kind = imaging::MarkKind::FilledRect;
        break;
    case HollowRectTool:
        m.kind = imaging::MarkKind::HollowRect;
        break;
    case LineTool:
        m.kind = imaging::MarkKind::Line;
        m.points = {from.toPoint(), to.toPoint()};
        break;
    case FreehandTool:
        m.kind = imaging::MarkKind::Freehand;
        m.points = freehand_;
        break;
    case HighlighterTool:
        m.kind = imaging::MarkKind::Highlighter;
        m.fillColor = QColor(255, 255, 0);
        break;
    case TextTool:
        m.kind = imaging::MarkKind::Text;
        break;
    case NoteTool:
        m.kind = imaging::MarkKind::Note;
        m.fillColor = QColor(255, 255, 160);
        m.color = Qt::black;
        break;
    default:
        break;
    }
    return m;
}

void PageView::mousePressEvent(QMouseEvent* e) {
    // A window that has the focus already gets no focus or activation event.
    reloadIfChanged();
    // A press that showed the page changed, or another page than the one
    // the user saw, only brings the view up to date: no menu, no mark.
    if (lostThisGesture()) return;
    if (e->button() == Qt::RightButton) {
        emit rightButtonPressed(e->globalPosition().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton || !displayed_ || tool_ == NoTool) return;
    const QPointF at = toImage(e->position().toPoint());
    if (tool_ == SelectTool) {
        const MarkRef hit = markAt(at);
        if (hit.group >= 0) {
            if (!(e->modifiers() & Qt::ControlModifier)) selection_.clear();
            if (!selection_.contains(hit)) selection_.append(hit);
            viewport()->update();
            emit markSelectionChanged();
            return;
        }
        clearSelection();
    }
    dragging_ = true;
    dragStart_ = dragEnd_ = at;
    freehand_ = {at.toPoint()};
}

void PageView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    dragEnd_ = toImage(e->position().toPoint());
    if (tool_ == FreehandTool) freehand_.append(dragEnd_.toPoint());
    viewport()->update();
}

void PageView::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    dragEnd_ = toImage(e->position().toPoint());
    viewport()->update();
    if (tool_ == SelectTool) {
        const QRect r = QRectF(dragStart_, dragEnd_).normalized().toRect();
        selectMarksIn(r);
        emit selectionRectDrawn(r);
        return;
    }
    imaging::Mark m = markFromDrag(dragStart_, dragEnd_);
    if (m.kind == imaging::MarkKind::Text || m.kind == imaging::MarkKind::Note) {
        bool ok = false;
        const QString text =
            ui::InputBox(QStringLiteral("Text of the annotation:"), QString(), QString(), &ok);
        if (!ok || text.isEmpty()) return;
        m.text = text;
    } else if (m.kind != imaging::MarkKind::Line && m.kind != imaging::MarkKind::Freehand &&
               m.rect.isEmpty()) {
        return; // a click without a drag draws nothing
    }
    addMark(m);
    emit markFinished(m.bounds(), m.kind, groupName_);
}

void PageView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && displayed_) emit pageDoubleClicked(toImage(e->position().toPoint()));
}

void PageView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete && hasSelectedMarks()) {
        deleteSelectedMarks();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

// ---- palette --------------------------------------------------------------

void PageView::setFillColor(const QColor& c) {
    fillColor_ = c;
    if (palette_) palette_->showFillColor(c);
}

AnnotationPalette* PageView::palette() {
    if (!palette_) {
        palette_ = new AnnotationPalette(this);
        connect(palette_, &AnnotationPalette::toolChosen, this, [this](int t) { setTool(Tool(t)); });
        connect(palette_, &AnnotationPalette::lineColorChosen, this, &PageView::setLineColor);
        connect(palette_, &AnnotationPalette::fillColorChosen, this, &PageView::setFillColor);
        connect(palette_, &AnnotationPalette::closedByUser, this, [this] {
            setTool(NoTool);
            emit paletteClosed();
        });
        connect(this, &PageView::toolChosen, palette_, &AnnotationPalette::showTool);
    }
    return palette_;
}

void PageView::showPalette() {
    // Each session's marks form a group of their own, so that discarding the
    // session removes exactly them.
    QString name;
    for (int n = marks_.groupCount() + 1;; ++n) {
        name = QStringLiteral("Annotations %1").arg(n);
        if (marks_.indexOf(name) < 0) break;
    }
    groupName_ = name;
    AnnotationPalette* p = palette();
    if (!palettePlaced_) {
        palettePlaced_ = true;
        placePalette(p);
    }
    p->show();
    p->raise();
    // Its frame is known once shown: the whole of it stays on the screen.
    if (const QScreen* sc = screen()) {
        const QRect room = sc->availableGeometry();
        const QRect frame = p->frameGeometry();
        const int dx = std::min(0, room.right() - frame.right()) + std::max(0, room.left() - frame.left());
        const int dy = std::min(0, room.bottom() - frame.bottom()) + std::max(0, room.top() - frame.top());
        if (dx || dy) p->move(p->pos() + QPoint(dx, dy));
    }
}

void PageView::placePalette(QWidget* p) {
    // Beside the window the view stands in (its frame in the main window),
    // at the view's top; where the screen has no room there, over the
    // view's top right corner. Once placed, it stays where the user puts it.
    p->adjustSize();
    const QSize size = p->size();
    QWidget* frame = this;
    for (QWidget* w = parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (w->inherits("QMdiSubWindow")) frame = w;
    const QRect outer(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    const QPoint viewTop = mapToGlobal(QPoint(0, 0));
    const int gap = 8;
    QPoint at(outer.right() + gap, viewTop.y());
    QRect room = QRect(QPoint(0, 0), QSize(1280, 800));
    if (const QScreen* sc = screen()) room = sc->availableGeometry();
    if (at.x() + size.width() > room.right()) at.setX(viewTop.x() + width() - size.width() - gap);
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - size.width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
    p->move(at);
}

void PageView::hidePalette() {
    if (palette_) palette_->hide();
    setTool(NoTool);
}

bool PageView::paletteVisible() const {
    return palette_ && palette_->isVisible();
}

} // namespace mirl::imageview
