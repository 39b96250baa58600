/*
 * Implements a modal dialog that changes one folder-valued setting, reached through a pointer to a
 * QString member of core::SettingsMirror; frmArchPath and frmMFDpath supply their own texts and
 * member. The new folder can only come from the folder picker, because the line edit is read-only.
 * Each change of that text re-checks that it names an existing directory and moves the default
 * button between Browse and Accept. Accept checks again, lets the subclass veto through refused(),
 * then writes, saves and reloads the settings and closes with accept(). An exception while storing
 * is shown and leaves the dialog open.
 */
#include "archive/PathDialogs.h"

#include "archive/ArchiveRun.h"
#include "core/Session.h"
#include "core/settings/AppSettings.h"
#include "core/store/ArchiveRoots.h"
#include "platform/base/MirlError.h"
#include "platform/ui/Busy.h"
#include "platform/ui/OkCancel.h"
#include "platform/ui/Prompt.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirl::archive {

FolderSettingDialog::FolderSettingDialog(core::Session& s, QString core::SettingsMirror::*setting, const Texts& texts,
                                         QWidget* parent)
    : QDialog(parent), s_(s), setting_(setting), texts_(texts) {
    setObjectName(QLatin1String(texts.objectName));
    setWindowTitle(QLatin1String(texts.caption));
    setModal(true);

    Frame2 = new QGroupBox(QLatin1String(texts.frame), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    auto* current = new QLabel(QStringLiteral("Current Location:"), Frame2);
    auto* fresh = new QLabel(QStringLiteral("New Location:"), Frame2);
    Label1 = new QLabel(Frame2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    txtNewImage = new QLineEdit(Frame2);
    txtNewImage->setObjectName(QStringLiteral("txtNewImage"));
    txtNewImage->setReadOnly(true);
    // Gives the read-only box the button colour as its background, so it reads as not typeable.
    QPalette grey = txtNewImage->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Button));
    txtNewImage->setPalette(grey);
    // Wide enough for about forty average characters of the dialog's font.
    txtNewImage->setMinimumWidth(40 * fontMetrics().averageCharWidth());
    cmdBrowse = new QPushButton(QStringLiteral("&Browse..."), Frame2);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    cmdBrowse->setAutoDefault(false);
    // The window moves the default between Browse and Accept.
    const ui::OkCancel okCancel = ui::okCancelButtons(this, [this] { cmdAcceptClick(); }, [this] { cmdCancelClick(); },
                                                      {.okCaption = QStringLiteral("&Accept"),
                                                       .okName = QStringLiteral("cmdAccept"),
                                                       .defaultButton = ui::OkCancelOptions::Default::None,
                                                       .autoDefault = false});
    cmdAccept = okCancel.ok;
    cmdCancel = okCancel.cancel;

    auto* grid = new QGridLayout(Frame2);
    grid->addWidget(current, 0, 0);
    grid->addWidget(Label1, 0, 1, 1, 2);
    grid->addWidget(fresh, 1, 0);
    grid->addWidget(txtNewImage, 1, 1);
    grid->addWidget(cmdBrowse, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame2);
    layout->addLayout(okCancel.row());
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Tab runs from the new location to Accept, Cancel and then Browse.
    setTabOrder(txtNewImage, cmdAccept);
    setTabOrder(cmdAccept, cmdCancel);
    setTabOrder(cmdCancel, cmdBrowse);

    connect(cmdBrowse, &QPushButton::clicked, this, &FolderSettingDialog::cmdBrowseClick);
    connect(txtNewImage, &QLineEdit::textChanged, this, &FolderSettingDialog::txtNewImageChange);

    // Loading.
    Label1->setText(s_.settings.*setting_);
    // Accept stays off until txtNewImageChange sees an existing folder, and Enter first means
    // Browse.
    cmdAccept->setEnabled(false);
    cmdBrowse->setDefault(true);
    txtNewImage->setFocus();
}

QString FolderSettingDialog::fBrowseForFolder(const QString& prompt) {
    // The picker opens at the folder stored now, not at the one just chosen.
    return ui::prompts().browseForFolder(prompt, s_.settings.*setting_);
}

void FolderSettingDialog::browseIsDefault() {
    cmdAccept->setDefault(false);
    cmdBrowse->setDefault(true);
}

void FolderSettingDialog::cmdBrowseClick() {
    const QString path = fBrowseForFolder(QLatin1String(texts_.prompt));
    if (path.isEmpty()) return;
    // Kept as chosen (letter case too), with one trailing separator.
    txtNewImage->setText(archiveRootText(path));
    // setText has already run txtNewImageChange through textChanged, so Accept is enabled here
    // only if the chosen path is a directory.
    if (cmdAccept->isEnabled()) {
        cmdBrowse->setDefault(false);
        cmdAccept->setDefault(true);
    }
}

void FolderSettingDialog::txtNewImageChange() {
    const QString text = txtNewImage->text().trimmed();
    // Writing the trimmed text back fires textChanged again, and that second call does the checks;
    // returning here avoids handling the untrimmed text.
    if (text != txtNewImage->text()) return txtNewImage->setText(text);
    // Empty text leaves the buttons as they are.
    if (text.isEmpty()) return;
    // isDir is false both for a missing path and for a path that names a file.
    if (QFileInfo(text).isDir()) {
        cmdAccept->setEnabled(true);
        cmdAccept->setFocus();
        cmdBrowse->setDefault(false);
        cmdAccept->setDefault(true);
    } else {
        cmdAccept->setEnabled(false);
        browseIsDefault();
    }
}

void FolderSettingDialog::cmdAcceptClick() {
    const QString subject = QLatin1String(texts_.subject);
    const QString folder = txtNewImage->text().trimmed();
    // The folder is checked again here because Accept can be triggered without a fresh text
    // change.
    if (folder.isEmpty()) {
        ui::MsgBox(QStringLiteral("Please select an ") + subject + QLatin1Char('.'), ui::vbExclamation);
        cmdBrowse->setFocus();
        return browseIsDefault();
    }
    if (!QFileInfo(folder).isDir()) {
        ui::MsgBox(QStringLiteral("Invalid ") + subject + QLatin1Char('.'), ui::vbExclamation,
                   QStringLiteral("Invalid Path"));
        // Ends any busy cursor still showing before focus returns to Browse.
        ui::setBusy(false);
        cmdBrowse->setFocus();
        return browseIsDefault();
    }
    // On a veto, refused() has already shown its own message box.
    if (refused(folder)) {
        cmdBrowse->setFocus();
        return browseIsDefault();
    }
    const QString before = s_.settings.*setting_;
    try {
        // Stores, saves and then reloads, so the message below shows the value as read back from
        // the saved settings.
        s_.settings.*setting_ = folder;
        core::SaveSettings(s_.settings);
        core::GetSettings(s_.settings);
        // Comparing member pointers tells the archive-path dialog from the device-path one; only
        // the archive root is also recorded in the session.
        if (setting_ == &core::SettingsMirror::ArchiveLocation) core::recordArchiveLocation(s_);
        ui::MsgBox(subject + QStringLiteral(" has now been set to ") + (s_.settings.*setting_) + QLatin1Char('.'),
                   ui::vbInformation);
        ui::setBusy(false);
        accept();
    } catch (const std::exception& e) {
        // A MirlError is shown with its number and description, any other exception with its
        // what() text.
        const auto* m = dynamic_cast<const MirlError*>(&e);
        ui::MsgBox(m ? numberDescription(*m, QStringLiteral(" ")) : QString::fromLocal8Bit(e.what()));
        ui::setBusy(false);
    }
}

void FolderSettingDialog::cmdCancelClick() {
    reject();
}

// Archive Path

frmArchPath::frmArchPath(core::Session& s, QWidget* parent)
    : FolderSettingDialog(s, &core::SettingsMirror::ArchiveLocation,
                          {"frmArchPath", "Archive Path", "Change current archive path:", "Browse for an Archive Path",
                           "Archive Path"},
                          parent) {}

// A clash with the session's other storage areas is checked first; the installation's archive-path
// rule runs only when there is no clash.
bool frmArchPath::refused(const QString& folder) {
    const QString clash = archiveRootClash(s_.link, folder);
    // An empty reason from either check means the folder may be stored.
    const QString why = clash.isEmpty() ? core::archivePathRefusal(folder, s_.link.ImageStoragePath)
                                        : QStringLiteral("The archive path may not share folders with ") +
                                              clash + QLatin1Char('.');
    if (why.isEmpty()) return false;
    ui::MsgBox(why + QStringLiteral(" Please choose a different path."), ui::vbExclamation,
               QStringLiteral("Invalid Path"));
    return true;
}

// Multi-Functional Device Path

frmMFDpath::frmMFDpath(core::Session& s, QWidget* parent)
    : FolderSettingDialog(s, &core::SettingsMirror::DocuCentrePath,
                          {"frmMFDpath", "Multi-Functional Device Path", "Change current MFD path:",
                           "Browse for a MFD Path", "MFD Path"},
                          parent) {}

} // namespace mirl::archive
