/*
 * Builds the disc launcher window: a painted background and five caption-plus-click-area pairs
 * laid out from twip coordinates, each click area wired to one action. The actions reach the
 * desktop only through the DiscDesktop callbacks held in desktop_, so tests can substitute them.
 * DiscDesktop::system() supplies the real ones, which start programs with QProcess and open files,
 * folders and addresses with xdg-open. When the desktop fails, open() and Install() show a message
 * box that says why and what to do instead. Install() closes the launcher only after the set-up
 * program has started.
 */
#include "setup/DiscStart/frmMain.h"

#include "platform/base/DesktopHelper.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/Twips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>

#include <sys/statvfs.h>

namespace mirl::setup {
namespace {

// Converts twip coordinates, as used by the entry table and the fixed window size, to pixels.
constexpr auto px = ui::twipsToPixels;

// One launcher entry: where its caption is drawn, the strip that takes its clicks, and whether the
// caption itself shows the hand cursor.
struct Entry {
    const char* caption;
    QRect captionAt;  // left, top, width, height in twips
    QRect clickAt;
    bool handCursor;
};

// Caption of the one entry whose table caption is null.
const QString kWebCaption = QStringLiteral("Visit the Mirl 2004 Web Site");

} // namespace

DiscDesktop DiscDesktop::system() {
    DiscDesktop d;
    // Returns only whether the process could be started; it never waits for the program to finish.
    d.startDetached = [](const QString& program, const QStringList& args, const QString& workingDir) {
        return QProcess::startDetached(program, args, workingDir);
    };
    // A local file is handed over as a path and anything else as a fully encoded address. The
    // helper may report a failure later through its callback, but a helper that cannot be started
    // at all is reported at once.
    d.openUrl = [](const QUrl& url, std::function<void(const QString&)> failed) {
        const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
        if (!desktop::startHelper(QStringLiteral("xdg-open"), {target},
                                  [failed](const desktop::HelperFailure& f) { failed(desktop::helperReason(f)); }))
            failed(QStringLiteral("xdg-open could not be started"));
    };
    return d;
}

// Emits clicked() only for a left-button press, then lets QLabel handle the press as usual.
void ClickLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    QLabel::mousePressEvent(event);
}

frmMain::frmMain(const QString& discRoot, DiscDesktop desktop, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      root_(QDir::cleanPath(discRoot)), desktop_(std::move(desktop)) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Mirl 2004 Installation"));

    // Rectangles are in twips, and the null caption takes kWebCaption. The order matches the
    // captions and areas arrays below and the connect calls at the end.
    const Entry entries[] = {
        {"Install Mirl 2004", {2070, 1665, 1860, 300}, {1515, 1815, 2400, 180}, false},
        {"View Readme File", {2085, 2025, 1920, 300}, {1515, 2205, 2475, 180}, true},
        {"Browse CD", {2085, 2445, 1200, 300}, {1515, 2580, 1785, 180}, true},
        {nullptr, {2070, 2850, 2775, 300}, {1515, 2985, 3345, 180}, true},
        {"Exit", {2070, 3195, 390, 300}, {1515, 3315, 1050, 180}, true},
    };
    // Pointers to the named member fields, so one loop can create each pair and store it where the
    // header declares it.
    QLabel** captions[] = {&Label1, &Label2, &Label9, &Label3, &Label4};
    ClickLabel** areas[] = {&Label5, &Label6, &Label10, &Label7, &Label8};
    const char* captionNames[] = {"Label1", "Label2", "Label9", "Label3", "Label4"};
    const char* areaNames[] = {"Label5", "Label6", "Label10", "Label7", "Label8"};

    QFont font = this->font();
    font.setPointSize(12);
    // Starting width in pixels. Any click area that reaches further widens the window to that
    // area's right edge plus a 300-twip margin.
    int width = px(5970);
    for (int i = 0; i < 5; ++i) {
        const Entry& e = entries[i];
        const QString text = e.caption ? QString::fromLatin1(e.caption) : kWebCaption;
        auto* caption = new QLabel(text, this);
        caption->setObjectName(QLatin1String(captionNames[i]));
        caption->setFont(font);
        caption->setStyleSheet(QStringLiteral("color: rgb(255, 255, 128); background: transparent;"));
        caption->move(px(e.captionAt.left()), px(e.captionAt.top()));
        caption->adjustSize(); // sized to fit its text
        if (e.handCursor) caption->setCursor(Qt::PointingHandCursor);

        // The click area reaches from its own left edge past the caption's
        // right edge, and covers the caption as drawn, top to bottom.
        auto* area = new ClickLabel(this);
        area->setObjectName(QLatin1String(areaNames[i]));
        area->setStyleSheet(QStringLiteral("background: transparent;"));
        const QRect drawn = caption->geometry();
        const int left = px(e.clickAt.left());
        // Example, the Exit entry: its area starts at 1515 twips and is 1050 wide, ending at 2565.
        // Should the caption as drawn (from 2070, sized by adjustSize) end further right, the area
        // is stretched to meet it, so the whole caption stays clickable.
        const int right = qMax(left + px(e.clickAt.width()), drawn.right() + 1);
        const int top = qMin(px(e.clickAt.top()), drawn.top());
        const int bottom = qMax(px(e.clickAt.top()) + px(e.clickAt.height()), drawn.bottom() + 1);
        area->setGeometry(left, top, right - left, bottom - top);
        area->setCursor(Qt::PointingHandCursor);
        area->setToolTip(text);
        // Raised above the caption so that the click area, not the caption, receives the mouse
        // press.
        area->raise();
        width = qMax(width, right + px(300));
        *captions[i] = caption;
        *areas[i] = area;
    }
    // The size is fixed, so the twip-based layout never reflows.
    setFixedSize(width, px(3735));
    // Centred on the primary screen's available area; with no screen the default position stays.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The areas Label5, Label6, Label10, Label7 and Label8 follow the table order: install,
    // readme, browse, web site, exit.
    connect(Label5, &ClickLabel::clicked, this, [this] { Install(); });
    connect(Label6, &ClickLabel::clicked, this, [this] { ViewReadme(); });
    connect(Label10, &ClickLabel::clicked, this, [this] { OpenExplorer(root_); });
    connect(Label7, &ClickLabel::clicked, this, [this] { OpenWebSite(); });
    connect(Label8, &ClickLabel::clicked, this, &QWidget::close);
}

QString frmMain::webAddress() {
    return QStringLiteral("http://www.mirl.example/");
}

QString frmMain::setupProgram() const {
    return QDir::cleanPath(root_ + QStringLiteral("/Install/setup"));
}

QString frmMain::readmeFile() const {
    return QDir::cleanPath(root_ + QStringLiteral("/readme.txt"));
}

void frmMain::open(const QUrl& url, std::function<QString(const QString& reason)> cannot) {
    // openUrl may report a failure after the window is gone. The QPointer lets the callback check
    // for that, so the message box appears only while the launcher still exists.
    QPointer<frmMain> self(this);
    desktop_.openUrl(url, [self, cannot](const QString& reason) {
        if (self) ui::MsgBox(cannot(reason), ui::vbOKOnly | ui::vbExclamation);
    });
}

void frmMain::OpenExplorer(const QString& folder) {
    open(QUrl::fromLocalFile(folder), [folder](const QString& reason) {
        return QStringLiteral("The disc folder %1 could not be shown: %2.\nOpen it in your file manager.")
            .arg(folder, reason);
    });
}

// On failure the launcher stays open and shows the diagnosis; it closes only after a successful
// start.
void frmMain::Install() {
    const QString setup = setupProgram();
    if (!desktop_.startDetached(setup, {}, root_)) {
        ui::MsgBox(setupFailureText(setup), ui::vbOKOnly | ui::vbExclamation);
        return;
    }
    close();
}

// Checks the likely causes in order and returns the first that applies: file missing, execute
// permission missing, filesystem mounted without exec, else a general message.
QString frmMain::setupFailureText(const QString& setup) {
    const QFileInfo file(setup);
    if (!file.isFile())
        return QStringLiteral(
                   "The set-up program %1 is not on this disc.\nStart this launcher from the root folder "
                   "of a complete installation disc.")
            .arg(setup);
    const QString cannot = QStringLiteral("The set-up program %1 could not be started: ").arg(setup);
    if (!file.isExecutable())
        return cannot + QStringLiteral("it is not marked as a program that may be run (it lacks the execute "
                                       "permission).\nAsk whoever made the disc to make it runnable "
                                       "(chmod +x Install/setup).");
    struct statvfs fs {};
    // If statvfs itself fails, this check is skipped and the general message follows.
    if (::statvfs(QFile::encodeName(setup).constData(), &fs) == 0 && (fs.f_flag & ST_NOEXEC))
        return cannot +
               QStringLiteral("the disc is mounted so that no program on it may be run.\nMount it again "
                              "with programs allowed, or copy the disc into a folder and start the set-up "
                              "program there.");
    return cannot +
           QStringLiteral("this computer could not run it.\nStart it from the disc's Install folder in a "
                          "terminal to see why.");
}

// A missing readme is reported here without asking the desktop, so the user gets this specific
// message rather than the opener's reason.
void frmMain::ViewReadme() {
    const QString readme = readmeFile();
    if (!QFileInfo(readme).isFile()) {
        ui::MsgBox(QStringLiteral("The readme file %1 is not on this disc.\nThe disc may be damaged or incomplete; "
                                  "the installation itself does not need it.")
                       .arg(readme),
                   ui::vbOKOnly | ui::vbExclamation);
        return;
    }
    open(QUrl::fromLocalFile(readme), [readme](const QString& reason) {
        return QStringLiteral("The readme file %1 could not be shown: %2.\nOpen it with any text editor.")
            .arg(readme, reason);
    });
}

void frmMain::OpenWebSite() {
    open(QUrl(webAddress()), [](const QString& reason) {
        return QStringLiteral("The web site %1 could not be opened: %2.\nType its address into your web browser.")
            .arg(webAddress(), reason);
    });
}

// Redrawn from the window's current size on every paint; nothing is cached.
void frmMain::paintEvent(QPaintEvent*) {
    // The background picture: a disc on a deep blue field, and the product's name.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(0x10, 0x24, 0x4a));
    sky.setColorAt(1, QColor(0x2c, 0x5a, 0x96));
    p.fillRect(rect(), sky);
    // The disc's diameter is three quarters of the height, and its square is shifted so its centre
    // lies d/6 right of the left edge and d/3 above the bottom. For a height of 240, d is 180 and
    // the disc spans (-60, 90) to (120, 270), centred at (30, 180), partly outside the window.
    const int d = height() * 3 / 4;
    const QRect disc(-d / 3, height() - d / 2 - d / 3, d, d);
    QRadialGradient shine(disc.center(), d / 2.0);
    shine.setColorAt(0, QColor(255, 255, 255, 90));
    shine.setColorAt(1, QColor(160, 190, 230, 40));
    p.setBrush(shine);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.drawEllipse(disc);
    p.setBrush(sky);
    // The hole has a radius of a tenth of d and is filled with the background gradient, so it
    // looks cut through the disc.
    p.drawEllipse(disc.center(), d / 10, d / 10);
    QFont title = font();
    title.setBold(true);
    // Text sizes scale with 1665 twips, the top of the first caption. The title box takes half of
    // that height, and the subtitle box takes a quarter right under it.
    title.setPixelSize(px(1665) / 3);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(px(1515), px(200), width() - px(1515), px(1665) / 2), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Mirl 2004"));
    QFont sub = font();
    sub.setPixelSize(px(1665) / 8);
    p.setFont(sub);
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(QRect(px(1515), px(200) + px(1665) / 2, width() - px(1515), px(1665) / 4),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Document imaging and management"));
}

} // namespace mirl::setup
