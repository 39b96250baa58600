#pragma once
// The two small dialogs of the administrative settings panel that set a
// folder: "Archive Path" (the archive root, ArchiveLocation) and
// "Multi-Functional Device Path" (the device's drop folder, DocuCentrePath).
// The folder is only ever picked; it is stored as chosen with one trailing
// separator.

#include "core/SettingsMirror.h"

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace mirl::core {
class Session;
}

namespace mirl::archive {

class FolderSettingDialog : public QDialog {
    Q_OBJECT
public:
    struct Texts {
        const char* objectName;
        const char* caption;
        const char* frame;
        const char* prompt;  // the folder picker's
        const char* subject; // "Archive Path", "MFD Path"
    };

    QGroupBox* Frame2;
    QLabel* Label1; // the stored folder
    QLineEdit* txtNewImage;
    QPushButton* cmdBrowse;
    QPushButton* cmdAccept;
    QPushButton* cmdCancel;

    QString fBrowseForFolder(const QString& prompt);
    void cmdBrowseClick();
    void cmdAcceptClick();
    void cmdCancelClick();

protected:
    FolderSettingDialog(core::Session& s, QString core::SettingsMirror::*setting, const Texts& texts, QWidget* parent);
    // True (after its box) when `folder` may not be stored.
    virtual bool refused(const QString& folder) {
        Q_UNUSED(folder);
        return false;
    }

    core::Session& s_;

private:
    void txtNewImageChange();
    void browseIsDefault();

    QString core::SettingsMirror::*setting_;
    Texts texts_;
};

class frmArchPath : public FolderSettingDialog {
    Q_OBJECT
public:
    explicit frmArchPath(core::Session& s, QWidget* parent = nullptr);

protected:
    // The archive tree must share no folder with the image store or a job's
    // batch area: emptying one would reach into the other. And it must lie
    // in a folder the installation allows archives in (core::archivePathRefusal).
    bool refused(const QString& folder) override;
};

class frmMFDpath : public FolderSettingDialog {
    Q_OBJECT
public:
    explicit frmMFDpath(core::Session& s, QWidget* parent = nullptr);
};

} // namespace mirl::archive
