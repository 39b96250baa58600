#include "shell/frmSplash2.h"

#include "core/AppSettings.h"
#include "core/Identity.h"
#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Prompt.h"
#include "shell/Artwork.h"
#include "shell/Edition.h"
#include "shell/Errors.h"
#include "shell/Services.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace mirl::shell {
namespace {
// Twips to pixels at the 96 dpi the layout was drawn for.
constexpr int px(int twips) {
    return twips / 15;
}
} // namespace

frmSplash2::frmSplash2(core::Session& session, std::function<void()> showMainWindow, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      s_(session), showMain_(std::move(showMainWindow)) {
    setObjectName(QStringLiteral("frmSplash2"));
    setWindowTitle(QStringLiteral(" "));
    setFixedSize(px(5145), px(2325));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(px(-90), px(-15), px(5400), px(2085));
    Image1->setPixmap(productPicture(360, 139, ui::programTitle()));
    Label2 = new QLabel(QStringLiteral("Version"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(px(4485) - 30, px(1725), px(525) + 30, px(195));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1 = new QLabel(QStringLiteral("Protected by copyright law and international treaties."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(px(45), px(2100), px(5025), px(195));
    QFont small = Label1->font();
    small.setPixelSize(10);
    Label1->setFont(small);
    Label2->setFont(small);
    Label2->setStyleSheet(QStringLiteral("color: white;"));

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Label2->setText(QStringLiteral("Version ") + versionText());

    timer_ = services().makeTicker();
    timer_->onTick = [this] { UnloadForm(); };
    timer_->setInterval(2000);
}

frmSplash2::~frmSplash2() = default;

void frmSplash2::UnloadForm() {
    // Unloading stops the timer: it fires once.
    timer_->setInterval(0);
    try {
        accept();
        s_.StationID = core::GetStationName();
        core::GetSettings(s_);
        if (!isViewer() && s_.InitialSettings == QLatin1String("0")) {
            s_.ForceAdminPanel = true;
            s_.InitialSettings = QStringLiteral("1");
        }
        core::SaveSettings(s_);
        if (showMain_) showMain_();
    } catch (...) {
        ui::MsgBox(sourceNumberDescription(currentError()));
        ui::setBusy(false);
    }
}

} // namespace mirl::shell
