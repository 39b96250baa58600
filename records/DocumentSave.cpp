/*
 * Stores what a document form entered: add writes a new document or a new version through
 * core::writeDocument, optionally with a built page file, and update rewrites an existing one
 * through updateDocument. Both convert the folder and document numbers from text, turn the rows
 * into field values and return the document number with any history logging, or a failed Outcome
 * carrying a message worded by failed. After an add, keepOnlyWithPages uses the remembered ids to
 * offer withdrawing a document that got no page, and savedFileRows reads the current document's
 * file rows.
 */
#include "records/DocumentSave.h"

#include "core/Session.h"
#include "core/accounts/History.h"
#include "core/fields/Validators.h"
#include "core/records/Cascades.h"
#include "core/records/DocumentWriter.h"
#include "core/store/DocumentFiles.h"
#include "core/store/ImageStore.h"
#include "platform/base/ErrorNumbers.h"
#include "platform/base/MirlError.h"
#include "platform/db/CommandLock.h"
#include "platform/db/Connection.h"
#include "platform/db/DbErrors.h"
#include "platform/db/Recordset.h"
#include "records/DocumentRecords.h"

#include <QFile>
#include <QFileInfo>

namespace mirl::records {

namespace {

const QString kDocumentSaveSource = QStringLiteral("frmDocs");

// Trimmed whole numbers only, so " 12 " gives 12 and "12a" throws TypeMismatch.
qint32 number(const QString& text) {
    bool ok = false;
    const qint32 n = text.trimmed().toInt(&ok);
    if (!ok) throw MirlError(err::TypeMismatch, kDocumentSaveSource, QStringLiteral("Type mismatch"));
    return n;
}

QList<core::DocumentField> values(const db::Connection& conn, const QList<RowEntry>& rows, SaveKind kind,
                                  bool readLists) {
    QList<core::DocumentField> fields;
    for (const RowEntry& r : rows) {
        const std::optional<QVariant> v =
            columnValue(conn, r.column, r.box, readLists ? r.list : QString(), kind);
        if (v) fields.append({r.column.name, *v});
    }
    return fields;
}

} // namespace

DocumentSave::DocumentSave(core::Session& s) : s_(s) {}

DocumentSave::DocumentSave(core::Session& s, qint32 chain, bool version, const QString& file)
    : s_(s), chain_(chain), version_(version), file_(file) {}

DocumentSave DocumentSave::newVersionOf(core::Session& s, qint32 chain) {
    return DocumentSave(s, chain, true, {});
}

DocumentSave DocumentSave::withFile(core::Session& s, const QString& file) {
    return DocumentSave(s, 0, false, file);
}

core::Result<qint32> DocumentSave::add(const QString& folderText, const QList<RowEntry>& rows,
                                       const ExpiryEntry& expiry) {
    // Turned off while the save runs and turned back on at both exits, success or failure,
    // whatever it was before.
    s_.handover.ShowImageOnRowChange = false;
    try {
        db::Connection& conn = s_.link.sharedConn();
        core::NewDocument doc;
        doc.mainID = number(folderText);
        doc.fields = values(conn, rows, SaveKind::Add, true);
        if (expiry.ticked)
            if (const auto day = core::DateFromText(expiry.date.trimmed())) doc.expires = day->date();
        // A new version extends the chain it was asked for, and no other.
        if (version_) {
            if (chain_ == 0)
                throw MirlError(db::err::RowDeleted, kDocumentSaveSource,
                                QStringLiteral("The document has no versions."));
            doc.chain = chain_;
        }
        if (!file_.isEmpty()) {
            // Copied, so that the built file stays for another try when the
            // document cannot be written; it goes once the document is there.
            doc.file = core::openOwnFile(file_);
            doc.preferredName = QFileInfo(file_).fileName();
            doc.placement = core::Placement::Copy;
            s_.handover.DocFolderName = core::GetDocFolder(s_.link, doc.mainID);
        }
        const core::WrittenDocument written = core::writeDocument(conn, s_.link.ImageStoragePath, doc);
        // Removed only after writeDocument returned; if it throws, the built file stays in place.
        if (!file_.isEmpty()) QFile::remove(file_);
        s_.handover.CurrentDocID = written.docID;
        // Only a plain add is remembered for keepOnlyWithPages; a version leaves added_ and
        // addedTo_ as they were.
        if (!version_) {
            added_ = written.docID;
            addedTo_ = doc.mainID;
        }
        core::Outcome logged;
        // Saves with a file log no history here.
        if (file_.isEmpty())
            logged.add(core::LogHistory(s_, version_ ? core::hist::AddNewVersion : core::hist::AddDocument,
                                        doc.mainID, written.docID));
        s_.handover.ShowImageOnRowChange = true;
        return {written.docID, std::move(logged)};
    } catch (...) {
        s_.handover.ShowImageOnRowChange = true;
        return {0, failed(true, currentError(kDocumentSaveSource, QStringLiteral("Unknown failure")))};
    }
}

core::Result<qint32> DocumentSave::update(const QString& folderText, const QString& docText,
                                          const QList<RowEntry>& rows, const ExpiryEntry& expiry) {
    try {
        db::Connection& conn = s_.link.sharedConn();
        const qint32 docID = number(docText);
        const qint32 mainID = number(folderText);
        // The import's form reads its text boxes only.
        const QList<core::DocumentField> fields = values(conn, rows, SaveKind::Update, file_.isEmpty());
        // With the folder's own expiry in force the controls are disabled and
        // the document's own row stays as it is.
        ExpiryChange change;
        // inForce decides whether the document's row is touched at all: with it, a ticked box and
        // a readable date set the row, while an unticked box or an unreadable date removes it;
        // without it the change stays Keep.
        if (expiry.inForce) {
            const auto day = core::DateFromText(expiry.date.trimmed());
            if (expiry.ticked && day)
                change = {ExpiryChange::Set, day->date()};
            else
                change.kind = ExpiryChange::Remove;
        }
        updateDocument(conn, mainID, docID, fields, change);
        core::Outcome logged;
        if (file_.isEmpty()) logged.add(core::LogHistory(s_, core::hist::UpdateDocument, mainID, docID));
        return {docID, std::move(logged)};
    } catch (...) {
        return {0, failed(false, currentError(kDocumentSaveSource, QStringLiteral("Unknown failure")))};
    }
}

core::Outcome DocumentSave::failed(bool adding, const MirlError& e) const {
    QString text = numberDescription(e, QStringLiteral(" "));
    // With a file the text is just the number and description; without one it is prefixed with the
    // step that failed.
    if (file_.isEmpty())
        text = adding ? QStringLiteral("Add Records: ") + numberDescription(e)
                      : QStringLiteral("UpdateRecord: ") + QStringLiteral(" - ") + numberDescription(e);
    return core::Outcome::failed(e, {text, ui::vbOKOnly});
}

db::Recordset DocumentSave::savedFileRows() const {
    // Reads the files of the hand-over's CurrentDocID, which a successful add sets to the new
    // document.
    return core::documentFileRows(s_.link.sharedConn(), s_.handover.CurrentDocID);
}

core::Outcome DocumentSave::keepOnlyWithPages(core::WorkspaceView& view) {
    core::Session* s = &s_;
    // The ids and a session pointer are copied into the callbacks, so they do not depend on this
    // object; the view is captured by reference and must still exist when the answer arrives.
    const qint32 docID = added_, mainID = addedTo_;
    return core::guarded(
        [s, docID, mainID, &view] {
            // The row was saved before its source ran; a source that brought
            // nothing would leave a document without a page, which the user
            // keeps only when asked.
            if (docID == 0 || core::firstFileRow(s->link.sharedConn(), docID)) return core::Outcome();
            return core::Outcome::ask(
                {QStringLiteral("No page came in, so the new document has no pages.\n"
                                "Keep the document without pages?"),
                 ui::vbQuestion | ui::vbYesNo, QStringLiteral("Add Document")},
                [s, docID, mainID, &view](int answer) {
                    // Yes keeps the empty document; No withdraws it and then logs its deletion
                    // under the same folder and document ids.
                    if (answer == ui::vbYes) return core::Outcome();
                    return core::withdrawNewDocument(*s, docID, &view).then([s, mainID, docID] {
                        return core::LogHistory(*s, core::hist::DeleteDocument, mainID, docID);
                    });
                });
        },
        [](const MirlError& e) {
            return core::Outcome::failed(e, {numberDescription(e), ui::vbOKOnly});
        },
        kDocumentSaveSource);
}

db::CommandLock DocumentSave::lock(QObject* owner) {
    // Locks writes to tblDocuments, tied to `owner`.
    return {{QStringLiteral("tblDocuments")}, db::LockKind::Writes, owner};
}

} // namespace mirl::records
