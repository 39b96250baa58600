/*
 * Builds a toolbar from a table of seven buttons and puts a page viewer under it. Every button's
 * action carries its key and calls ButtonClick, which dispatches on that key to zoom, fit, turn or
 * step through the shared page document. Each command does nothing while that document is not
 * open. The viewer's lost-page signal goes to the window first and is then reported in a box.
 * layOut places the toolbar, footer, viewer and optional file pane whenever the window resizes.
 * MirlError failures from the commands are shown in boxes titled by the setup's errorTitle.
 */
#include "workspace/PageViewerPane.h"

#include "platform/base/MirlError.h"
#include "platform/imageview/FileViewPane.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/PageDocument.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"
#include "windowhost/Artwork.h"
#include "windowhost/Outcomes.h"
#include "workspace/ViewerRules.h"

#include <QAction>
#include <QKeyEvent>
#include <QStyle>
#include <QToolBar>

namespace mirl::workspace {

namespace {

// One toolbar button. key becomes the action's object name and is the argument ButtonClick
// receives. An empty icon name gets the style's standard title-bar icon instead of the artwork.
struct ButtonDef {
    const char* key;
    const char* tip;
    const char* icon;
};

// The table's order is the order button(int) uses: index 1 is "zoomin" and index 7 is "NextPage".
// Best fit is the only entry without artwork.
const ButtonDef kButtons[] = {
    {"zoomin", "Zoom In", "ZoomIn"},
    {"zoomout", "Zoom Out", "ZoomOut"},
    {"fit", "Best fit", ""},
    {"RotateLeft", "Rotate Left", "RotateLeft"},
    {"RotateRight", "Rotate Right", "RotateRight"},
    {"PreviousPage", "Previous Page", "PreviousPage"},
    {"NextPage", "Next Page", "NextPage"},
};

} // namespace

PageViewerPane::PageViewerPane(imaging::PageDocument& document, Setup setup, QWidget* parent)
    : QWidget(parent), document_(document), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("PageViewerPane"));
    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setIconSize(QSize(20, 20));
    for (const ButtonDef& b : kButtons) {
        const QString key = QString::fromLatin1(b.key);
        // An empty icon name is recognised by its first character being the terminating zero.
        const QIcon icon = *b.icon ? windowhost::toolbarIcon(QString::fromLatin1(b.icon))
                                   : style()->standardIcon(QStyle::SP_TitleBarNormalButton);
        QAction* a = Toolbar1->addAction(icon, QString::fromLatin1(b.tip));
        a->setObjectName(key);
        a->setToolTip(QString::fromLatin1(b.tip));
        // The key is captured by value, so each action reports its own key however the loop
        // variable changes.
        connect(a, &QAction::triggered, this, [this, key] { ButtonClick(key); });
        // buttons_ keeps the table's order, which the 1-based lookup relies on.
        buttons_ << a;
    }
    ImgEdit1 = new imageview::PageView(document_, this);
    ImgEdit1->setObjectName(QStringLiteral("ImgEdit1"));
    // A drag on the page draws the rectangle to zoom to; marks are only looked at.
    ImgEdit1->setTool(imageview::PageView::SelectTool);
    // The pane filters the viewer's key presses itself; see eventFilter.
    ImgEdit1->installEventFilter(this);
    connect(ImgEdit1, &imageview::PageView::selectionRectDrawn, this, [this](const QRect& r) {
        ImgEdit1SelectionRectDrawn(r.left(), r.top(), r.width(), r.height());
    });
    // The window hears of the lost page before the box appears, so its captions already match what
    // is shown when the user reads the message.
    connect(ImgEdit1, &imageview::PageView::pageLost, this, [this](bool fileGone) {
        emit shownPageLost(fileGone);
        ui::MsgBox(imageview::PageView::lostPageText(fileGone, document_.image()),
                   ui::vbOKOnly | ui::vbExclamation, setup_.errorTitle);
    });
    // Without a file pane WebBrowser1 stays nullptr, which layOut checks before using it.
    if (setup_.filePane) {
        WebBrowser1 = new imageview::FileViewPane(nullptr, this);
        WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
        // It starts hidden; layOut keeps it over the viewer's rectangle.
        WebBrowser1->hide();
    }
}

QAction* PageViewerPane::button(int index) const {
    // Indexes are 1-based. 0, a negative index or one past the count gives nullptr; for example,
    // button(8) with seven buttons gives nullptr.
    return index >= 1 && index <= buttons_.size() ? buttons_[index - 1] : nullptr;
}

QAction* PageViewerPane::button(const QString& key) const {
    // A linear search by object name. The first match wins, and an unknown key gives nullptr.
    for (QAction* a : buttons_)
        if (a->objectName() == key) return a;
    return nullptr;
}

void PageViewerPane::layOut(const QRect& area) {
    setGeometry(area);
    // The toolbar and footer take their preferred heights, and the viewer gets what is left. For
    // example, a 300-pixel pane with a 30-pixel bar and a 20-pixel footer gives the viewer 250
    // pixels, clamped at 0 if the bars are taller than the pane.
    const int bar = Toolbar1->sizeHint().height();
    const int foot = footer_ ? footer_->sizeHint().height() : 0;
    Toolbar1->setGeometry(0, 0, width(), bar);
    if (footer_) footer_->setGeometry(0, height() - foot, width(), foot);
    if (ui::pixelsToTwips(height()) > 60) {
        ImgEdit1->setGeometry(0, bar, width(), qMax(0, height() - foot - bar));
        // The fit is redone on every layout, so a zoom the user chose is replaced by best fit
        // whenever the pane is laid out.
        ImgEdit1->fitTo(imaging::FitBest);
    }
    // The file pane always takes the viewer's current rectangle, even when a flat window left the
    // viewer at its last size.
    if (WebBrowser1) WebBrowser1->setGeometry(ImgEdit1->geometry());
}

bool PageViewerPane::eventFilter(QObject* watched, QEvent* event) {
    // The viewer's Delete key would remove selected marks; here they are
    // only looked at.
    if (watched == ImgEdit1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
        return true;
    // Every other event, and Delete sent to any other watched object, goes through the normal
    // filtering.
    return QWidget::eventFilter(watched, event);
}

void PageViewerPane::ButtonClick(const QString& key) {
    try {
        imageview::PageView& img = *ImgEdit1;
        // With no page open, every key is ignored, including ones the code below does not know.
        if (!document_.isOpen()) return;
        if (key == QLatin1String("zoomin")) {
            // The step is taken only when windowZoomsIn allows it for the current zoom; otherwise
            // nothing is changed or redrawn.
            if (viewer::windowZoomsIn(img.zoom())) {
                img.setZoom(img.zoom() + viewer::kZoomStep);
                img.refresh();
            }
        } else if (key == QLatin1String("zoomout")) {
            if (viewer::windowZoomsOut(img.zoom())) {
                img.setZoom(img.zoom() - viewer::kZoomStep);
                img.refresh();
            }
        } else if (key == QLatin1String("fit")) {
            img.fitTo(imaging::FitBest);
        } else if (key == QLatin1String("RotateLeft")) {
            turn(true);
        } else if (key == QLatin1String("RotateRight")) {
            turn(false);
        } else if (key == QLatin1String("PreviousPage")) {
            // On the first page Previous does nothing, and on the last page Next does nothing.
            // step checks the range again after confirming the page.
            if (document_.page() != 1) step(-1);
        } else if (key == QLatin1String("NextPage")) {
            if (document_.page() != document_.pageCount()) step(1);
        }
    } catch (const MirlError& e) {
        // Only MirlError is caught here; the box shows its source, number and description.
        ui::showError(setup_.errorTitle, e, ui::ErrorForm::SourceNumberDescription);
    }
}

// The order matters: confirm the page shown, ask mayTurn, rotate in memory, then save. A refusal
// at either of the first two leaves the page unturned.
void PageViewerPane::turn(bool left) {
    // Only the page the user saw is turned.
    if (!ImgEdit1->confirmShownPage()) return;
    // The turned page is saved into the file shown at once.
    if (setup_.mayTurn && !setup_.mayTurn(document_.image(), left ? QStringLiteral("Rotate Left")
                                                                  : QStringLiteral("Rotate Right")))
        return;
    // 270 degrees is a left turn and 90 a right turn.
    document_.rotate(left ? 270 : 90);
    // Being saved elsewhere: the turn stays shown, to save with the next.
    if (!windowhost::saveUnlessBusy([this] { document_.save(); })) return;
    // The signal is sent only after a save that went through; a busy save returns before it.
    emit pageTurned();
}

void PageViewerPane::step(int by) {
    // From the page the user saw; when it or the whole file went meanwhile,
    // what is there now is shown (and said) instead of a step.
    if (!ImgEdit1->confirmShownPage() || !document_.isOpen()) return;
    // For example, step(1) on page 3 of 3 gives 4, which is out of range and ignored.
    const int to = document_.page() + by;
    if (to < 1 || to > document_.pageCount()) return;
    // The page is set before open, so open reads the new page.
    document_.setPage(to);
    document_.open();
    emit pageStepped();
}

// A double-click fits the page only while one is open; failures go to the same box as the
// buttons'.
void PageViewerPane::ImgEdit1DblClick() {
    try {
        if (document_.isOpen()) ImgEdit1->fitTo(imaging::FitBest);
    } catch (const MirlError& e) {
        ui::showError(setup_.errorTitle, e, ui::ErrorForm::SourceNumberDescription);
    }
}

// A click without a drag gives 0 + 0 and does nothing; any drawn rectangle is zoomed to as it is.
void PageViewerPane::ImgEdit1SelectionRectDrawn(int left, int top, int width, int height) {
    // No upper limit here, unlike the workspace.
    if (width + height != 0) ImgEdit1->zoomToRect(QRect(left, top, width, height));
}

} // namespace mirl::workspace
