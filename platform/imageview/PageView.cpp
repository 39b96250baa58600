/*
 * Shows the current page of a PageDocument in a scroll area and lets the user draw and select
 * annotation marks on it. The document's signals drive the view: a read or edited page is decoded
 * again through decodePage, a close clears it, and changes of marks repaint. zoom_ (percent) or
 * fit_, with the scroll positions, fix origin(), through which toImage and toViewport map between
 * view and image pixels, heights scaled by the page's dpi aspect. Activation, focus and presses
 * reload the document, and Gestures numbers tie a detected change to the user's gesture so
 * confirmShownPage can refuse actions meant for the page as it was.
 */
#include "platform/imageview/PageView.h"

#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/AnnotationPalette.h"
#include "platform/imageview/Gestures.h"
#include "platform/imageview/PageDecoder.h"
#include "platform/imaging/TiffFile.h"
#include "platform/ui/Prompt.h"

#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace mirl::imageview {

namespace {

const QString kPageViewSource = QStringLiteral("PageView");
constexpr float kMinZoom = 1;
constexpr float kMaxZoom = 6553;
// Sizes this close above a whole pixel count as that pixel count.
constexpr double kPixelSlack = 1e-3;
// markAt turns it into image pixels: at 50% zoom a mark is hit up to 8 image pixels outside its
// bounds.
constexpr int kHitSlop = 4; // pixels of the screen around a mark that still hit it

bool isBilevel(const QImage& img) {
    return img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB;
}

// What the painter draws from: gray for bilevel pages (a quarter of the
// memory of colour, and scaled without artefacts), colour as it is.
QImage drawable(const QImage& page) {
    // Bilevel pages become gray pixel for pixel; Indexed8 pages are drawn from RGB32, and other
    // formats are returned unchanged.
    if (isBilevel(page)) return monoToGray(page);
    if (page.format() == QImage::Format_Grayscale8) return page;
    if (page.format() == QImage::Format_Indexed8) return page.convertToFormat(QImage::Format_RGB32);
    return page;
}

} // namespace

PageView::PageView(imaging::PageDocument& document, QWidget* parent)
    : QAbstractScrollArea(parent), document_(&document) {
    // Gestures starts counting only on first use; calling it here makes it watch before any press
    // this view reacts to.
    Gestures::get();
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is down, which is when
    // mouseMoveEvent has a drag to follow.
    viewport()->setMouseTracking(false);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    font_.family = QStringLiteral("Arial");
    font_.pointSize = 16;
    using imaging::PageDocument;
    connect(document_, &PageDocument::pageRead, this, &PageView::pageRead);
    connect(document_, &PageDocument::pageEdited, this, &PageView::pageEdited);
    connect(document_, &PageDocument::closed, this, &PageView::documentClosed);
    connect(document_, &PageDocument::marksRemoved, this, &PageView::marksRemoved);
    connect(document_, &PageDocument::marksChanged, viewport(), qOverload<>(&QWidget::update));
    // What is left of the window as it is torn down may still ask the view.
    connect(document_, &QObject::destroyed, this, [this] {
        // The view swaps in a document of its own so document_ never refers to a destroyed object;
        // documentClosed(false) clears the picture without emitting displayCleared.
        document_ = new PageDocument(this);
        documentClosed(false);
    });
}

PageView::~PageView() {
    if (palette_) delete palette_.data();
}

// ---- what the document read or changed ------------------------------------

void PageView::decodeShown() {
    // decodePage may throw; it runs before any state here changes, so a failed decode leaves the
    // old page shown.
    pageImage_ = decodePage(document_->file(), document_->page());
    drawImage_ = drawable(pageImage_);
    // Selection entries are indexes into the marks of the page just replaced.
    selection_.clear();
    invalidateCache();
    // fit_ below zero means an explicit zoom, which is kept as it is.
    if (fit_ >= 0) applyFit();
    updateScrollBars();
    viewport()->update();
}

void PageView::pageRead(int page, int pageCount) {
    // A drag under way belongs to the page that was shown before.
    dragging_ = false;
    decodeShown();
    emit pageDisplayed(page, pageCount);
}

// After an edit of the page held in memory (rotation, burn-in).
void PageView::pageEdited() {
    decodeShown();
}

void PageView::documentClosed(bool wasOpen) {
    pageImage_ = QImage();
    drawImage_ = QImage();
    selection_.clear();
    dragging_ = false;
    invalidateCache();
    updateScrollBars();
    viewport()->update();
    // Nothing was shown when wasOpen is false, so there is nothing to report as cleared.
    if (wasOpen) emit displayCleared();
}

void PageView::marksRemoved() {
    // The removed marks may be among the selected indexes, so any selection is dropped; without
    // one nothing is emitted.
    if (selection_.isEmpty()) return;
    selection_.clear();
    viewport()->update();
    emit markSelectionChanged();
}

// ---- zoom and scrolling ---------------------------------------------------

double PageView::aspect() const {
    if (!document_->isOpen()) return 1;
    const imaging::PageInfo info = document_->file().pageInfo(document_->page());
    // Multiplies heights: at 204 by 98 dpi the page is drawn about 2.08 times as tall as its pixel
    // rows.
    if (info.xDpi > 0 && info.yDpi > 0) return info.xDpi / info.yDpi;
    return 1;
}

QSizeF PageView::scaledSize() const {
    const double z = zoom_ / 100.0;
    // A 1728 by 1100 page at zoom 50 and aspect 2 takes 864 by 1100 view pixels.
    return QSizeF(pageImage_.width() * z, pageImage_.height() * z * aspect());
}

QPointF PageView::origin() const {
    const QSizeF s = scaledSize();
    const QSize v = viewport()->size();
    // A page narrower than the viewport is centred (600 wide in 800 gives x = 100); a wider one is
    // shifted left by the scroll position.
    const double x = s.width() < v.width() ? (v.width() - s.width()) / 2 : -horizontalScrollBar()->value();
    const double y = s.height() < v.height() ? (v.height() - s.height()) / 2 : -verticalScrollBar()->value();
    return QPointF(x, y);
}

QPointF PageView::toImage(const QPoint& viewportPos) const {
    const double z = zoom_ / 100.0;
    const QPointF p = QPointF(viewportPos) - origin();
    // The inverse of toViewport: undo the origin, then the zoom and, vertically, the aspect.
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
    // The scroll bars clamp these values to their ranges, so near a page edge the point ends up
    // off centre.
    horizontalScrollBar()->setValue(qRound(scaled.x() - viewport()->width() / 2.0));
    verticalScrollBar()->setValue(qRound(scaled.y() - viewport()->height() / 2.0));
}

void PageView::setZoom(float percent) {
    // The image point at the centre is taken before the zoom changes, so the view stays on it.
    const QPointF centre = document_->isOpen() ? viewCentre() : QPointF();
    // An explicit zoom ends fitting, so resizes no longer recompute the zoom.
    fit_ = -1;
    zoom_ = std::clamp(percent, kMinZoom, kMaxZoom);
    invalidateCache();
    // The ranges must match the new size before centreOn, or its values would be clamped to the
    // old ones.
    updateScrollBars();
    if (document_->isOpen()) centreOn(centre);
    viewport()->update();
    emit zoomChanged(zoom_);
}

void PageView::fitTo(int fit) {
    // Values outside FitBest .. FitActualSize raise InvalidPropertyValue and leave fit_ unchanged.
    if (fit < imaging::FitBest || fit > imaging::FitActualSize)
        throw MirlError(err::InvalidPropertyValue, kPageViewSource,
                        QStringLiteral("Invalid fit option %1.").arg(fit));
    fit_ = fit;
    applyFit();
    updateScrollBars();
    viewport()->update();
}

void PageView::applyFit() {
    if (!document_->isOpen() || pageImage_.isNull()) return;
    const double w = pageImage_.width();
    const double h = pageImage_.height() * aspect();
    const QSize avail = maximumViewportSize();
    // The room a scroll bar takes when the fitted page overflows in the other direction.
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
        // Fitting the width made the page taller than the view, so a vertical bar will appear:
        // with 800 by 600 available, a 1000 by 2000 page and a 16-pixel bar, z goes from 0.8 to
        // 0.784.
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
        // The rooms stay 0, so the loop below leaves 100% alone.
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
    // Each round lowers the percentage by at least one float step plus a 1e-5 share, for up to 64
    // rounds, until the rounded-up size fits the room or kMinZoom is reached.
    for (int i = 0; i < 64 && percent > kMinZoom && passes(percent); ++i)
        percent = std::max(kMinZoom, std::nextafter(percent, 0.0f) - percent * 1e-5f);
    // zoomChanged is emitted only when the fitted value differs from the current zoom.
    if (percent != zoom_) {
        zoom_ = percent;
        invalidateCache();
        emit zoomChanged(zoom_);
    }
}

void PageView::zoomToRect(const QRect& imageRect) {
    const QRect r = imageRect.normalized();
    if (!document_->isOpen() || r.width() < 1 || r.height() < 1) return;
    const QSize v = viewport()->size();
    // The smaller ratio makes the whole rectangle fit, its height counted with the aspect.
    const double z = std::min(v.width() / double(r.width()), v.height() / (r.height() * aspect()));
    // setZoom keeps the old centre; centreOn then moves the view to the rectangle's centre.
    setZoom(float(z * 100.0));
    centreOn(QRectF(r).center());
}

void PageView::refresh() {
    invalidateCache();
    viewport()->update();
}

void PageView::setScaleToGray(bool on) {
    // The setting only matters for bilevel pages drawn below 100%, from the cache paintEvent
    // rebuilds.
    if (scaleToGray_ == on) return;
    scaleToGray_ = on;
    invalidateCache();
    viewport()->update();
}

void PageView::invalidateCache() {
    scaledCache_ = QImage();
}

void PageView::updateScrollBars() {
    const QSizeF s = document_->isOpen() ? scaledSize() : QSizeF();
    QSize v = viewport()->size();
    // A page that fits the view without scroll bars needs none, also while
    // bars shown a moment ago still take their room.
    const QSize full = maximumViewportSize();
    if (std::ceil(s.width() - kPixelSlack) <= full.width() &&
        std::ceil(s.height() - kPixelSlack) <= full.height())
        v = full;
    horizontalScrollBar()->setPageStep(v.width());
    verticalScrollBar()->setPageStep(v.height());
    // The range is the rounded-up page size beyond the view: 1000.0004 wide in an 800-pixel view
    // gives 0..200.
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(s.width() - kPixelSlack)) - v.width()));
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(s.height() - kPixelSlack)) - v.height()));
}

void PageView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // Fit first, so the ranges come from the new zoom.
    if (fit_ >= 0) applyFit();
    updateScrollBars();
}

void PageView::scrollContentsBy(int, int) {
    // origin() reads the scroll values, so a repaint is enough; no pixels are moved.
    viewport()->update();
}

// ---- painting -------------------------------------------------------------

void PageView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    if (!document_->isOpen() || drawImage_.isNull()) return;
    const QSizeF size = scaledSize();
    const QPointF o = origin();
    const QRectF target(o, size);
    // White under the page shows through transparent parts of the image.
    p.fillRect(target, Qt::white);
    if (zoom_ < 100) {
        // Smaller than the page: scaled once per zoom and kept.
        const QSize want = size.toSize().expandedTo(QSize(1, 1));
        // Rebuilt only when the wanted size changes; invalidateCache empties it on zoom, page and
        // setting changes.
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
        // At 100% and above the painter scales the whole image, and the clip limits drawing to the
        // visible part of the page.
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
    for (const imaging::Mark& m : marksShown().of(document_->marks()))
        imaging::paintMark(p, m, true);
    // Width 0 and cosmetic: one screen pixel at any zoom.
    QPen dashed(QColor(0, 120, 215), 0, Qt::DashLine);
    dashed.setCosmetic(true);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    for (const MarkRef& r : selection_)
        p.drawRect(document_->marks().groups[r.group].marks[r.mark].bounds());
    if (dragging_) {
        if (tool_ == SelectTool) {
            p.drawRect(QRectF(dragStart_, dragEnd_).normalized());
        } else {
            // The mark that releasing here would make, drawn as a preview.
            imaging::paintMark(p, markFromDrag(dragStart_, dragEnd_), true);
        }
    }
    p.restore();
}

// ---- the document as shown ------------------------------------------------

bool PageView::reloadIfChanged() {
    using Reload = imaging::PageDocument::Reload;
    const Reload r = document_->reload();
    // Any result but None returns true; these three also mark the gesture they happened in.
    if (r == Reload::Changed || r == Reload::PageGone || r == Reload::FileGone) {
        // Shown without the user asking for it: an action in the same
        // gesture was meant for the page as it was. A page changed in its
        // place is shown as it is now; one that is gone is said to be.
        lostAt_ = Gestures::get().now();
        lostUntold_ = r == Reload::Changed;
        // A changed page is told later by confirmShownPage; a gone page or file is told at once.
        if (r != Reload::Changed) emit pageLost(r == Reload::FileGone);
    }
    return r != Reload::None;
}

bool PageView::lostThisGesture() const {
    // lostAt_ is 0 before any change; now() is at least 1, so a recorded gesture is never 0.
    return lostAt_ != 0 && lostAt_ == Gestures::get().current();
}

// True only when the page shown is still the one the user acted on: a change found now, or earlier
// in the same gesture, gives false, and the deferred pageLost(false) for a changed page is emitted
// once here.
bool PageView::confirmShownPage() {
    using Reload = imaging::PageDocument::Reload;
    const Reload r = document_->reload();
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
    // When the document cannot keep the page, the user is told the page was lost.
    if (document_->showKeepingPage(file, openedFd)) return true;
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
    // Activation of the top window is one of the moments the file is checked for changes.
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
            // Connected once per sub-window; showing again under the same frame adds no second
            // connection.
            if (frameWatched_ == sub) break;
            frameWatched_ = sub;
            connect(sub, &QMdiSubWindow::windowStateChanged, this,
                    [this](Qt::WindowStates was, Qt::WindowStates now) {
                        // Only the change to active, not every state change, checks the file.
                        if ((now & Qt::WindowActive) && !(was & Qt::WindowActive)) reloadIfChanged();
                    });
            break;
        }
    }
}

// ---- annotations ----------------------------------------------------------

QString PageView::ensureGroupName() {
    // Marks added without a session name go to the group [Untitled].
    if (groupName_.isEmpty()) groupName_ = QStringLiteral("[Untitled]");
    return groupName_;
}

void PageView::addMark(const imaging::Mark& mark) {
    // A closed document gets groupName_ as it is, possibly empty.
    document_->addMark(document_->isOpen() ? ensureGroupName() : groupName_, mark);
}

void PageView::setTool(Tool tool) {
    // An unchanged tool sends no signal, which also ends the echo through the palette's showTool.
    if (tool_ == tool) return;
    tool_ = tool;
    dragging_ = false;
    // NoTool and SelectTool keep the arrow; drawing tools show a cross.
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
    // The slop in image pixels: kHitSlop screen pixels divided by the zoom factor.
    const double slop = kHitSlop * 100.0 / zoom_;
    const imaging::PageAnnotations& marks = document_->marks();
    // From the last group and mark back, so the one drawn on top is hit first; hidden groups
    // cannot be hit.
    for (int g = int(marks.groups.size()) - 1; g >= 0; --g) {
        if (hiddenGroups_.contains(marks.groups[g].name.toLower())) continue;
        const auto& list = marks.groups[g].marks;
        for (int m = int(list.size()) - 1; m >= 0; --m)
            if (QRectF(list[m].bounds()).adjusted(-slop, -slop, slop, slop).contains(imagePos)) return {g, m};
    }
    // A default MarkRef means no hit; mousePressEvent tests its group for >= 0.
    return {};
}

void PageView::selectMarksIn(const QRect& imageRect) {
    selection_.clear();
    const QRect r = imageRect.normalized();
    const imaging::PageAnnotations& marks = document_->marks();
    for (int g = 0; g < marks.groups.size(); ++g) {
        if (hiddenGroups_.contains(marks.groups[g].name.toLower())) continue;
        for (int m = 0; m < marks.groups[g].marks.size(); ++m)
            if (r.contains(marks.groups[g].marks[m].bounds())) selection_.append({g, m});
    }
    viewport()->update();
    // Emitted even when the selection stays empty.
    emit markSelectionChanged();
}

void PageView::clearSelection() {
    if (selection_.isEmpty()) return;
    selection_.clear();
    viewport()->update();
    emit markSelectionChanged();
}

void PageView::deleteSelectedMarks() {
    QList<std::pair<int, int>> marks;
    for (const MarkRef& r : selection_)
        marks.append({r.group, r.mark});
    document_->deleteMarks(marks);
}

imaging::Mark PageView::markFromDrag(const QPointF& from, const QPointF& to) const {
    imaging::Mark m;
    // Normalized, so a drag up or left still gives a positive rectangle; a line keeps from and to
    // in drag order.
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
        // Highlighter and note colours are fixed and override the palette's choice; a note's text
        // is black.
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
    // Select and no tool keep the Mark's default kind.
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
    // Reached only for a page not found changed in this gesture, so no menu opens over a page the
    // user did not see.
    if (e->button() == Qt::RightButton) {
        emit rightButtonPressed(e->globalPosition().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton || !document_->isOpen() || tool_ == NoTool) return;
    const QPointF at = toImage(e->position().toPoint());
    if (tool_ == SelectTool) {
        const MarkRef hit = markAt(at);
        if (hit.group >= 0) {
            // Ctrl adds the hit mark to the selection, a plain click makes it the only one, and a
            // mark already selected is not added twice.
            if (!(e->modifiers() & Qt::ControlModifier)) selection_.clear();
            if (!selection_.contains(hit)) selection_.append(hit);
            viewport()->update();
            emit markSelectionChanged();
            return;
        }
        // A press on empty page with the select tool drops the selection and starts a selection
        // rectangle.
        clearSelection();
    }
    dragging_ = true;
    dragStart_ = dragEnd_ = at;
    // The freehand stroke starts at the press; each move appends a point.
    freehand_ = {at.toPoint()};
}

void PageView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    dragEnd_ = toImage(e->position().toPoint());
    if (tool_ == FreehandTool) freehand_.append(dragEnd_.toPoint());
    viewport()->update();
}

void PageView::mouseReleaseEvent(QMouseEvent* e) {
    // Only the left button ends a drag; other releases leave it running.
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    dragEnd_ = toImage(e->position().toPoint());
    viewport()->update();
    if (tool_ == SelectTool) {
        const QRect r = QRectF(dragStart_, dragEnd_).normalized().toRect();
        selectMarksIn(r);
        // The rectangle is in image pixels, as the marks are.
        emit selectionRectDrawn(r);
        return;
    }
    imaging::Mark m = markFromDrag(dragStart_, dragEnd_);
    if (m.kind == imaging::MarkKind::Text || m.kind == imaging::MarkKind::Note) {
        bool ok = false;
        const QString text =
            ui::InputBox(QStringLiteral("Text of the annotation:"), QString(), QString(), &ok);
        // Cancelled or empty text adds no mark.
        if (!ok || text.isEmpty()) return;
        m.text = text;
    } else if (m.kind != imaging::MarkKind::Line && m.kind != imaging::MarkKind::Freehand &&
               m.rect.isEmpty()) {
        return; // a click without a drag draws nothing
    }
    addMark(m);
    // groupName_ is read after addMark, which names it [Untitled] if it was empty and the document
    // open.
    emit markFinished(m.bounds(), m.kind, groupName_);
}

void PageView::mouseDoubleClickEvent(QMouseEvent* e) {
    // Double clicks report image coordinates whatever tool is chosen.
    if (e->button() == Qt::LeftButton && document_->isOpen())
        emit pageDoubleClicked(toImage(e->position().toPoint()));
}

void PageView::keyPressEvent(QKeyEvent* e) {
    // Delete removes marks only when some are selected; otherwise it and every other key go to the
    // scroll area.
    if (e->key() == Qt::Key_Delete && hasSelectedMarks()) {
        deleteSelectedMarks();
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

// ---- palette --------------------------------------------------------------

void PageView::setFillColor(const QColor& c) {
    fillColor_ = c;
    // showFillColor does not emit fillColorChosen, so this does not call itself again.
    if (palette_) palette_->showFillColor(c);
}

AnnotationPalette* PageView::palette() {
    // Created on first use as a child of the view and wired once.
    if (!palette_) {
        palette_ = new AnnotationPalette(this);
        connect(palette_, &AnnotationPalette::toolChosen, this, [this](int t) { setTool(Tool(t)); });
        connect(palette_, &AnnotationPalette::lineColorChosen, this, &PageView::setLineColor);
        connect(palette_, &AnnotationPalette::fillColorChosen, this, &PageView::setFillColor);
        // Closing the palette ends the session: the tool is switched off and paletteClosed
        // emitted.
        connect(palette_, &AnnotationPalette::closedByUser, this, [this] {
            setTool(NoTool);
            emit paletteClosed();
        });
        // Keeps the palette's buttons in step when the tool is set from code.
        connect(this, &PageView::toolChosen, palette_, &AnnotationPalette::showTool);
    }
    return palette_;
}

void PageView::showPalette() {
    // Each session's marks form a group of their own, so that discarding the
    // session removes exactly them.
    QString name;
    // Starts past the group count and steps up until unused: with groups Annotations 1 and
    // Annotations 3, n starts at 3 and gives Annotations 4.
    for (int n = document_->marks().groupCount() + 1;; ++n) {
        name = QStringLiteral("Annotations %1").arg(n);
        if (document_->marks().indexOf(name) < 0) break;
    }
    groupName_ = name;
    AnnotationPalette* p = palette();
    // Placed only the first time; later showings keep where the user moved it.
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
        // Moves the frame back by what overflows: a frame ending at x 1950 on a screen ending at
        // 1919 moves 31 left.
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
    // The outermost QMdiSubWindow below the top window becomes the frame; without one, the view
    // itself.
    for (QWidget* w = parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (w->inherits("QMdiSubWindow")) frame = w;
    const QRect outer(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    const QPoint viewTop = mapToGlobal(QPoint(0, 0));
    const int gap = 8;
    QPoint at(outer.right() + gap, viewTop.y());
    // A room to use when the view has no screen.
    QRect room = QRect(QPoint(0, 0), QSize(1280, 800));
    if (const QScreen* sc = screen()) room = sc->availableGeometry();
    // No room to the right: over the view's top right corner, gap pixels in from its edge.
    if (at.x() + size.width() > room.right()) at.setX(viewTop.x() + width() - size.width() - gap);
    // max keeps the clamp valid when the palette is larger than the room; it then starts at the
    // room's left or top.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - size.width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
    p->move(at);
}

void PageView::hidePalette() {
    // hide() sends no closeEvent, so closedByUser does not fire; the tool is switched off here
    // instead.
    if (palette_) palette_->hide();
    setTool(NoTool);
}

bool PageView::paletteVisible() const {
    return palette_ && palette_->isVisible();
}

} // namespace mirl::imageview
