#include "shell/frmAdmin.h"

#include "core/AppSettings.h"
#include "core/SaveRegistry.h"
#include "core/Session.h"
#include "platform/ui/Prompt.h"
#include "shell/Log.h"
#include "shell/WindowRegistry.h"
#include "shell/mdiMain.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>

namespace mirl::shell {
namespace {
// Twips to pixels at the 96 dpi the layout was drawn for.
constexpr int px(int twips) {
    return twips / 15;
}
} // namespace

frmAdmin::frmAdmin(WindowContext& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(ctx.session), main_(ctx.main) {
    setObjectName(QStringLiteral("frmAdmin"));
    setWindowTitle(QStringLiteral("Administrative Settings"));
    setFixedSize(px(2775), px(3915));

    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::StyledPanel);
    Frame1->setGeometry(px(90), px(0), px(2625), px(3450));

    QFont bold = font();
    bold.setBold(true);
    bold.setPointSizeF(8.25);
    const struct {
        QPushButton*& button;
        const char* name;
        const char* caption;
        const char* tip;
        int left, top, width, height;
        const char* window;
    } defs[] = {
        {cmdArchive, "cmdArchive", "Archive Path...", "Archive Settings", 60, 195, 2475, 600, "frmArchPath"},
        {cmdBATES, "cmdBATES", "Bates Stamp Settings...", "Bates Stamp Settings", 60, 828, 2475, 600,
         "frmBOptions"},
        {cmdJobSetup, "cmdJobSetup", "Job Setup...", "Job Setup. Used for Batch Processing", 60, 1476, 2475,
         600, "frmJobSetup"},
        {cmdMFD, "cmdMFD", "MFD Shared Path...", "Multi-functional Device Shared Path", 60, 2124, 2475, 600,
         "frmMFDpath"},
        {cmdFields, "cmdFields", "Field Manager...", "Field Manager", 60, 2772, 2475, 600, "frmDesign"},
        {cmdUserManager, "cmdUserManager", "User Manager...", "User Manager", 1530, 3285, 1290, 600,
         "frmUsers"},
    };
    for (const auto& d : defs) {
        d.button = new QPushButton(QString::fromLatin1(d.caption), Frame1);
        d.button->setObjectName(QString::fromLatin1(d.name));
        d.button->setToolTip(QString::fromLatin1(d.tip));
        d.button->setFont(bold);
        d.button->setAutoDefault(false);
        d.button->setGeometry(px(d.left), px(d.top), px(d.width), px(d.height));
        const QString window = QString::fromLatin1(d.window);
        connect(d.button, &QPushButton::clicked, this, [this, window] { ShowSettingDialog(window); });
    }
    cmdUserManager->hide();

    Check1 = new QCheckBox(QStringLiteral("Show at startup."), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setGeometry(px(90), px(3570), px(2775) - px(90), px(240));
    Check1->setChecked(false);

    setTabOrder(cmdArchive, cmdBATES);
    setTabOrder(cmdBATES, cmdJobSetup);
    setTabOrder(cmdJobSetup, cmdMFD);
    setTabOrder(cmdMFD, cmdFields);
    setTabOrder(cmdFields, Check1);

    // Loading.
    s_.AdminPanelOpen = true;
}

frmAdmin::~frmAdmin() {
    if (!closed_) s_.AdminPanelOpen = false;
}

void frmAdmin::setShowAtStartup(bool ticked) {
    Check1->setChecked(ticked);
}

void frmAdmin::ShowSettingDialog(const QString& name) {
    main_.ShowModal(name, [this](QWidget* w) {
        // Owned by the panel, which waits behind it.
        if (qobject_cast<QDialog*>(w) && !w->isVisible() && w->parentWidget() != this)
            w->setParent(this, w->windowFlags());
    });
}

void frmAdmin::storeState() {
    if (closed_) return;
    closed_ = true;
    s_.AdminPanelOpen = false;
    s_.AdminScreen = Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // A refused write leaves the stored value; nothing is shown.
    try {
        core::SaveRegString(core::HKEY_LOCAL_MACHINE,
                            core::SettingsRoot(ui::programTitle()) + QStringLiteral("\\DataSettings"),
                            QStringLiteral("AdminScreen"), s_.AdminScreen);
    } catch (...) {
        qCWarning(lcShell) << "AdminScreen could not be stored";
    }
}

void frmAdmin::done(int r) {
    storeState();
    QDialog::done(r);
}

void frmAdmin::closeEvent(QCloseEvent* event) {
    // A panel that is not shown closes without done().
    if (!isVisible()) storeState();
    QDialog::closeEvent(event);
}

} // namespace mirl::shell
