/*
 * Builds the Image Display window around a page viewer pane, adds a three-panel status bar for
 * date, file path and time, then loads the handed-over file and page into its own document. The
 * pane does the viewing and the toolbar commands. This window lays the pane out on each resize,
 * asks the session's rights before a page is turned, and refreshes the path panel whenever the
 * pane steps a page. A load failure is shown in an error box rather than thrown out of the
 * constructor.
 */
#include "workspace/DisplayForm.h"

#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/imageview/PageView.h"
#include "platform/imaging/PageDocument.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Twips.h"
#include "workspace/AccessDenied.h"
#include "workspace/PageViewerPane.h"
#include "workspace/ViewerRules.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QStatusBar>

namespace mirl::workspace {

namespace {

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
    // A zero width lets the status bar squeeze this panel below its text's width, so a long path
    // is elided rather than widening the window.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // Elides from the full path each time, so widening the panel brings back text cut earlier;
    // qMax keeps the width passed at zero or above.
    void fit() { setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, qMax(0, contentsRect().width()))); }

    QString path_;
};

void report(const MirlError& e) {
    ui::showError(QStringLiteral("Image Display"), e, ui::ErrorForm::SourceNumberDescription);
}

} // namespace

DisplayForm::DisplayForm(core::Session& s, QWidget* parent)
    : QDialog(parent), s_(s), document_(new imaging::PageDocument(this)) {
    setObjectName(QStringLiteral("DisplayForm"));
    setWindowTitle(QStringLiteral("Image Display"));
    setSizeGripEnabled(true);
    PageViewerPane::Setup setup;
    setup.errorTitle = QStringLiteral("Image Display");
    // The page is turned in the file shown, wherever it is, by a user who may change pages.
    setup.mayTurn = [this](const QString&, const QString& subject) {
        // True lets the turn go ahead; otherwise the denial names the subject and the turn is
        // refused.
        if (viewer::mayRewritePages(s_.rights)) return true;
        AccessDenied(subject);
        return false;
    };
    pane = new PageViewerPane(*document_, std::move(setup), this);
    Toolbar1 = pane->Toolbar1;
    ImgEdit1 = pane->ImgEdit1;
    // Buttons of tips alone; turning left has none.
    for (QAction* a : pane->buttons())
        a->setText(QString());
    button(QStringLiteral("RotateLeft"))->setToolTip(QString());
    connect(pane, &PageViewerPane::pageStepped, this, &DisplayForm::showPath);
    StatusBar1 = new QStatusBar(pane);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        // Only index 1 is a PathPanel, which is what makes the static_cast in showPath valid.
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
    pane->setFooter(StatusBar1);
    FormLoad();
}

QLabel* DisplayForm::panel(int index) const {
    // One-based: panel(1) is the date, panel(3) the time; any other index gives null.
    return index >= 1 && index <= panels_.size() ? panels_[index - 1] : nullptr;
}

QAction* DisplayForm::button(int index) const {
    return pane->button(index);
}

QAction* DisplayForm::button(const QString& key) const {
    return pane->button(key);
}

void DisplayForm::showPath() {
    static_cast<PathPanel*>(panels_[1])->setPath(document_->image());
}

void DisplayForm::FormLoad() {
    // 8200 by 9000 twips is about 5.7 by 6.25 inches at 1440 twips per inch; the pixel count
    // follows the screen's resolution.
    resize(ui::twipsToPixels(kWidthTwips), ui::twipsToPixels(kHeightTwips));
    FormResize();
    try {
        document_->setImage(s_.handover.ThumbImageFile);
        // A handed-over page below 1, such as 0, opens page 1.
        document_->setPage(qMax(1, int(s_.handover.ThumbPage)));
        ImgEdit1->fitTo(imaging::FitBest);
        ImgEdit1->setScaleToGray(true);
        // The path is shown before open, so the panel names the file even when opening it fails.
        showPath();
        document_->open();
    } catch (const MirlError& e) {
        report(e);
    }
}

void DisplayForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormResize();
}

void DisplayForm::FormResize() {
    // The pane places toolbar, viewer and the status bar footer within the whole client rectangle.
    pane->layOut(rect());
}

void DisplayForm::ButtonClick(const QString& key) {
    pane->ButtonClick(key);
}

} // namespace mirl::workspace
