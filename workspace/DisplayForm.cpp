#include "workspace/DisplayForm.h"

#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/PageView.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Twips.h"
#include "shell/Artwork.h"
#include "workspace/AccessDenied.h"
#include "workspace/ViewerRules.h"
#include "workspace/WindowZoom.h"

#include <QAction>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

namespace mirl::workspace {

namespace {

struct ButtonDef {
    const char* key;
    const char* tip; // the turn-left button has none
    const char* icon;
};

const ButtonDef kButtons[] = {
    {"zoomin", "Zoom In", "ZoomIn"},
    {"zoomout", "Zoom Out", "ZoomOut"},
    {"fit", "Best fit", ""},
    {"RotateLeft", "", "RotateLeft"},
    {"RotateRight", "Rotate Right", "RotateRight"},
    {"PreviousPage", "Previous Page", "PreviousPage"},
    {"NextPage", "Next Page", "NextPage"},
};

constexpr int kWidthTwips = 8200;
constexpr int kHeightTwips = 9000;

// The status bar's path panel: a path longer than the panel is shortened in
// the middle; the whole path is its tool tip.
class PathPanel : public QLabel {
public:
    using QLabel::QLabel;
    void setPath(const QString& path) {
        path_ = path;
        setToolTip(path);
        fit();
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit() { setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, qMax(0, contentsRect().width()))); }

    QString path_;
};

void report(const MirlError& e) {
    ui::showError(QStringLiteral("Image Display"), e, ui::ErrorForm::SourceNumberDescription);
}

} // namespace

DisplayForm::DisplayForm(core::Session& s, QWidget* parent) : QDialog(parent), s_(s) {
    setObjectName(QStringLiteral("DisplayForm"));
    setWindowTitle(QStringLiteral("Image Display"));
    setSizeGripEnabled(true);
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setIconSize(QSize(20, 20));
    for (const ButtonDef& b : kButtons) {
        const QString key = QString::fromLatin1(b.key);
        const QIcon icon = *b.icon ? shell::toolbarIcon(QString::fromLatin1(b.icon))
                                   : style()->standardIcon(QStyle::SP_TitleBarNormalButton);
        QAction* a = Toolbar1->addAction(icon, QString());
        a->setObjectName(key);
        a->setToolTip(QString::fromLatin1(b.tip));
        connect(a, &QAction::triggered, this, [this, key] { ButtonClick(key); });
        buttons_ << a;
    }
    ImgEdit1 = new imageview::PageView(this);
    ImgEdit1->setObjectName(QStringLiteral("ImgEdit1"));
    ImgEdit1->setTool(imageview::PageView::SelectTool);
    ImgEdit1->installEventFilter(this);
    connect(ImgEdit1, &imageview::PageView::selectionRectDrawn, this, [this](const QRect& r) {
        ImgEdit1SelectionRectDrawn(r.left(), r.top(), r.width(), r.height());
    });
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        auto* l = i == 1 ? new PathPanel(StatusBar1) : new QLabel(StatusBar1);
        l->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        panels_ << l;
    }
    const QDateTime now = QDateTime::currentDateTime();
    panels_[0]->setText(QLocale().toString(now.date(), QLocale::ShortFormat));
    panels_[2]->setText(QLocale().toString(now.time(), QLocale::ShortFormat));
    StatusBar1->addWidget(panels_[0]);
    // The path panel takes the room the other two leave.
    StatusBar1->addWidget(panels_[1], 1);
    StatusBar1->addPermanentWidget(panels_[2]);
    FormLoad();
}

QLabel* DisplayForm::panel(int index) const {
    return index >= 1 && index <= panels_.size() ? panels_[index - 1] : nullptr;
}

QAction* DisplayForm::button(int index) const {
    return index >= 1 && index <= buttons_.size() ? buttons_[index - 1] : nullptr;
}

QAction* DisplayForm::button(const QString& key) const {
    for (QAction* a : buttons_)
        if (a->objectName() == key) return a;
    return nullptr;
}

void DisplayForm::FormLoad() {
    resize(ui::twipsToPixels(kWidthTwips), ui::twipsToPixels(kHeightTwips));
    FormResize();
    try {
        ImgEdit1->setImage(s_.ThumbImageFile);
        ImgEdit1->setPage(qMax(1, int(s_.ThumbPage)));
        ImgEdit1->fitTo(imaging::FitBest);
        ImgEdit1->setScaleToGray(true);
        static_cast<PathPanel*>(panels_[1])->setPath(ImgEdit1->image());
        ImgEdit1->display();
    } catch (const MirlError& e) {
        report(e);
    }
}

void DisplayForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormResize();
}

void DisplayForm::FormResize() {
    const int bar = Toolbar1->sizeHint().height();
    const int status = StatusBar1->sizeHint().height();
    Toolbar1->setGeometry(0, 0, width(), bar);
    StatusBar1->setGeometry(0, height() - status, width(), status);
    // Too flat for a page: the last layout stays.
    if (ui::pixelsToTwips(height()) <= 60) return;
    ImgEdit1->setGeometry(0, bar, width(), qMax(0, height() - status - bar));
    ImgEdit1->fitTo(imaging::FitBest);
}

bool DisplayForm::eventFilter(QObject* watched, QEvent* event) {
    // Marks are only looked at here: the viewer's Delete key is not passed on.
    if (watched == ImgEdit1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
        return true;
    return QDialog::eventFilter(watched, event);
}

void DisplayForm::ButtonClick(const QString& key) {
    try {
        imageview::PageView& img = *ImgEdit1;
        if (!img.imageDisplayed()) return;
        if (viewer::windowZoomKey(img, key)) {
        } else if (key == QLatin1String("RotateLeft") || key == QLatin1String("RotateRight")) {
            const bool left = key == QLatin1String("RotateLeft");
            if (!viewer::mayRewritePages(s_)) {
                AccessDenied(left ? QStringLiteral("Rotate Left") : QStringLiteral("Rotate Right"));
                return;
            }
            if (left)
                img.rotateLeft();
            else
                img.rotateRight();
            img.savePage();
        } else if (key == QLatin1String("PreviousPage")) {
            if (img.page() != 1) {
                img.setPage(img.page() - 1);
                img.display();
                static_cast<PathPanel*>(panels_[1])->setPath(img.image());
            }
        } else if (key == QLatin1String("NextPage")) {
            if (img.page() != img.pageCount()) {
                img.setPage(img.page() + 1);
                img.display();
                static_cast<PathPanel*>(panels_[1])->setPath(img.image());
            }
        }
    } catch (const MirlError& e) {
        report(e);
    }
}

void DisplayForm::ImgEdit1SelectionRectDrawn(int left, int top, int width, int height) {
    if (width + height != 0) ImgEdit1->zoomToRect(QRect(left, top, width, height));
}

} // namespace mirl::workspace
