/*
 * Builds the start-up splash: a fixed-size picture with the version drawn on it and a notice
 * below, centred on the primary screen. It also sets a ticker to 2000 ms, whose only action is
 * UnloadForm. UnloadForm closes the splash, fills the station name and settings into the session,
 * marks a first run for the admin panel, saves the settings and calls the showMainWindow callback.
 * Any exception stops that chain and is shown as a message.
 */
#include "shell/frmSplash2.h"

#include "core/Session.h"
#include "core/identity/Identity.h"
#include "core/settings/AppSettings.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Artwork.h"
#include "windowhost/Edition.h"
#include "windowhost/Errors.h"
#include "windowhost/Services.h"

#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QScreen>

namespace mirl::shell {

frmSplash2::frmSplash2(core::Session& session, std::function<void()> showMainWindow, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      s_(session), showMain_(std::move(showMainWindow)) {
    setObjectName(QStringLiteral("frmSplash2"));
    setWindowTitle(QStringLiteral(" "));

    // The picture, the version in white on its lower right corner, and the
    // copyright line below it, in a smaller type.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(windowhost::productPicture(360, 139, ui::programTitle()));
    // The version stays on the picture however wide the copyright line is.
    Image1->setFixedSize(Image1->pixmap().size());
    Label2 = new QLabel(QStringLiteral("Version"), Image1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1 = new QLabel(QStringLiteral("Protected by copyright law and international treaties."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont small = Label1->font();
    // The notice and the version use 85% of the default size. A font given in pixels reports a
    // point size of -1, so 8 points is used instead. Example: 9 pt becomes 7.65 pt.
    small.setPointSizeF(small.pointSizeF() > 0 ? small.pointSizeF() * 0.85 : 8);
    Label1->setFont(small);
    Label2->setFont(small);
    Label2->setStyleSheet(QStringLiteral("color: white;"));

    auto* onPicture = new QVBoxLayout(Image1);
    onPicture->addStretch();
    onPicture->addWidget(Label2, 0, Qt::AlignRight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 0, 3, 3);
    layout->setSpacing(2);
    layout->addWidget(Image1);
    layout->addWidget(Label1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Label2->setText(QStringLiteral("Version ") + windowhost::versionText());
    adjustSize();
    // Moving by the difference of centres puts the dialog's centre on the centre of the available
    // area; with no primary screen it stays where it was placed.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    timer_ = windowhost::services().makeTicker();
    timer_->onTick = [this] { UnloadForm(); };
    timer_->setInterval(2000);
}

frmSplash2::~frmSplash2() = default;

void frmSplash2::UnloadForm() {
    // Unloading stops the timer: it fires once.
    timer_->setInterval(0);
    try {
        accept();
        s_.rights.StationID = core::GetStationName();
        core::GetSettings(s_.settings);
        // This applies only outside the viewer. A stored InitialSettings of "0" forces the admin
        // panel once, and storing "1" keeps it from being forced on later starts.
        if (!windowhost::isViewer() && s_.settings.InitialSettings == QLatin1String("0")) {
            s_.rights.ForceAdminPanel = true;
            s_.settings.InitialSettings = QStringLiteral("1");
        }
        core::SaveSettings(s_.settings);
        if (showMain_) showMain_();
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(windowhost::currentError()));
        ui::setBusy(false);
    }
}

} // namespace mirl::shell
