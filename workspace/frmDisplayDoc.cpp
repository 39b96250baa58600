#include "workspace/frmDisplayDoc.h"

#include "core/PageDisplay.h"
#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/FileViewPane.h"
#include "platform/imageview/PageView.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Twips.h"
#include "shell/Artwork.h"
#include "shell/Edition.h"
#include "shell/mdiMain.h"
#include "workspace/ViewerRules.h"
#include "workspace/WindowZoom.h"

#include <QAction>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QToolBar>

namespace mirl::workspace {

namespace {

struct ButtonDef {
    const char* key;
    const char* tip;
    const char* icon;
};

const ButtonDef kButtons[] = {
    {"zoomin", "Zoom In", "ZoomIn"},
    {"zoomout", "Zoom Out", "ZoomOut"},
    {"fit", "Best fit", ""},
    {"RotateLeft", "Rotate Left", "RotateLeft"},
    {"RotateRight", "Rotate Right", "RotateRight"},
    {"PreviousPage", "Previous Page", "PreviousPage"},
    {"NextPage", "Next Page", "NextPage"},
};

int toPixels(const QString& twipsText) {
    return ui::twipsToPixels(twipsText.trimmed().toInt());
}

QString toTwips(int pixels) {
    return QString::number(ui::pixelsToTwips(pixels));
}

} // namespace

frmDisplayDoc::frmDisplayDoc(core::Session& s, QWidget* parent) : QWidget(parent), s_(s) {
    setObjectName(QStringLiteral("frmDisplayDoc"));
    setWindowTitle(QStringLiteral("Viewer"));
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setIconSize(QSize(20, 20));
    for (const ButtonDef& b : kButtons) {
        const QString key = QString::fromLatin1(b.key);
        const QIcon icon = *b.icon ? shell::toolbarIcon(QString::fromLatin1(b.icon))
                                   : style()->standardIcon(QStyle::SP_TitleBarNormalButton);
        QAction* a = Toolbar1->addAction(icon, QString::fromLatin1(b.tip));
        a->setObjectName(key);
        a->setToolTip(QString::fromLatin1(b.tip));
        connect(a, &QAction::triggered, this, [this, key] { ButtonClick(key); });
        buttons_ << a;
    }
    ImgEdit1 = new imageview::PageView(this);
    ImgEdit1->setObjectName(QStringLiteral("ImgEdit1"));
    // A drag on the page draws the rectangle to zoom to; marks are only looked at.
    ImgEdit1->setTool(imageview::PageView::SelectTool);
    ImgEdit1->installEventFilter(this);
    WebBrowser1 = new imageview::FileViewPane(nullptr, this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->hide();
    connect(ImgEdit1, &imageview::PageView::pageDoubleClicked, this, [this] { ImgEdit1DblClick(); });
    connect(ImgEdit1, &imageview::PageView::selectionRectDrawn, this, [this](const QRect& r) {
        ImgEdit1SelectionRectDrawn(r.left(), r.top(), r.width(), r.height());
    });
    // Saved elsewhere meanwhile: the caption follows the file as it is now.
    connect(ImgEdit1, &imageview::PageView::reloadedFromDisk, this, [this] {
        if (pageCaption_) showPageCaption();
    });
    FormLoad();
}

frmDisplayDoc::~frmDisplayDoc() = default;

QAction* frmDisplayDoc::button(int index) const {
    return index >= 1 && index <= buttons_.size() ? buttons_[index - 1] : nullptr;
}

QAction* frmDisplayDoc::button(const QString& key) const {
    for (QAction* a : buttons_)
        if (a->objectName() == key) return a;
    return nullptr;
}

void frmDisplayDoc::FormLoad() {
    resize(qMax(200, toPixels(s_.VwWidth)), qMax(200, toPixels(s_.VwHeight)));
    if (shell::isViewer()) {
        button(4)->setEnabled(false);
        button(5)->setEnabled(false);
    }
}

QWidget* frmDisplayDoc::frame() {
    return shell::mdiMain::frameOf(this);
}

void frmDisplayDoc::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (placed_) return;
    placed_ = true;
    // Left, top, width and height from VwPos, kept inside the main
    // window's client area when that is smaller.
    QWidget* outer = frame();
    QRect r(toPixels(s_.VwLeft), toPixels(s_.VwTop), qMax(200, toPixels(s_.VwWidth)),
            qMax(200, toPixels(s_.VwHeight)));
    if (QWidget* area = outer->parentWidget()) {
        const QSize room = area->size();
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
    const int bar = Toolbar1->sizeHint().height();
    Toolbar1->setGeometry(0, 0, width(), bar);
    // A window too flat for a page keeps the viewer's last size.
    if (ui::pixelsToTwips(height()) > 60) {
        ImgEdit1->setGeometry(0, bar, width(), qMax(0, height() - bar));
        ImgEdit1->fitTo(imaging::FitBest);
    }
    WebBrowser1->setGeometry(ImgEdit1->geometry());
    if (!placed_) return;
    const QWidget* outer = frame();
    s_.VwLeft = toTwips(outer->x());
    s_.VwTop = toTwips(outer->y());
}

void frmDisplayDoc::closeEvent(QCloseEvent* event) {
    // Never refused; the geometry reaches the settings with the next save.
    const QRect r = frame()->geometry();
    s_.VwLeft = toTwips(r.left());
    s_.VwTop = toTwips(r.top());
    s_.VwWidth = toTwips(r.width());
    s_.VwHeight = toTwips(r.height());
    QWidget::closeEvent(event);
}

bool frmDisplayDoc::eventFilter(QObject* watched, QEvent* event) {
    // The viewer's Delete key would remove selected marks; this window only
    // looks at them.
    if (watched == ImgEdit1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
        return true;
    return QWidget::eventFilter(watched, event);
}

void frmDisplayDoc::ButtonClick(const QString& key) {
    try {
        imageview::PageView& img = *ImgEdit1;
        if (!img.imageDisplayed()) return;
        if (viewer::windowZoomKey(img, key)) {
        } else if (key == QLatin1String("RotateLeft")) {
            rotate(true);
        } else if (key == QLatin1String("RotateRight")) {
            rotate(false);
        } else if (key == QLatin1String("PreviousPage")) {
            if (img.page() != 1) {
                img.setPage(img.page() - 1);
                img.display();
                pageCaption_ = true;
                showPageCaption();
            }
        } else if (key == QLatin1String("NextPage")) {
            if (img.page() != img.pageCount()) {
                img.setPage(img.page() + 1);
                img.display();
                pageCaption_ = true;
                showPageCaption();
            }
        }
    } catch (const MirlError& e) {
        ui::showError(QStringLiteral("Viewer"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmDisplayDoc::rotate(bool left) {
    // The turned page is saved into the file at once: the document's stored
    // file, for a user who may change it.
    if (!viewer::checkWindowRewrite(s_, ImgEdit1->image(),
                                    left ? QStringLiteral("Rotate Left") : QStringLiteral("Rotate Right")))
        return;
    if (left)
        ImgEdit1->rotateLeft();
    else
        ImgEdit1->rotateRight();
    ImgEdit1->savePage();
    // Pages another window saved meanwhile may have moved this one.
    if (pageCaption_) showPageCaption();
}

void frmDisplayDoc::showPageCaption() {
    setWindowTitle(viewer::windowPageCaption(ImgEdit1->page(), ImgEdit1->pageCount()));
}

void frmDisplayDoc::ImgEdit1DblClick() {
    try {
        if (ImgEdit1->imageDisplayed()) ImgEdit1->fitTo(imaging::FitBest);
    } catch (const MirlError& e) {
        ui::showError(QStringLiteral("Viewer"), e, ui::ErrorForm::SourceNumberDescription);
    }
}

void frmDisplayDoc::ImgEdit1SelectionRectDrawn(int left, int top, int width, int height) {
    // No upper limit here, unlike the workspace.
    if (width + height != 0) ImgEdit1->zoomToRect(QRect(left, top, width, height));
}

void frmDisplayDoc::showAt(shell::mdiMain& main) {
    QMdiSubWindow* sub = main.mdiArea()->addSubWindow(this);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(main.windowIcon());
}

frmDisplayDoc* frmDisplayDoc::showPage(shell::mdiMain& main, core::Session& s, const QString& file, int page) {
    auto* w = new frmDisplayDoc(s);
    w->showAt(main);
    w->ImgEdit1->setImage(file);
    w->ImgEdit1->fitTo(imaging::FitBest);
    w->ImgEdit1->setPage(qMax(1, page));
    try {
        w->ImgEdit1->display();
        w->pageCaption_ = true;
        w->showPageCaption();
    } catch (const MirlError& e) {
        ui::showError(QStringLiteral("Viewer"), e, ui::ErrorForm::SourceNumberDescription);
    }
    main.showChild(w);
    return w;
}

frmDisplayDoc* frmDisplayDoc::showDocument(shell::mdiMain& main, core::Session& s, const QString& file,
                                           const QString& entryText, imaging::ExternalViewer* external) {
    auto* w = new frmDisplayDoc(s);
    w->showAt(main);
    w->setWindowTitle(QStringLiteral("Doc Viewer: ") + entryText);
    w->WebBrowser1->setExternalViewer(external);
    try {
        if (core::IsPageFileKind(file)) {
            w->ImgEdit1->setImage(file);
            w->ImgEdit1->fitTo(imaging::FitBest);
            w->ImgEdit1->display();
        } else {
            w->ImgEdit1->setImage(QString());
            w->ImgEdit1->clearDisplay();
            w->ImgEdit1->hide();
            w->WebBrowser1->navigate(file);
            w->WebBrowser1->show();
        }
    } catch (const MirlError& e) {
        ui::showError(QStringLiteral("Viewer"), e, ui::ErrorForm::SourceNumberDescription);
    }
    main.showChild(w);
    return w;
}

} // namespace mirl::workspace
