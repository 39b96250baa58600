#pragma once
// The page viewer: shows one page of the page document it is given (the
// file, its pages, the marks not yet saved and the save: platform/imaging/
// PageDocument.h), zoomed or fitted to the pane and scrolled. Marks are
// drawn on the current page with the tool of the annotation palette and go
// into the document, which keeps them until the image is saved; reading the
// file again drops them. The window that shows the view owns the document,
// and several views may show one: each draws whatever the document reads or
// changes.
//
// Only the shown page is decoded; opening a long file reads its directory
// and nothing else.

#include "platform/imageview/AnnotationTool.h"
#include "platform/imaging/Annotations.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/PageDocument.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QSet>

#include <memory>

namespace mirl::imaging {
class TiffFile;
}

namespace mirl::imageview {

class AnnotationPalette;

class PageView : public QAbstractScrollArea, public imaging::ImageEdit {
    Q_OBJECT
public:
    using Tool = annotation::Tool;
    using enum annotation::Tool;

    // Shows `document`, which the caller owns.
    explicit PageView(imaging::PageDocument& document, QWidget* parent = nullptr);
    ~PageView() override;

    // The document shown.
    imaging::PageDocument& document() { return *document_; }
    const imaging::PageDocument& document() const { return *document_; }

    // ---- imaging::ImageEdit ----
    int imageWidth() const override { return pageImage_.width(); }
    int imageHeight() const override { return pageImage_.height(); }
    float zoom() const override { return zoom_; }
    void setZoom(float percent) override;
    void fitTo(int fit) override;
    void refresh() override;
    std::shared_ptr<const imaging::ShownPages> shownPages() const override;
    imaging::MarksShown marksShown() const override;
    bool viewVisible() const override { return !isHidden(); }
    void setViewVisible(bool on) override { setVisible(on); }

    // ---- View ----
    // The fit in force (Fit), or -1 after a zoom was set.
    int fitMode() const override { return fit_; }
    // Zooms so that the rectangle (image pixels) fills the pane.
    void zoomToRect(const QRect& imageRect);
    // Bilevel pages drawn smaller than their size are scaled to gray.
    bool scaleToGray() const { return scaleToGray_; }
    void setScaleToGray(bool on);
    // Centre of the pane in image pixels, and scrolling a point there.
    QPointF viewCentre() const;
    void centreOn(const QPointF& imagePos);
    // Viewport position <-> image pixel.
    QPointF toImage(const QPoint& viewportPos) const;
    QPointF toViewport(const QPointF& imagePos) const;

    // Shows the file as it is now when it was saved elsewhere since it was
    // read and nothing here is unsaved, keeping the page the user saw: found
    // by its content, whatever its number is now, or, changed in its place
    // (turned, marked), as it is now. When the file no longer holds that
    // page, the page now at its number (the last when there are fewer) is
    // shown and pageLost says so; when the file is gone, nothing is shown.
    // Runs by itself when the window comes to the front, the page gets the
    // focus or is clicked. True when it read the file again (or found it
    // gone).
    bool reloadIfChanged();
    // Asked before an action on the page shown: reloads first as above.
    // False, after pageLost has said so, when the action must not be carried
    // out because the user has not seen what it would apply to: the page
    // they saw is gone or was changed since, also by a reload within the
    // same click or key press that asked for the action (a click that only
    // brings the window up to date never edits).
    bool confirmShownPage();
    // Shows `file`, another file holding the page shown (a stored file and
    // its working copy), read from `openedFd` when given, at that page,
    // found by its content. False when it does not hold that page as it is
    // shown: the page changed in its place, else the one at the same number,
    // is shown and pageLost says so.
    bool showKeepingPage(const FileAt& file, int openedFd = -1);
    // What a window tells the user when pageLost reports its page gone.
    static QString lostPageText(bool fileGone, const QString& path);

    // ---- Annotations ----
    // The group new marks go to; a palette session starts a new one.
    QString annotationGroupName() const { return groupName_; }
    void setAnnotationGroupName(const QString& name) { groupName_ = name; }
    // Adds a mark to the current group (created when missing).
    void addMark(const imaging::Mark& mark);
    // How the next mark looks.
    QColor lineColor() const { return lineColor_; }
    void setLineColor(const QColor& c) { lineColor_ = c; }
    QColor fillColor() const { return fillColor_; }
    // The palette, when there is one, shows it.
    void setFillColor(const QColor& c);
    int lineWidth() const { return lineWidth_; }
    void setAnnotationFont(const imaging::MarkFont& f) { font_ = f; }

    Tool tool() const { return tool_; }
    void setTool(Tool tool);

    // Hide or show one group's marks.
    void setGroupVisible(const QString& name, bool on);
    bool groupVisible(const QString& name) const;

    // Marks chosen with the select tool, as (group, mark) indexes.
    bool hasSelectedMarks() const { return !selection_.isEmpty(); }
    void selectMarksIn(const QRect& imageRect);
    void clearSelection();
    void deleteSelectedMarks();

    // ---- Palette ----
    // Shows the floating tool palette; a new session gets its own group.
    void showPalette();
    void hidePalette();
    bool paletteVisible() const;
    AnnotationPalette* palette();
    void placePalette(QWidget* palette);

signals:
    // The page the document read was drawn; what it had read was dropped.
    void pageDisplayed(int page, int pageCount);
    void displayCleared();
    // The page the user saw is no longer in the file (deleted in another
    // window or at another station), or was changed there when the user
    // asked for an action on it, or the whole file is gone (`fileGone`,
    // nothing is shown then). The view shows what is there now.
    void pageLost(bool fileGone);
    void zoomChanged(float percent);
    // A mark was finished with the mouse.
    void markFinished(const QRect& bounds, imaging::MarkKind kind, const QString& group);
    void toolChosen(int tool);
    void markSelectionChanged();
    // A selection rectangle in image pixels, drawn with the select tool.
    void selectionRectDrawn(const QRect& imageRect);
    void pageDoubleClicked(const QPointF& imagePos);
    void rightButtonPressed(const QPoint& globalPos);
    void paletteClosed();

protected:
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct MarkRef {
        int group = -1;
        int mark = -1;
        bool operator==(const MarkRef&) const = default;
    };
    friend size_t qHash(const MarkRef& r, size_t seed) { return qHashMulti(seed, r.group, r.mark); }

    // What the document read or changed, drawn.
    void pageRead(int page, int pageCount);
    void pageEdited();
    void documentClosed(bool wasOpen);
    void marksRemoved();
    void decodeShown();
    double aspect() const;
    QSizeF scaledSize() const;
    QPointF origin() const;
    void applyFit();
    void updateScrollBars();
    void invalidateCache();
    MarkRef markAt(const QPointF& imagePos) const;
    imaging::Mark markFromDrag(const QPointF& from, const QPointF& to) const;
    QString ensureGroupName();
    // A reload of this click or key press lost the page the user saw.
    bool lostThisGesture() const;

    // The document shown; once its owner has deleted it (a window may, before
    // its views), an empty one of the view's own.
    imaging::PageDocument* document_;
    QImage pageImage_;   // decoded page as stored
    QImage drawImage_;   // what is painted at 100 % and above
    QImage scaledCache_; // the page at the current zoom, when smaller
    float zoom_ = 100;
    int fit_ = -1;
    bool palettePlaced_ = false;
    bool scaleToGray_ = true;

    QString groupName_;
    QSet<QString> hiddenGroups_; // lower-case names
    bool marksVisible_ = true;
    QColor lineColor_ = Qt::red;
    QColor fillColor_ = Qt::black;
    int lineWidth_ = 3;
    imaging::MarkFont font_;
    Tool tool_ = NoTool;
    QList<MarkRef> selection_;

    // The drag in progress, in image pixels.
    bool dragging_ = false;
    QPointF dragStart_;
    QPointF dragEnd_;
    QList<QPoint> freehand_;

    QPointer<AnnotationPalette> palette_;
    QPointer<QObject> frameWatched_; // the child window whose activation reloads
    quint64 lostAt_ = 0;             // the press whose reload lost the page seen (0: none)
    bool lostUntold_ = false;        // that reload found it changed, and said nothing yet
};

} // namespace mirl::imageview
