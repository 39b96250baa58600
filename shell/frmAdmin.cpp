/*
 * Builds the administrative settings panel: a column of buttons that each open a named settings
 * window modally through the main window's ShowModal(), and a "Show at startup." box. While the
 * panel exists, the session's rights.AdminPanelOpen is true. storeState() clears it on the first
 * of done() or a close while hidden, and stores the box as AdminScreen in the session settings and
 * under DataSettings in HKEY_LOCAL_MACHINE. The closed_ flag keeps that from running twice and
 * tells the destructor whether the open flag still needs clearing.
 */
#include "shell/frmAdmin.h"

#include "core/Session.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SaveRegistry.h"
#include "platform/ui/Prompt.h"
#include "platform/ui/TitleRoom.h"
#include "windowhost/Log.h"
#include "windowhost/MainCommands.h"
#include "windowhost/WindowRegistry.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::shell {

frmAdmin::frmAdmin(windowhost::WindowContext& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      s_(ctx.session), main_(ctx.main) {
    setObjectName(QStringLiteral("frmAdmin"));
    setWindowTitle(QStringLiteral("Administrative Settings"));

    // A column of five tall buttons in a frame, "Show at startup." below;
    // sizes come from the captions' font.
    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(Frame1);

    QFont bold = font();
    bold.setBold(true);
    // Each entry binds a member button, through the struct's reference member, to its object name,
    // caption, tooltip and the window name that a click passes to ShowSettingDialog().
    const struct {
        QPushButton*& button;
        const char* name;
        const char* caption;
        const char* tip;
        const char* window;
    } defs[] = {
        {cmdArchive, "cmdArchive", "Archive Path...", "Archive Settings", "frmArchPath"},
        {cmdBATES, "cmdBATES", "Bates Stamp Settings...", "Bates Stamp Settings", "frmBOptions"},
        {cmdJobSetup, "cmdJobSetup", "Job Setup...", "Job Setup. Used for Batch Processing", "frmJobSetup"},
        {cmdMFD, "cmdMFD", "MFD Shared Path...", "Multi-functional Device Shared Path", "frmMFDpath"},
        {cmdFields, "cmdFields", "Field Manager...", "Field Manager", "frmDesign"},
        {cmdUserManager, "cmdUserManager", "User Manager...", "User Manager", "frmUsers"},
    };
    for (const auto& d : defs) {
        d.button = new QPushButton(QString::fromLatin1(d.caption), Frame1);
        d.button->setObjectName(QString::fromLatin1(d.name));
        d.button->setToolTip(QString::fromLatin1(d.tip));
        d.button->setFont(bold);
        d.button->setAutoDefault(false);
        // Twice a line high, as the panel was drawn, with room on both
        // sides of the caption.
        d.button->setMinimumHeight(2 * d.button->fontMetrics().height() + 8);
        // The width is the style's hint plus one average character on each side.
        d.button->setMinimumWidth(d.button->sizeHint().width() + 2 * d.button->fontMetrics().averageCharWidth());
        column->addWidget(d.button);
        const QString window = QString::fromLatin1(d.window);
        connect(d.button, &QPushButton::clicked, this, [this, window] { ShowSettingDialog(window); });
    }
    // The User Manager button is right-aligned and hidden, and it is left out of the tab order set
    // below.
    column->setAlignment(cmdUserManager, Qt::AlignRight);
    cmdUserManager->hide();

    Check1 = new QCheckBox(QStringLiteral("Show at startup."), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setChecked(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addWidget(Check1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The panel is as wide as its title bar needs to show the title whole.
    const QMargins m = layout->contentsMargins();
    // The layout's side margins are subtracted, so that the frame plus the margins reaches the
    // title bar's width.
    Frame1->setMinimumWidth(ui::titleBarWidth(windowTitle()) - m.left() - m.right());

    // Tab runs down the five visible buttons and then to the check box.
    setTabOrder(cmdArchive, cmdBATES);
    setTabOrder(cmdBATES, cmdJobSetup);
    setTabOrder(cmdJobSetup, cmdMFD);
    setTabOrder(cmdMFD, cmdFields);
    setTabOrder(cmdFields, Check1);

    // Loading.
    s_.rights.AdminPanelOpen = true;
}

// A panel destroyed without storeState() still clears the open flag; the check box is not stored
// in that case.
frmAdmin::~frmAdmin() {
    if (!closed_) s_.rights.AdminPanelOpen = false;
}

// Sets the box only; nothing is stored until the panel closes.
void frmAdmin::setShowAtStartup(bool ticked) {
    Check1->setChecked(ticked);
}

void frmAdmin::ShowSettingDialog(const QString& name) {
    // A dialog that is not yet visible and has another parent is re-parented to this panel. Its
    // current window flags are passed along, since setParent() with a parent alone resets them.
    main_.ShowModal(name, [this](QWidget* w) {
        // Owned by the panel, which waits behind it.
        if (qobject_cast<QDialog*>(w) && !w->isVisible() && w->parentWidget() != this)
            w->setParent(this, w->windowFlags());
    });
}

void frmAdmin::storeState() {
    if (closed_) return;
    closed_ = true;
    s_.rights.AdminPanelOpen = false;
    // Example: a ticked box stores "1" and an unticked one "0", first in the session settings and
    // then in the registry.
    s_.settings.AdminScreen = Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // A refused write leaves the stored value; nothing is shown.
    try {
        core::SaveRegString(core::HKEY_LOCAL_MACHINE,
                            core::SettingsRoot(ui::programTitle()) + QStringLiteral("\\DataSettings"),
                            QStringLiteral("AdminScreen"), s_.settings.AdminScreen);
    } catch (...) {
        qCWarning(lcShell) << "AdminScreen could not be stored";
    }
}

// accept(), reject() and Escape all end in done(), so the state is stored before the dialog hides.
void frmAdmin::done(int r) {
    storeState();
    QDialog::done(r);
}

void frmAdmin::closeEvent(QCloseEvent* event) {
    // A panel that is not shown closes without done().
    if (!isVisible()) storeState();
    // For a visible panel, QDialog's handler rejects, which leads through done() to storeState().
    QDialog::closeEvent(event);
}

} // namespace mirl::shell
