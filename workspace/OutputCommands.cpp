#include "workspace/OutputCommands.h"
#include "workspace/Log.h"

#include "core/Session.h"
#include "platform/ui/Prompt.h"
#include "shell/mdiMain.h"
#include "workspace/frmMainQV.h"

namespace mirl::workspace {

void OutputCommands::EmailDoc() {
    notBuilt("EmailDoc");
}

void OutputCommands::PrintDoc() {
    notBuilt("PrintDoc");
}

void OutputCommands::PrintFolder() {
    notBuilt("PrintFolder");
}

void OutputCommands::StartWorkFlow() {
    notBuilt("StartWorkFlow");
}

void OutputCommands::EmailFolder(qint32) {
    notBuilt("EmailFolder");
}

QString OutputCommands::GetFolderValues() {
    notBuilt("GetFolderValues");
    return QString();
}

void OutputCommands::StartiManage() {
    notBuilt("StartiManage");
}

void OutputCommands::StartMV() {
    notBuilt("StartMV");
}

QString OutputCommands::ConvertPDF(const QString&) {
    notBuilt("ConvertPDF");
    return QString();
}

QString OutputCommands::fGetSpecialFolder(int) {
    notBuilt("fGetSpecialFolder");
    return QString();
}

void OutputCommands::mnuDSUploadClick() {
    if (ui::programTitle().toUpper() != QLatin1String("MIRL 2004")) {
        ui::MsgBox(QStringLiteral("DocuShare Upload has been disabled for this version."),
                   ui::vbOKOnly | ui::vbExclamation, QStringLiteral("DocuShare Upload"));
        return;
    }
    const core::Session& s = w_.session();
    if (!(s.PermAdmin || s.PermDS)) {
        ui::MsgBox(QStringLiteral("Access is denied. You do not have permission to perform the requested operation."),
                   ui::vbOKOnly | ui::vbExclamation, QStringLiteral("DocuShare"));
        return;
    }
    w_.mainWindow().ShowDocuShare();
}

void OutputCommands::mnuDSArchiveClick() {
    // The DocuShare connector checks the edition and the rights itself.
    w_.mainWindow().RunCommand(QStringLiteral("DSArchive"));
}

void OutputCommands::mnuMVClick() {
    notBuilt("mnuMVClick");
}

void OutputCommands::mnuIMClick() {
    notBuilt("mnuIMClick");
}

void OutputCommands::mnuSPClick() {
    notBuilt("mnuSPClick");
}

void OutputCommands::mnuWorkflowClick() {
    notBuilt("mnuWorkflowClick");
}

void OutputCommands::mnuEmailDocClick() {
    notBuilt("mnuEmailDocClick");
}

void OutputCommands::mnuEmailFolderClick() {
    notBuilt("mnuEmailFolderClick");
}

void OutputCommands::mnuViewMediaClick() {
    notBuilt("mnuViewMediaClick");
}

void OutputCommands::mnuActiveDiskClick() {
    notBuilt("mnuActiveDiskClick");
}

void OutputCommands::mnuPrintDocClick() {
    notBuilt("mnuPrintDocClick");
}

void OutputCommands::mnuPrintFolderClick() {
    notBuilt("mnuPrintFolderClick");
}

void OutputCommands::mnuHelpTClick() {
    notBuilt("mnuHelpTClick");
}

void OutputCommands::mnuAboutClick() {
    notBuilt("mnuAboutClick");
}

} // namespace mirl::workspace
