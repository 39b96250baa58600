/*
 * A separate viewer window. It shows a page file, or another kind of file in a browser pane,
 * inside the host's MDI area, through a PageViewerPane over its own PageDocument. Its position and
 * size come from the session's Vw settings, in twips converted to pixels, and go back there. The
 * static showPage and showDocument create the window, add it to the MDI area, load the file and
 * then show it. An error while opening is shown in a box, and the window is still shown.
 * pageCaption_ decides whether page steps, turns, reloads and a lost file rewrite the title.
 */
#include "workspace/frmDisplayDoc.h"

#include "core/Session.h"
#include "core/pages/PageDisplay.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/FileViewPane.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/PageDocument.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Twips.h"
#include "windowhost/ChildHost.h"
#include "windowhost/Edition.h"
#include "windowhost/Outcomes.h"
#include "workspace/PageViewerPane.h"
#include "workspace/ViewerRules.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace mirl::workspace {

namespace {

int toPixels(const QString& twipsText) {
    // Text that is not a number converts to 0 pixels.
    return ui::twipsToPixels(twipsText.trimmed().toInt());
}

QString toTwips(int pixels) {
    return QString::number(ui::pixelsToTwips(pixels));
}

} // namespace

frmDisplayDoc::frmDisplayDoc(core::Session& s, QWidget* parent)
    : QWidget(parent), s_(s), document_(new imaging::PageDocument(this)) {
    setObjectName(QStringLiteral("frmDisplayDoc"));
    setWindowTitle(QStringLiteral("Viewer"));
    PageViewerPane::Setup setup;
    setup.errorTitle = QStringLiteral("Viewer");
    // Turned pages go into the document's stored file, for a user who may change it.
    setup.mayTurn = [this](const QString& file, const QString& subject) {
        // A turn is allowed only when the rewrite check settles as Done.
        return windowhost::settle(viewer::checkWindowRewrite(s_, file, subject)) == core::Outcome::Kind::Done;
    };
    setup.filePane = true;
    pane = new PageViewerPane(*document_, std::move(setup), this);
    Toolbar1 = pane->Toolbar1;
    ImgEdit1 = pane->ImgEdit1;
    WebBrowser1 = pane->WebBrowser1;
    connect(ImgEdit1, &imageview::PageView::pageDoubleClicked, pane, &PageViewerPane::ImgEdit1DblClick);
    connect(pane, &PageViewerPane::pageStepped, this, [this] {
        // The first step switches the page caption on, so later turns and reloads keep the title
        // current.
        pageCaption_ = true;
        showPageCaption();
    });
    // Pages another window saved meanwhile may have moved this one; saved
    // elsewhere and reloaded, the caption follows the file as it is now.
    connect(pane, &PageViewerPane::pageTurned, this, [this] {
        if (pageCaption_) showPageCaption();
    });
    connect(document_, &imaging::PageDocument::reloadedFromDisk, this, [this] {
        if (pageCaption_) showPageCaption();
    });
    // Its file deleted elsewhere, the document has no pages now.
    connect(pane, &PageViewerPane::shownPageLost, this, [this](bool fileGone) {
        // Only a deleted file changes the title, which then shows zero pages.
        if (pageCaption_ && fileGone) setWindowTitle(viewer::windowPageCaption(0, 0));
    });
    FormLoad();
}

frmDisplayDoc::~frmDisplayDoc() = default;

QAction* frmDisplayDoc::button(int index) const {
    return pane->button(index);
}

QAction* frmDisplayDoc::button(const QString& key) const {
    return pane->button(key);
}

void frmDisplayDoc::FormLoad() {
    // Each side is at least 200 pixels, so empty settings still give a usable window.
    resize(qMax(200, toPixels(s_.settings.VwWidth)), qMax(200, toPixels(s_.settings.VwHeight)));
    if (windowhost::isViewer()) {
        button(4)->setEnabled(false);
        button(5)->setEnabled(false);
    }
}

QWidget* frmDisplayDoc::frame() {
    return windowhost::frameOf(this);
}

void frmDisplayDoc::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Placement runs on the first show only, so later shows keep wherever the user moved the
    // window.
    if (placed_) return;
    placed_ = true;
    // Left, top, width and height from VwPos, kept inside the main
    // window's client area when that is smaller.
    QWidget* outer = frame();
    QRect r(toPixels(s_.settings.VwLeft), toPixels(s_.settings.VwTop), qMax(200, toPixels(s_.settings.VwWidth)),
            qMax(200, toPixels(s_.settings.VwHeight)));
    if (QWidget* area = outer->parentWidget()) {
        const QSize room = area->size();
        // The size is shrunk to fit the area, then left and top are bounded so the window stays
        // inside it. E.g. area 800x600 and a rect at 100,50 sized 900x400 gives width 800, left 0
        // and top 50.
        if (room.width() > 0 && room.height() > 0) {
            r.setWidth(qMin(r.width(), room.width()));
            r.setHeight(qMin(r.height(), room.height()));
            r.moveLeft(qBound(0, r.left(), qMax(0, room.width() - r.width())));
            r.moveTop(qBound(0, r.top(), qMax(0, room.height() - r.height())));
        }
    }
    outer->setGeometry(r);
    FormResize();
}

void frmDisplayDoc::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void frmDisplayDoc::FormResize() {
    pane->layOut(rect());
    // Before the first placement, the frame's position is not yet the stored one, so it is not
    // written back. Resizes store only the position; the size is stored at close.
    if (!placed_) return;
    const QWidget* outer = frame();
    s_.settings.VwLeft = toTwips(outer->x());
    s_.settings.VwTop = toTwips(outer->y());
}

void frmDisplayDoc::closeEvent(QCloseEvent* event) {
    // Never refused; the geometry reaches the settings with the next save.
    const QRect r = frame()->geometry();
    s_.settings.VwLeft = toTwips(r.left());
    s_.settings.VwTop = toTwips(r.top());
    s_.settings.VwWidth = toTwips(r.width());
    s_.settings.VwHeight = toTwips(r.height());
    QWidget::closeEvent(event);
}

void frmDisplayDoc::showPageCaption() {
    setWindowTitle(viewer::windowPageCaption(document_->page(), document_->pageCount()));
}

void frmDisplayDoc::showAt(windowhost::ChildHost& host) {
    QMdiSubWindow* sub = host.mdiArea()->addSubWindow(this);
    // Closing deletes the subwindow and this widget with it.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(host.ownerWindow()->windowIcon());
}

frmDisplayDoc* frmDisplayDoc::showPage(windowhost::ChildHost& host, core::Session& s, const QString& file,
                                       int page) {
    return showPage(host, s, FileAt(file), -1, page);
}

frmDisplayDoc* frmDisplayDoc::showPage(windowhost::ChildHost& host, core::Session& s, const FileAt& file,
                                       int openedFd, int page) {
    auto* w = new frmDisplayDoc(s);
    w->showAt(host);
    // The file, the best fit and a page of at least 1 are set before open, so open draws that
    // page.
    w->document_->setImage(file, openedFd);
    w->ImgEdit1->fitTo(imaging::FitBest);
    w->document_->setPage(qMax(1, page));
    try {
        w->document_->open();
        // The caption is switched on only when open succeeds; after an error the title stays
        // "Viewer".
        w->pageCaption_ = true;
        w->showPageCaption();
    } catch (const MirlError& e) {
        ui::showError(QStringLiteral("Viewer"), e, ui::ErrorForm::SourceNumberDescription);
    }
    host.showChild(w);
    return w;
}

frmDisplayDoc* frmDisplayDoc::showDocument(windowhost::ChildHost& host, core::Session& s, const QString& file,
                                           const QString& entryText, imaging::ExternalViewer* external) {
    auto* w = new frmDisplayDoc(s);
    w->showAt(host);
    w->setWindowTitle(QStringLiteral("Doc Viewer: ") + entryText);
    w->WebBrowser1->setExternalViewer(external);
    try {
        if (core::IsPageFileKind(file)) {
            w->document_->setImage(file);
            w->ImgEdit1->fitTo(imaging::FitBest);
            w->document_->open();
        } else {
            // For files that are not page files, the page document is emptied and closed, and the
            // image view is hidden so the browser pane takes the window.
            w->document_->setImage(QString());
            w->document_->close();
            w->ImgEdit1->hide();
            w->WebBrowser1->navigate(file);
            w->WebBrowser1->show();
        }
    } catch (const MirlError& e) {
        ui::showError(QStringLiteral("Viewer"), e, ui::ErrorForm::SourceNumberDescription);
    }
    // The window is shown even when opening failed.
    host.showChild(w);
    return w;
}

} // namespace mirl::workspace
