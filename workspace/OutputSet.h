#pragma once
// What an output sends, without its window: the documents and files Print
// Folder, E-mail Folder and E-mail Document (and Print Document's file)
// take, in the order they go, each stored file opened once through its
// tree; the documents left out, each with a line saying why; and what the
// output tells and prepares before anything is sent, as an outcome the
// window settles. The window asks, shows, runs the print dialog and hands
// the mail over with what the set holds.

#include "core/Outcome.h"
#include "core/store/DocumentFiles.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace mirl::core {
class Session;
}

namespace mirl::db {
class Recordset;
}

namespace mirl::workspace {

class DocumentGridModel;

// One document an output sends.
struct OutputItem {
    enum class Kind {
        Shown, // the document on screen: its pages as the viewer shows them
        Pages, // a page file, read from its descriptor
        Other, // any other file: it goes whole, by a copy of this account's alone
    };
    Kind kind = Kind::Pages;
    qint32 docID = 0;
    core::DocumentFile file; // opened through its tree; none for the document on screen
    QString shown;           // how a box names a file that is not pages: "<title> (<path>)", or the path
    // Made from the descriptor where a program takes a name (the print
    // service, the mail program); null elsewhere.
    std::shared_ptr<core::PrivateCopy> copy;
};

// A file handed to the mail program and the name it goes by there.
struct SentFile {
    QString path;
    QString name;
};

class OutputSet {
public:
    enum class Output { None, PrintFolder, MailFolder, MailDocument, PrintDocument };

    // The document on screen in the list: its row (-1 for none) and pages.
    struct OnScreen {
        int row = -1;
        int pages = 0;
    };

    // Each maker throws MirlError where a row cannot be read or a copy made.

    // Print Folder: the documents of the list in its order, the one on
    // screen as it is shown, the others' files opened (a file that is not
    // pages with a copy for the print service); a line for each document
    // whose file is gone or refused. No right is needed. The job goes by the
    // folder's title, else "Folder <folderNumber>".
    static OutputSet folderPrint(core::Session& s, const db::Recordset& folder, const QString& folderNumber,
                                 const DocumentGridModel& docs, OnScreen onScreen);
    // E-mail Folder: every document of folder `mainID` (all versions, in the
    // database's order) whose file is there, and a line for each one whose
    // file is gone or refused. Without the e-mail right nothing is opened.
    // The zip goes by `shownFolder`'s title when it is that folder's row,
    // else "Folder <mainID>".
    static OutputSet folderMail(core::Session& s, qint32 mainID, const db::Recordset& shownFolder);
    // E-mail Document: the current document's file (the current row of
    // `paths`), under the document's title. Without the e-mail right, with
    // no folder or no file row, nothing is opened.
    static OutputSet documentMail(core::Session& s, const db::Recordset& folder,
                                  const DocumentGridModel& docs, const db::Recordset& paths);
    // Print Document's file that is not pages: the current row of `paths`,
    // with a copy for the print service.
    static OutputSet documentPrint(core::Session& s, const DocumentGridModel& docs,
                                   const db::Recordset& paths);

    // What is sent, in order.
    const QList<OutputItem>& items() const { return items_; }
    QList<OutputItem> itemsOf(OutputItem::Kind kind) const;
    bool isEmpty() const { return items_.isEmpty(); }
    // "Document <n>: <why>" (for a document, "<title>: <why>") for each one
    // left out, in order.
    const QStringList& leftOut() const { return leftOut_; }
    // The name of the print job or the file offered for it.
    const QString& name() const { return name_; }
    // The pages of the first document printed as pages (what the print
    // dialog offers); 0 when none is.
    int firstPages() const { return firstPages_; }

    // What the output tells and prepares before anything is sent, in order;
    // done when it goes on. A refusal (no right, nothing to send) stops it.
    // Print Folder tells what is left out and stops when nothing is left.
    // E-mail Folder prepares its staging folder, asks whether to send the
    // others when some are left out (stops when none is left), and packs
    // the copies into one zip. E-mail Document and Print Document stop
    // with a box naming why the file is left out; E-mail Document makes
    // the attachment (a page file as a PDF made for the occasion).
    // Throws MirlError where a copy cannot be made. Its question acts on
    // this set: it is answered while the set lives.
    core::Outcome start();
    // The files handed to the mail program once start() is done.
    const QList<SentFile>& sent() const { return sent_; }
    // E-mail Folder's staging folder emptied of its files (the folder
    // stays); done at once when start() did not prepare one.
    core::Outcome emptyStaging() const;

    // Print Folder into the file `file` takes pages only: the files that
    // are not pages stay out, the user told so first and asked whether to
    // print the others (stopped when nothing else is left, cancelled on
    // Cancel); done at once without such files. Its question acts on this
    // set, as start()'s does.
    core::Outcome intoFile(const QString& file);

private:
    struct MadeFile;
    // The current document's file, or the line saying why it is left out.
    void chooseCurrent(core::Session& s, const DocumentGridModel& docs, const db::Recordset& paths);
    core::Outcome mailFolder();
    core::Outcome mailDocument();

    Output output_ = Output::None;
    core::Session* s_ = nullptr;
    QList<OutputItem> items_;
    QStringList leftOut_;
    QString name_;
    int firstPages_ = 0;
    // How the output ends before anything is told of its files (a refusal,
    // nothing to send); none when it goes on.
    std::optional<core::Outcome> stop_;
    QList<SentFile> sent_;
    QString staging_;
    std::shared_ptr<MadeFile> made_; // the PDF made for a mail, removed with the last copy of the set
};

} // namespace mirl::workspace
