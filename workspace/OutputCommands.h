#pragma once
// The workspace's output and hand-off commands: printing, e-mail, PDF, the
// uploads to outside systems, workflow, export, help and about.

#include <QString>
#include <QtGlobal>

namespace mirl::workspace {

class frmMainQV;

class OutputCommands {
public:
    explicit OutputCommands(frmMainQV& w) : w_(w) {}

    void EmailDoc();
    void PrintDoc();
    void PrintFolder();
    void StartWorkFlow();
    void EmailFolder(qint32 mainID);
    QString GetFolderValues();
    void StartiManage();
    void StartMV();
    QString ConvertPDF(const QString& imagePath);
    QString fGetSpecialFolder(int csidl);

    // Events of the File and Help rows (the toolbar's upload and workflow
    // keys run the same).
    void mnuDSUploadClick();
    void mnuDSArchiveClick();
    void mnuMVClick();
    void mnuIMClick();
    void mnuSPClick();
    void mnuWorkflowClick();
    void mnuEmailDocClick();
    void mnuEmailFolderClick();
    void mnuViewMediaClick();
    void mnuActiveDiskClick();
    void mnuPrintDocClick();
    void mnuPrintFolderClick();
    void mnuHelpTClick();
    void mnuAboutClick();

private:
    frmMainQV& w_;
};

} // namespace mirl::workspace
