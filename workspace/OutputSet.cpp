/*
 * Builds, for each output command, the documents to send with their stored files opened and the
 * lines for those left out, then turns that set into an Outcome of boxes and questions for the
 * window. A static maker fills items_, leftOut_ and name_, or sets stop_ to end the output early.
 * start() checks stop_ first, then dispatches on output_ to the print check, mailFolder or
 * mailDocument, which fill sent_ and staging_. The deferred packing and intoFile's answer capture
 * this, and copies of the set share made_.
 */
#include "workspace/OutputSet.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/pages/PageDisplay.h"
#include "core/pages/PdfOutput.h"
#include "core/records/FolderRecords.h"
#include "core/settings/Edition.h"
#include "core/store/ImageStore.h"
#include "core/store/StoreCopies.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/Recordset.h"
#include "platform/imaging/TiffFile.h"
#include "workspace/CommandStates.h"
#include "workspace/DocumentGridModel.h"
#include "workspace/OutputFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mirl::workspace {

// A file made for one output, gone with the set that made it.
struct OutputSet::MadeFile {
    explicit MadeFile(QString p) : path(std::move(p)) {}
    ~MadeFile() {
        // Existence is checked first so a PDF already gone is no error; the result of
        // QFile::remove is not checked.
        if (QFileInfo::exists(path)) QFile::remove(path);
    }
    QString path;
};

namespace {

using Kind = OutputItem::Kind;

// The line of document `docID` left out of a folder's output.
QString leftOutLine(qint32 docID, const core::DocumentFile& file) {
    // folderPrint and folderMail label by document number; chooseCurrent passes the title to
    // core::leftOutLine instead.
    return core::leftOutLine(QStringLiteral("Document %1").arg(docID), file);
}

// The file of document `docID`'s first file row, opened through its tree;
// not ok without a refusal when the row names no file.
core::DocumentFile documentFile(core::Link& link, const core::FileTrees& trees, qint32 docID) {
    // Only the first file row counts; a missing row or an empty ImagePath returns a default
    // DocumentFile, whose empty refusal the callers treat as a silent skip rather than a left-out
    // line.
    const std::optional<core::StoredFileRow> row = core::firstFileRow(link.sharedConn(), docID);
    if (!row || row->imagePath.isEmpty()) return {};
    return core::resolveDocumentFile(trees, *row);
}

// Copies each file (from its descriptor) into `staging` as "File-1.<ext>",
// "File-2.<ext>", ... so two documents' files never collide. Throws
// MirlError 75 (`source`) when a copy fails.
QStringList copyFiles(const QList<OutputItem>& items, const QString& staging, const QString& source) {
    QStringList copies;
    for (const OutputItem& item : items) {
        const core::DocumentFile& file = item.file;
        // Numbering follows copies.size() + 1, so a third item stored as a .pdf becomes
        // "<staging>/File-3.pdf"; a file without a suffix gets "File-3.".
        const QString copy = QStringLiteral("%1/File-%2.%3")
                                 .arg(staging)
                                 .arg(copies.size() + 1)
                                 .arg(QFileInfo(file.path).suffix());
        // QFileInfo::exists follows links, so a dangling symlink is caught by isSymLink; either is
        // removed before copying.
        if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink()) QFile::remove(copy);
        try {
            core::copyOpenedFile(file.fd(), file.path, copy);
        } catch (const MirlError& e) {
            throw MirlError(err::PathFileAccess, source,
                            QStringLiteral("Cannot copy %1 to %2: %3").arg(file.path, copy, e.description()));
        }
        copies << copy;
    }
    return copies;
}

// A box shown, then the output goes on.
core::Outcome told(core::Box box) {
    core::Outcome o;
    o.add(core::Outcome::stopped(std::move(box)));
    return o;
}

// `o`, ending the output where it would have gone on.
core::Outcome stopping(core::Outcome o) {
    // Only a finished outcome that asks nothing gets a cancellation appended; any other outcome is
    // returned as it is, so the box a failed call showed still ends the output.
    if (o.kind() == core::Outcome::Kind::Done && !o.asks())
        return std::move(o).endWith(core::Outcome::cancelled());
    return o;
}

} // namespace

QList<OutputItem> OutputSet::itemsOf(OutputItem::Kind kind) const {
    // Keeps items_ order; intoFile uses it to list the Kind::Other entries.
    QList<OutputItem> out;
    for (const OutputItem& item : items_)
        if (item.kind == kind) out << item;
    return out;
}

OutputSet OutputSet::folderPrint(core::Session& s, const db::Recordset& folder, const QString& folderNumber,
                                 const DocumentGridModel& docs, OnScreen onScreen) {
    OutputSet set;
    set.output_ = Output::PrintFolder;
    set.s_ = &s;
    set.name_ = safeFileName(folderTitle(folder), QStringLiteral("Folder ") + folderNumber);
    const db::Recordset& rows = docs.rows();
    const int count = docs.count();
    // File trees are fetched once and shared by every documentFile call in the loop.
    const core::FileTrees trees = core::fileTrees(s.link);
    bool pagesYet = false;
    for (int row = 0; row < count; ++row) {
        OutputItem item;
        // Column 0 of each list row is read by row index as the document ID.
        item.docID = rows.valueAt(row, 0).toInt();
        // The document on screen prints as it is shown, marks not yet saved
        // included; the others as the viewer would show them.
        if (row == onScreen.row) {
            item.kind = Kind::Shown;
        } else {
            item.file = documentFile(s.link, trees, item.docID);
            // A file that is gone or refused does not stop the others; the
            // user hears which stay out before anything prints.
            if (!item.file.ok()) {
                if (!item.file.refusal.isEmpty()) set.leftOut_ << leftOutLine(item.docID, item.file);
                continue;
            }
            // Non-page files never count toward firstPages_ and are added here, ahead of the page
            // handling below.
            if (!core::IsPageFileKind(item.file.path)) {
                item.kind = Kind::Other;
                const QString title = documentTitle(docs, row);
                const QString path = QDir::toNativeSeparators(item.file.path);
                // E.g. a title "Invoice" and a stored path "C:\store\a.doc" give "Invoice
                // (C:\store\a.doc)".
                item.shown = title.isEmpty() ? path : title + QStringLiteral(" (") + path + QLatin1Char(')');
                // The print service takes a name: it gets a copy of this account's alone.
                item.copy = std::make_shared<core::PrivateCopy>(*item.file.file,
                                                                QFileInfo(item.file.path).fileName());
                set.items_ << item;
                continue;
            }
        }
        // The dialog offers the pages of the first.
        if (!pagesYet)
            set.firstPages_ = item.kind == Kind::Shown
                                  ? onScreen.pages
                                  : imaging::TiffFile::pageCountOf(item.file.file->at(), item.file.fd());
        // Set after the first page item, shown or from a file, so later items never overwrite
        // firstPages_; a folder of non-page files only leaves it 0.
        pagesYet = true;
        set.items_ << item;
    }
    return set;
}

OutputSet OutputSet::folderMail(core::Session& s, qint32 mainID, const db::Recordset& shownFolder) {
    OutputSet set;
    set.output_ = Output::MailFolder;
    set.s_ = &s;
    // The right is checked before any file is opened, so a refused user gets only the AccessDenied
    // outcome in stop_ and an empty set.
    if (!core::permitted(s.rights, s.rights.PermEmail)) {
        set.stop_ = core::AccessDenied(QStringLiteral("Email"));
        return set;
    }
    // The zip goes by the folder's name when it is the folder shown.
    const QString title = hasCurrentRow(shownFolder) && shownFolder.value(0).toInt() == mainID
                              ? folderTitle(shownFolder)
                              : QString();
    set.name_ = safeFileName(title, QStringLiteral("Folder %1").arg(mainID));
    const core::FileTrees trees = core::fileTrees(s.link);
    // Unlike folderPrint, a page file here gets Kind::Pages with no private copy, since copyFiles
    // reads its descriptor.
    for (const qint32 docID : core::folderDocumentIds(s.link.sharedConn(), mainID)) {
        OutputItem item;
        item.docID = docID;
        item.file = documentFile(s.link, trees, docID);
        if (item.file.ok()) {
            item.kind = core::IsPageFileKind(item.file.path) ? Kind::Pages : Kind::Other;
            set.items_ << item;
        } else if (!item.file.refusal.isEmpty()) {
            set.leftOut_ << leftOutLine(docID, item.file);
        }
    }
    return set;
}

OutputSet OutputSet::documentMail(core::Session& s, const db::Recordset& folder,
                                  const DocumentGridModel& docs, const db::Recordset& paths) {
    OutputSet set;
    set.output_ = Output::MailDocument;
    set.s_ = &s;
    // Checks run in order: right, empty folder, no file rows, then a current row naming a file;
    // the first to fail sets stop_, and nothing is opened.
    if (!core::permitted(s.rights, s.rights.PermEmail))
        set.stop_ = core::AccessDenied(QStringLiteral("Email"));
    else if (folder.recordCount() == 0)
        set.stop_ =
            core::Outcome::stopped({QStringLiteral("Database is currently empty."), ui::vbInformation});
    else if (!paths.isOpen() || paths.recordCount() == 0)
        set.stop_ = core::Outcome::stopped(
            {QStringLiteral("No document to attach. Please add a new document."), ui::vbInformation});
    else if (!hasCurrentRow(paths) || paths.text(QStringLiteral("ImagePath")).isEmpty())
        set.stop_ = core::Outcome::cancelled(); // a row that names no file sends nothing
    else
        set.chooseCurrent(s, docs, paths);
    return set;
}

OutputSet OutputSet::documentPrint(core::Session& s, const DocumentGridModel& docs,
                                   const db::Recordset& paths) {
    OutputSet set;
    set.output_ = Output::PrintDocument;
    set.s_ = &s;
    set.chooseCurrent(s, docs, paths);
    return set;
}

void OutputSet::chooseCurrent(core::Session& s, const DocumentGridModel& docs, const db::Recordset& paths) {
    OutputItem item;
    // docID is 0 without a current list row.
    item.docID = docs.hasCurrentRow() ? docs.value(0).toInt() : 0;
    // Without a current paths row item.file stays default, so the branch below records the
    // document as left out; documentPrint reaches this without any prior check.
    if (paths.isOpen() && hasCurrentRow(paths)) {
        const core::StoredFileRow row = core::storedFileRow(paths);
        // The archived copy serves when the live file has gone, as for display.
        item.file = core::resolveDocumentFile(core::fileTrees(s.link), row);
        // Kind is judged from the stored ImagePath, while the folder makers judge the resolved
        // path.
        item.kind = core::IsPageFileKind(row.imagePath) ? Kind::Pages : Kind::Other;
    }
    const QString title = documentTitle(docs, docs.currentRow());
    if (!item.file.ok()) {
        // The label is the title, or "The document" when no column holds a value; start() and
        // mailDocument show only this first line.
        leftOut_ << core::leftOutLine(title.isEmpty() ? QStringLiteral("The document") : title, item.file);
        return;
    }
    // It goes by the document's title, not its store name.
    name_ = safeFileName(title, QFileInfo(item.file.path).completeBaseName());
    // What a program reads is a copy of the file opened, this account's alone.
    item.copy = std::make_shared<core::PrivateCopy>(*item.file.file, QFileInfo(item.file.path).fileName());
    items_ << item;
}

core::Outcome OutputSet::start() {
    // A stop set by a maker wins over every output's own check.
    if (stop_) return *stop_;
    switch (output_) {
    case Output::PrintFolder:
        // Nothing left out means no box at all.
        if (leftOut_.isEmpty()) return {};
        {
            const core::Box box(QStringLiteral("These documents are left out of the printing:\n") +
                                    leftOut_.join(QLatin1Char('\n')),
                                ui::vbExclamation | ui::vbOKOnly, QStringLiteral("Print Folder"));
            // With nothing left to print the box ends the output; otherwise told() shows it and
            // printing continues.
            return items_.isEmpty() ? core::Outcome::stopped(box) : told(box);
        }
    case Output::MailFolder:
        return mailFolder();
    case Output::MailDocument:
        return mailDocument();
    case Output::PrintDocument:
        // PrintDocument holds at most one item, so an empty set means chooseCurrent left it out
        // and leftOut_ holds its one line.
        if (items_.isEmpty())
            return core::Outcome::stopped(
                {QStringLiteral("The document is not printed:\n") + leftOut_.value(0),
                 ui::vbExclamation | ui::vbOKOnly, QStringLiteral("Print")});
        return {};
    case Output::None:
        break;
    }
    return {};
}

core::Outcome OutputSet::mailFolder() {
    core::Result<QString> staged = core::GetZipFolder();
    // Without the folder nothing is copied, zipped or deleted anywhere else.
    if (staged.value.isEmpty()) return stopping(std::move(staged.outcome));
    // Recorded before any copy, so a later emptyStaging() has the folder to clear even when
    // packing throws or is cancelled.
    staging_ = staged.value;
    // Packing is deferred so it runs either straight after staging or only on an OK answer; it
    // captures this.
    const auto pack = [this]() -> core::Outcome {
        const QStringList copies = copyFiles(items_, staging_, ui::programTitle());
        core::Result<QString> zip =
            core::CompressFiles(copies.join(QLatin1Char('*')), staging_ + QStringLiteral("/MirlFiles.zip"));
        if (zip.value.isEmpty()) return stopping(std::move(zip.outcome));
        sent_ << SentFile{zip.value, name_ + QStringLiteral(".zip")};
        return std::move(zip.outcome);
    };
    // With nothing left out, the staging outcome is followed straight by packing.
    if (leftOut_.isEmpty()) return std::move(staged.outcome).then(pack);
    // What stays out is told before anything is sent.
    const QString text =
        QStringLiteral("These documents are left out of the e-mail:\n") + leftOut_.join(QLatin1Char('\n'));
    // When every document was left out, the box ends the output without a question.
    if (items_.isEmpty())
        return std::move(staged.outcome)
            .endWith(core::Outcome::stopped(
                {text, ui::vbExclamation | ui::vbOKOnly, QStringLiteral("E-mail Folder")}));
    return std::move(staged.outcome)
        .endWith(core::Outcome::ask(
            {text + QStringLiteral("\n\nSend the other documents?"), ui::vbExclamation | ui::vbOKCancel,
             QStringLiteral("E-mail Folder")},
            [pack](int answer) { return answer == ui::vbOK ? pack() : core::Outcome::cancelled(); }));
}

core::Outcome OutputSet::mailDocument() {
    if (items_.isEmpty())
        return core::Outcome::stopped({QStringLiteral("The document is not attached:\n") + leftOut_.value(0),
                                       ui::vbExclamation | ui::vbOKOnly, QStringLiteral("E-mail Document")});
    const OutputItem& item = items_.first();
    if (item.kind == Kind::Pages) {
        // A page file travels as a PDF made for the occasion.
        QString title;
        core::Result<QString> pdf =
            core::ConvertPDF(s_->link, item.copy->path(), title, QString(), QString());
        if (pdf.value.isEmpty()) return stopping(std::move(pdf.outcome)); // it has said why
        // made_ takes the PDF at once, so it is deleted when the last copy of the set goes.
        made_ = std::make_shared<MadeFile>(pdf.value);
        sent_ << SentFile{pdf.value, name_ + QStringLiteral(".pdf")};
        return std::move(pdf.outcome);
    }
    // Other files go as the private copy, named by the title plus the stored file's suffix, e.g.
    // "Invoice.docx"; without a suffix the bare name is used.
    const QString suffix = QFileInfo(item.file.path).suffix();
    sent_ << SentFile{item.copy->path(), suffix.isEmpty() ? name_ : name_ + QLatin1Char('.') + suffix};
    return {};
}

core::Outcome OutputSet::intoFile(const QString& file) {
    // Only Kind::Other items are affected; shown and page items stay.
    const QList<OutputItem> others = itemsOf(Kind::Other);
    if (others.isEmpty()) return {};
    QStringList shown;
    for (const OutputItem& item : others)
        shown << item.shown;
    const QString text =
        QStringLiteral("These documents are not page files, so they cannot be printed into the file %1; "
                       "choose a printer to print them:\n%2")
            .arg(QDir::toNativeSeparators(file), shown.join(QLatin1Char('\n')));
    // When every item is a non-page file nothing would print, so the box stops instead of asking.
    if (others.size() == items_.size())
        return core::Outcome::stopped(
            {text, ui::vbExclamation | ui::vbOKOnly, QStringLiteral("Print Folder")});
    return core::Outcome::ask({text + QStringLiteral("\n\nPrint the other documents?"),
                               ui::vbExclamation | ui::vbOKCancel, QStringLiteral("Print Folder")},
                              [this](int answer) {
                                  if (answer != ui::vbOK) return core::Outcome::cancelled();
                                  // On OK the non-page files are dropped from items_, which
                                  // changes what items() and isEmpty() report afterwards.
                                  items_.removeIf(
                                      [](const OutputItem& item) { return item.kind == Kind::Other; });
                                  return core::Outcome();
                              });
}

core::Outcome OutputSet::emptyStaging() const {
    // Without a staging folder from mailFolder there is nothing to delete.
    if (staging_.isEmpty()) return {};
    return core::DeleteFiles(staging_);
}

} // namespace mirl::workspace
