#include "workspace/OutputCommands.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/handoffs/Handoffs.h"
#include "core/viewer/WorkspaceView.h"
#include "platform/base/Folders.h"
#include "platform/base/MirlError.h"
#include "platform/db/Recordset.h"
#include "platform/imaging/Annotations.h"
#include "platform/imaging/ImageControls.h"
#include "platform/imaging/PageDocument.h"
#include "platform/mailclient/MailClient.h"
#include "platform/ui/Busy.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/Prompt.h"
#include "windowhost/Edition.h"
#include "windowhost/Help.h"
#include "windowhost/Outcomes.h"
#include "windowhost/Services.h"
#include "windowhost/frmAbout.h"
#include "workspace/AccessDenied.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/Log.h"
#include "workspace/OutputFiles.h"
#include "workspace/OutputSet.h"
#include "workspace/WorkspaceModel.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>

#include <functional>
#include <memory>
#include <optional>

namespace mirl::workspace {
namespace {

// The mail program reports a cancelled message or a failed log-on with
// these; neither is shown.
bool silentMailError(long number) {
    return number == mailclient::err::UserAbort || number == mailclient::err::LoginFailed;
}

// "EmailDoc: <source> - <number> <text>", for the folder as well; a mail
// program that fails after the hand-over is told later, over whatever is
// shown by then, so that box names what the message carried.
void showMailError(const MirlError& e, const QString& concerns = {}) {
    ui::setBusy(false);
    QString text =
        QStringLiteral("EmailDoc: %1 - %2 %3").arg(e.source()).arg(e.number()).arg(e.description());
    if (!concerns.isEmpty()) text += QStringLiteral("\n\n") + concerns;
    ui::MsgBox(text, ui::vbOKOnly);
}

std::function<void(const MirlError&)> mailFailure(const QString& concerns) {
    return [concerns](const MirlError& e) { showMailError(e, concerns); };
}

// "PrintDoc: <source> - <number> - <text>"; Cancel says nothing.
void docPrintFailed(const MirlError& e) {
    if (e.number() == err::DialogCancelled || e.number() == -2147221248L) return;
    ui::MsgBox(QStringLiteral("PrintDoc: ") + sourceNumberDescription(e), ui::vbOKOnly);
}

// Restores the row-change display on every way out of a folder print.
class RowDisplayGuard {
public:
    explicit RowDisplayGuard(core::Session& s) : s_(s) {}
    ~RowDisplayGuard() { s_.handover.ShowImageOnRowChange = true; }

private:
    core::Session& s_;
};

} // namespace

OutputCommands::OutputCommands(OutputView& v) : v_(v) {}
OutputCommands::~OutputCommands() = default;

bool OutputCommands::allowed(bool right) const {
    return v_.session().rights.PermAdmin || right;
}

core::CurrentDocRows OutputCommands::currentRows() {
    return currentDocRows(v_.model().folder(), v_.model().docs(), v_.workspace().docPathRows());
}

// ---------------------------------------------------------------------------
// Printing

bool OutputCommands::askPrint(const QString& name, int pageCount) {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The job's name, and the name offered when printing to a file.
    printer_->setDocName(name);
    print::Choice choice = choice_;
    if (!print::dialogs().ask(*printer_, choice, pageCount, &v_.formWidget())) return false;
    choice_ = choice;
    return true;
}

// A folder's files that are not pages, sent to the printer one after the
// other once the pages have printed: the service's answer to each is
// waited for on the event loop, and the folder print ends after the last.
struct OutputCommands::OthersRun {
    OutputSet set; // holds the copies the service is given
    QList<OutputItem> files;
    qsizetype next = 0;
    QStringList notTaken; // a line for each one the printer did not take, with the reason
    std::shared_ptr<RowDisplayGuard> restore;
};

void OutputCommands::printOthers(std::shared_ptr<OthersRun> run) {
    if (run->next == run->files.size()) return folderPrinted(run->notTaken);
    const OutputItem& f = run->files[run->next++];
    print::printFile(f.copy->path(), choice_.printer, printer_->copyCount(), f.shown, &v_.formWidget(),
                     [this, run, shown = f.shown](const std::optional<MirlError>& e) {
                         if (e && e->number() == err::DialogCancelled) return folderPrintFailed(*e);
                         if (e) run->notTaken << shown + QStringLiteral(": ") + e->description();
                         printOthers(run);
                     });
}

void OutputCommands::folderPrinted(const QStringList& notTaken) {
    try {
        v_.session().handover.ShowImageOnRowChange = true;
        // Back on the first document, unless the one shown holds changes not
        // yet saved: printing asks nothing about them, and they stay.
        if (!v_.workspace().pageDocument().isModified()) {
            v_.model().docs().moveFirst();
            v_.workspace().showCurrentDocPage();
        }
        if (!notTaken.isEmpty())
            ui::MsgBox(QStringLiteral("These documents were not printed:\n") +
                           notTaken.join(QLatin1Char('\n')),
                       ui::vbExclamation | ui::vbOKOnly, QStringLiteral("Print Folder"));
    } catch (...) {
        folderPrintFailed(currentError(ui::programTitle(), QStringLiteral("Unknown error")));
    }
}

void OutputCommands::folderPrintFailed(const MirlError& e) {
    ui::MsgBox(QStringLiteral("PrintFolder: ") + sourceNumberDescription(e), ui::vbOKOnly);
    ui::setBusy(false);
}

void OutputCommands::PrintDoc() {
    ui::BusyScope busy;
    try {
        const imaging::PageDocument& doc = v_.workspace().pageDocument();
        if (doc.isOpen()) {
            // What the viewer shows, marks not yet saved included; the file
            // stays as it is.
            if (!askPrint(documentName(v_.model().docs(), doc.image()), doc.pageCount()))
                throw MirlError(err::DialogCancelled, QStringLiteral("Print"),
                                QStringLiteral("Cancel was selected."));
            print::printPages(*printer_, doc.shownPages(v_.workspace().ImgEdit1().marksShown()), choice_,
                              &v_.formWidget());
            return;
        }
        // Other files are shown by their own program; the pane names the file.
        imaging::FileView& pane = v_.workspace().WebBrowser1();
        const QString shown = pane.location();
        if (!pane.viewVisible() || !QFileInfo(shown).isFile()) {
            ui::MsgBox(QStringLiteral("No document to print."), ui::vbExclamation,
                       QStringLiteral("No doc..."));
            return;
        }
        if (!askPrint(documentName(v_.model().docs(), shown), 1))
            throw MirlError(err::DialogCancelled, QStringLiteral("Print"),
                            QStringLiteral("Cancel was selected."));
        if (choice_.printer.isEmpty()) {
            ui::MsgBox(
                QStringLiteral("This document is not a page file, so it cannot be printed into the file %1. "
                               "Choose a printer to print it.")
                    .arg(QDir::toNativeSeparators(printer_->outputFileName())),
                ui::vbExclamation | ui::vbOKOnly, QStringLiteral("Print"));
            return;
        }
        // The print service gets a copy of this account's alone, made from
        // the document's file opened through its folders.
        auto set = std::make_shared<OutputSet>(
            OutputSet::documentPrint(v_.session(), v_.model().docs(), v_.workspace().docPathRows()));
        if (windowhost::settle(set->start()) != core::Outcome::Kind::Done) return;
        const OutputItem& file = set->items().first();
        // The copy stays until the service has answered.
        print::printFile(file.copy->path(), choice_.printer, printer_->copyCount(), file.shown,
                         &v_.formWidget(), [set](const std::optional<MirlError>& e) {
                             if (e) docPrintFailed(*e);
                         });
    } catch (...) {
        docPrintFailed(currentError(ui::programTitle(), QStringLiteral("Unknown error")));
    }
}

bool OutputCommands::askFolderPrint(OutputSet& set) {
    if (!askPrint(set.name(), set.firstPages()))
        throw MirlError(err::DialogCancelled, QStringLiteral("Print"),
                        QStringLiteral("Cancel was selected."));
    // Files that are not pages print through their own filters, on a
    // printer only: the user hears which stay out before anything prints.
    if (!choice_.printer.isEmpty()) return true;
    return windowhost::settle(set.intoFile(printer_->outputFileName())) == core::Outcome::Kind::Done;
}

void OutputCommands::PrintFolder() {
    if (v_.workspace().folderNumberText().isEmpty()) {
        ui::MsgBox(QStringLiteral("There is no folder to print."), ui::vbExclamation,
                   QStringLiteral("Print Folder"));
        return;
    }
    core::Session& s = v_.session();
    // Until the last file has gone to the printer.
    auto restore = std::make_shared<RowDisplayGuard>(s);
    try {
        DocumentGridModel& docs = v_.model().docs();
        imaging::ImageEdit& viewer = v_.workspace().ImgEdit1();
        const imaging::PageDocument& doc = v_.workspace().pageDocument();
        s.handover.ShowImageOnRowChange = false;
        // The document on screen prints as the viewer shows it.
        const bool onScreen = doc.isOpen();
        OutputSet set =
            OutputSet::folderPrint(s, v_.model().folder(), v_.workspace().folderNumberText(), docs,
                                   {onScreen ? docs.currentRow() : -1, onScreen ? doc.pageCount() : 0});
        // What stays out is told before anything prints.
        if (windowhost::settle(set.start()) != core::Outcome::Kind::Done) return;
        // One dialog, before anything prints; its choices serve every document.
        if (!set.isEmpty() && !askFolderPrint(set)) return;
        QList<print::Document> pages;
        for (const OutputItem& item : set.items()) {
            if (item.kind == OutputItem::Kind::Shown)
                pages << print::Document{{}, doc.shownPages(viewer.marksShown()), {}};
            else if (item.kind == OutputItem::Kind::Pages)
                pages << print::Document{item.file.path, {}, item.file.file};
        }
        if (!pages.isEmpty())
            print::printPages(*printer_, pages, choice_, viewer.marksShown(), &v_.formWidget());
        const QList<OutputItem> others = set.itemsOf(OutputItem::Kind::Other);
        if (others.isEmpty()) return folderPrinted({});
        printOthers(std::make_shared<OthersRun>(OthersRun{std::move(set), others, 0, {}, restore}));
    } catch (...) {
        folderPrintFailed(currentError(ui::programTitle(), QStringLiteral("Unknown error")));
    }
}

// ---------------------------------------------------------------------------
// E-mail

void OutputCommands::EmailDoc() {
    ui::BusyScope busy;
    try {
        // Holds what the mail program is handed until it has its own copy.
        auto set = std::make_shared<OutputSet>(OutputSet::documentMail(
            v_.session(), v_.model().folder(), v_.model().docs(), v_.workspace().docPathRows()));
        if (windowhost::settle(set->start()) != core::Outcome::Kind::Done) return;
        mailclient::Message message;
        message.body = documentValues(v_.model().docs());
        for (const SentFile& f : set->sent())
            message.attachments << mailclient::Attachment{f.path, f.name};
        message.owner = &v_.formWidget();
        message.failed = mailFailure(QStringLiteral("Document: ") + message.attachments.first().name);
        message.handed = [set](const std::optional<MirlError>& e) {
            if (e && !silentMailError(e->number())) showMailError(*e);
        };
        mailclient::mailClient().compose(message);
    } catch (...) {
        const MirlError e = currentError(ui::programTitle(), QStringLiteral("Unknown error"));
        if (!silentMailError(e.number())) showMailError(e);
    }
}

void OutputCommands::EmailFolder(qint32 mainID) {
    ui::BusyScope busy;
    auto set = std::make_shared<OutputSet>();
    // The staging folder is emptied once the mail program has the zip, or
    // the user cancelled; it stays when the hand-off fails.
    const auto handed = [set](const std::optional<MirlError>& e) {
        if (e && !silentMailError(e->number()))
            showMailError(*e);
        else
            windowhost::settle(set->emptyStaging());
    };
    try {
        *set = OutputSet::folderMail(v_.session(), mainID, v_.model().folder());
        // What stays out is told before anything is sent.
        if (windowhost::settle(set->start()) != core::Outcome::Kind::Done) return;
        mailclient::Message message;
        message.body = GetFolderValues();
        for (const SentFile& f : set->sent())
            message.attachments << mailclient::Attachment{f.path, f.name};
        message.owner = &v_.formWidget();
        message.failed = mailFailure(QStringLiteral("Folder: ") + message.attachments.first().name);
        message.handed = handed;
        mailclient::mailClient().compose(message);
    } catch (...) {
        handed(currentError(ui::programTitle(), QStringLiteral("Unknown error")));
    }
}

QString OutputCommands::GetFolderValues() {
    try {
        return folderValues(v_.model().folder());
    } catch (const MirlError& e) {
        ui::showError(QStringLiteral("GetFolderValues"), e, ui::ErrorForm::SourceNumberDescription);
    }
    return {};
}

// ---------------------------------------------------------------------------
// Hand-offs

void OutputCommands::StartWorkFlow() {
    ui::BusyScope busy;
    core::Session& s = v_.session();
    try {
        if (v_.model().folder().recordCount() == 0) {
            ui::MsgBox(QStringLiteral("There's no document to start the workflow."), ui::vbExclamation,
                       ui::programTitle());
            return;
        }
        const auto show = [this](const char* window) {
            const int result = v_.showMainModal(QString::fromLatin1(window));
            if (result < 0)
                throw MirlError(
                    err::CantCreateObject, QStringLiteral("StartWorkFlow"),
                    QStringLiteral("The workflow window %1 is not available.").arg(QLatin1String(window)));
            return result;
        };
        // The workflow's history rows name the folder and document shown, as
        // the uploads' do, not whatever another window or station made
        // current last; a folder without documents names none.
        const core::CurrentDocRows rows = currentRows();
        if (rows.mainID) s.handover.CurrentMainID = *rows.mainID;
        s.handover.CurrentDocID = rows.docID.value_or(0);
        // Cancel and the close box answer Rejected.
        if (show("frmFlowAttachment") != QDialog::Accepted) return;
        show("frmStartProps");
        windowhost::settle(core::LogHistory(s, core::hist::WorkflowAccess, s.handover.CurrentMainID,
                                            s.handover.CurrentDocID));
    } catch (...) {
        const MirlError e = currentError(ui::programTitle(), QStringLiteral("Unknown error"));
        if (e.number() == err::CantCreateObject)
            ui::MsgBox(QStringLiteral("Zidadov Client needs to be installed on this workstation."),
                       ui::vbExclamation, QStringLiteral("Missing DocuShare Client"));
        else
            ui::MsgBox(sourceNumberDescription(e), ui::vbOKOnly);
    }
}

void OutputCommands::StartiManage() {
    windowhost::settle(core::StartiManage(v_.session(), currentRows()));
}

QString OutputCommands::uploaderProgram() {
    return folders::programFolder() + QStringLiteral("/mvupload");
}

void OutputCommands::StartMV() {
    ui::BusyScope busy;
    core::Session& s = v_.session();
    try {
        const QString uploader = uploaderProgram();
        if (!QFileInfo(uploader).isFile()) {
            qCWarning(lcWorkspace) << "Upload to MirlVault: no uploader program at" << uploader;
            ui::MsgBox(
                QStringLiteral("Please make sure MirlVault Client is installed and configured properly."),
                ui::vbExclamation, QStringLiteral("Missing Zidadov Client"));
            return;
        }
        const core::CurrentDocRows rows = currentRows();
        if (rows.mainID) s.handover.CurrentMainID = *rows.mainID;
        if (rows.docID) s.handover.CurrentDocID = *rows.docID;
        const QString file = windowhost::settle(core::uploadFile(s.link, rows, QStringLiteral("MirlVault")));
        if (file.isEmpty()) return;
        windowhost::settle(core::LogHistory(s, core::hist::MirlVaultLogIn, s.handover.CurrentMainID,
                                            s.handover.CurrentDocID));
        // The path is one argument, blanks and all; the uploader runs on its own.
        if (QFileInfo(uploader).isFile() && !windowhost::services().startDetached(uploader, {file}))
            throw MirlError(err::FileNotFound, QStringLiteral("StMV"),
                            QStringLiteral("The uploader %1 could not be started.").arg(uploader));
        windowhost::settle(core::LogHistory(s, core::hist::MirlVaultLogOut, s.handover.CurrentMainID,
                                            s.handover.CurrentDocID));
    } catch (...) {
        ui::showError(QStringLiteral("StMV"),
                      currentError(QStringLiteral("StMV"), QStringLiteral("Unknown error")));
    }
}

// ---------------------------------------------------------------------------
// Rows of the File and Help menus

void OutputCommands::mnuDSUploadClick() {
    if (ui::programTitle().toUpper() != QLatin1String("MIRL 2004")) {
        ui::MsgBox(QStringLiteral("DocuShare Upload has been disabled for this version."),
                   ui::vbOKOnly | ui::vbExclamation, QStringLiteral("DocuShare Upload"));
        return;
    }
    if (!allowed(v_.session().rights.PermDS)) return AccessDenied(QStringLiteral("DocuShare"));
    // Its log-on and log-out rows name the folder shown here.
    v_.session().handover.DSMainID = currentRows().mainID.value_or(0);
    v_.showDocuShare();
}

void OutputCommands::mnuDSArchiveClick() {
    // The DocuShare connector checks the edition and the rights itself.
    v_.runMainCommand(QStringLiteral("DSArchive"));
}

void OutputCommands::mnuMVClick() {
    if (!allowed(v_.session().rights.PermMV)) return AccessDenied(QStringLiteral("MirlVault"));
    StartMV();
}

void OutputCommands::mnuIMClick() {
    if (!allowed(v_.session().rights.PermIM)) return AccessDenied(QStringLiteral("iManage"));
    StartiManage();
}

void OutputCommands::mnuSPClick() {
    if (!allowed(v_.session().rights.PermSP)) return AccessDenied(QStringLiteral("SharePoint"));
    windowhost::settle(core::StartSP(v_.session(), currentRows()));
}

void OutputCommands::mnuWorkflowClick() {
    if (!allowed(v_.session().rights.PermWF)) return AccessDenied(QStringLiteral("Workflow"));
    StartWorkFlow();
}

void OutputCommands::mnuEmailDocClick() {
    EmailDoc();
}

void OutputCommands::mnuEmailFolderClick() {
    // Folder numbers are 32-bit; nothing happens without a current folder.
    if (hasCurrentRow(v_.model().folder())) EmailFolder(v_.model().folder().value(0).toInt());
}

void OutputCommands::mnuViewMediaClick() {
    v_.showMainModal(QStringLiteral("frmViewMedia"),
                     [](QWidget* w) { w->setWindowTitle(QStringLiteral("Viewer Media")); });
}

void OutputCommands::mnuActiveDiskClick() {
    v_.showMainModal(QStringLiteral("frmActiveDisk"));
}

void OutputCommands::mnuPrintDocClick() {
    PrintDoc();
}

void OutputCommands::mnuPrintFolderClick() {
    PrintFolder();
}

void OutputCommands::mnuHelpTClick() {
    if (windowhost::isFull()) windowhost::ShowHelpFile();
}

void OutputCommands::mnuAboutClick() {
    // Not modal: the workspace stays usable while it is open.
    auto* about = new windowhost::frmAbout(v_.ownerWindow());
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setWindowModality(Qt::NonModal);
    about->show();
}

} // namespace mirl::workspace
