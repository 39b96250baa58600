/*
 * Builds the unattended mode's main window: a menu, a painted backdrop and a status bar whose one
 * stretching panel shows the poller's progress text. The constructor fills in a default timer and
 * server when none are given, keeps the server's close call for the Exit item, and hands the timer
 * and server to a JobPoller. Form_Load then sets the settings root, puts in the captions and
 * applies the stored poll settings. Configure runs the links dialog modally between
 * beginConfiguration and a reload of those settings. Closing or destroying the window disables the
 * timer, so no further pass starts.
 */
#include "imanage/frmZorpMain.h"

#include "imanage/PollServer.h"
#include "imanage/ZorpConstants.h"
#include "imanage/frmiManageLinks.h"
#include "platform/base/MirlError.h"
#include "platform/ui/ModalRunner.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"
#include "windowhost/Outcomes.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>

namespace mirl::imanage {

namespace {

// The company and major version of the library's version information.
constexpr const char* kCompanyName = "Mirl";
// Fills the last placeholder of the settings root, so with 1 the root ends in "\1.0".
constexpr int kMajorVersion = 1;

// The window's backdrop, in place of the product picture.
class Backdrop final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the whole client rectangle on every paint, top-left to bottom-right, so a resized
    // window is covered again at its new size.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, QColor(0x1f, 0x3a, 0x5f));
        g.setColorAt(1, QColor(0x8f, 0xa9, 0xc8));
        p.fillRect(rect(), g);
    }
};

} // namespace

// The first arg() call fills %1 and %2 with the company and library title; the second fills the
// remaining %3 with the major version.
QString pollSettingsRoot() {
    return QStringLiteral("Software\\%1\\%2\\%3.0")
        .arg(QLatin1String(kCompanyName), QLatin1String(kLibraryTitle))
        .arg(kMajorVersion);
}

// A null timer is replaced by makeQtPollTimer(), so timer_ is never null afterwards; the
// destructor and closeEvent dereference it without a check.
frmZorpMain::frmZorpMain(std::unique_ptr<PollTimer> timer, PollServer server, QWidget* parent)
    : QMainWindow(parent), timer_(timer ? std::move(timer) : makeQtPollTimer()) {
    setObjectName(QStringLiteral("frmZorpMain"));
    // Sizable, without a maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // A server with neither a login nor an upload call counts as not given and is replaced whole;
    // a partly filled server keeps its own calls.
    if (!server.login && !server.upload) server = connectorPollServer();
    // Read here because `server` is moved into the JobPoller below.
    close_ = server.close;

    mnu_Options = menuBar()->addMenu(QStringLiteral("&Options"));
    mnu_Options->setObjectName(QStringLiteral("mnu_Options"));
    mnu_Configure = mnu_Options->addAction(QStringLiteral("&Configure Settings..."));
    mnu_Configure->setObjectName(QStringLiteral("mnu_Configure"));
    mnu_Exit = mnu_Options->addAction(QStringLiteral("E&xit"));
    mnu_Exit->setObjectName(QStringLiteral("mnu_Exit"));
    connect(mnu_Configure, &QAction::triggered, this, &frmZorpMain::mnu_Configure_Click);
    connect(mnu_Exit, &QAction::triggered, this, &frmZorpMain::mnu_Exit_Click);

    setCentralWidget(new Backdrop(this));
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    panel1_ = new QLabel(StatusBar1);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    // Stretch factor 1 lets the panel take the bar's free width.
    StatusBar1->addWidget(panel1_, 1);

    // The status callback runs on each new status text; leaving out user input repaints the window
    // without letting clicks act in the middle of a pass.
    poller_ = std::make_unique<JobPoller>(*timer_, std::move(server), [this](const QString& text) {
        panel1_->setText(text);
        // Passes run on this thread: keep the window drawn between jobs.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });

    // A client area of 8985 x 6930 twips, centred on the screen.
    resize(ui::twipsToPixels(8985),
           ui::twipsToPixels(6930) + menuBar()->sizeHint().height() + StatusBar1->sizeHint().height());
    // With no primary screen the window keeps its default position; otherwise the screen's centre
    // minus the window's own centre gives its top-left.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Runs last because it uses poller_ and the menu actions made above.
    Form_Load();
}

frmZorpMain::~frmZorpMain() {
    // Stopping the timer first keeps it from firing while the members go, poller_ before timer_.
    timer_->setEnabled(false);
}

void frmZorpMain::closeEvent(QCloseEvent* event) {
    // A closed window polls no more.
    timer_->setEnabled(false);
    QMainWindow::closeEvent(event);
}

QString frmZorpMain::status() const {
    return panel1_->text();
}

void frmZorpMain::Form_Load() {
    try {
        // Must be set before GetIManageSettings and loadPollSettings so both read below the poll
        // root.
        module().SettingsRoot = pollSettingsRoot();
        windowhost::settle(GetIManageSettings());
        setWindowTitle(regionString(35));
        mnu_Options->setTitle(regionString(101));
        mnu_Configure->setText(regionString(102));
        mnu_Exit->setText(regionString(103));
        loadPollSettings(*poller_);
        poller_->applySettings();
    } catch (const MirlError& e) {
        // A load failure leaves the window open and shows the error's number and description
        // followed by region text 114.
        ui::MsgBox(QStringLiteral("Error: %1 %2 %3").arg(e.number()).arg(e.description(), regionText(114)),
                   ui::vbCritical | ui::vbOKOnly, QLatin1String(kLibraryTitle));
    }
}

void frmZorpMain::mnu_Configure_Click() {
    // The settings are reloaded and applied whether the dialog was accepted or cancelled.
    poller_->beginConfiguration();
    {
        // The inner block destroys the dialog before the settings are read back.
        frmiManageLinks links(this);
        ui::execModal(links);
    }
    loadPollSettings(*poller_);
    poller_->applySettings();
}

void frmZorpMain::mnu_Exit_Click() {
    // Without a close call from the server, Exit does nothing.
    if (!close_) return;
    try {
        close_();
    } catch (const MirlError& e) {
        // A failing close call is reported and the window stays open.
        ui::MsgBox(QStringLiteral("Error: %1 %2").arg(e.number()).arg(e.description()),
                   ui::vbCritical | ui::vbOKOnly, QLatin1String(kLibraryTitle));
    }
}

} // namespace mirl::imanage
