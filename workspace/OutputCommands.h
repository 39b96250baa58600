#pragma once
// The workspace's output and hand-off commands: printing, e-mail, PDF, the
// uploads to outside systems, workflow, export, help and about.

#include "platform/print/PagePrinting.h"
#include "workspace/OutputView.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class QPrinter;

namespace mirl {
class MirlError;
}

namespace mirl::core {
struct CurrentDocRows;
}

namespace mirl::workspace {

struct OutputItem;
class OutputSet;

class OutputCommands {
public:
    explicit OutputCommands(OutputView& v);
    ~OutputCommands();

    void EmailDoc();
    void PrintDoc();
    void PrintFolder();
    void StartWorkFlow();
    void EmailFolder(qint32 mainID);
    QString GetFolderValues();
    void StartiManage();
    void StartMV();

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

    // The vault uploader beside the programs.
    static QString uploaderProgram();

private:
    bool allowed(bool right) const;
    core::CurrentDocRows currentRows();
    // The print dialog for the job `name` (the name offered for a file) of
    // `pageCount` pages; false when the user cancelled.
    bool askPrint(const QString& name, int pageCount);
    struct OthersRun;
    // Sends the folder's next file that is not pages whole to the printer
    // the dialog chose, and the one after it once the service has answered;
    // the folder print ends after the last.
    void printOthers(std::shared_ptr<OthersRun> run);
    // The end of a folder print: back on the first document, and a line for
    // each file the printer did not take.
    void folderPrinted(const QStringList& notTaken);
    void folderPrintFailed(const MirlError& e);
    // The dialog for the folder's documents; false when the user cancelled.
    // Where it chose a file, the files that are not pages stay out, the
    // user told so first: false when nothing is left to print.
    bool askFolderPrint(OutputSet& set);

    OutputView& v_;
    // The printer and page choices of the last print dialog, offered again.
    std::unique_ptr<QPrinter> printer_;
    print::Choice choice_;
};

} // namespace mirl::workspace
