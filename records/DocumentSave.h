#pragma once
// What the "Document Information:" forms save, without them: a new document
// of the folder the workspace shows, or a new version of a chain, with its
// version rows and history entry; or the field values of a document with its
// expiry row. Whoever opens a form says which kind of add its save makes
// (a document of its own, the next version of a chain, a document from the
// TIFF import's built file); the form hands over what its rows hold and
// shows what the save ends with.

#include "core/Outcome.h"
#include "core/fields/FieldRows.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace mirl {
class MirlError;
}

namespace mirl::core {
class Session;
class WorkspaceView;
} // namespace mirl::core

class QObject;

namespace mirl::db {
class Recordset;
struct CommandLock;
}

namespace mirl::records {

// What one entry row holds for a user field: its column, its text box and
// its drop-down's text.
struct RowEntry {
    core::FieldRow column;
    QString box;
    QString list;
};

// The form's expiry controls: whether they are in force (disabled while the
// folder's own expiry governs its documents), ticked, and the date shown.
struct ExpiryEntry {
    bool inForce = true;
    bool ticked = false;
    QString date;
    // A form without them (the TIFF import's).
    static ExpiryEntry none() { return {false, false, {}}; }
};

class DocumentSave {
public:
    // An add makes a new document: version 1 of a chain of its own.
    explicit DocumentSave(core::Session& s);
    // An add makes the next version of chain `chain` (the VerDocID of the
    // document chosen; 0 when it has none, which the add refuses), and
    // becomes the chain's latest.
    static DocumentSave newVersionOf(core::Session& s, qint32 chain);
    // An add makes a new document whose file is `file` (the TIFF import's
    // built file), copied into the folder's store directory under its own
    // name and removed once the document is there; it writes no history
    // entry and tells a failure as "<number> <description>".
    static DocumentSave withFile(core::Session& s, const QString& file);

    bool addsVersion() const { return version_; }
    qint32 chain() const { return chain_; }

    // Adds the document to folder `folderText` (the number the workspace
    // shows) with the values of `rows` and, when ticked with a date, an
    // expiry row. The value is the new document, which CurrentDocID names;
    // the outcome carries the history entry's boxes ("Desktop Client - Add
    // Document" or "- Add New Version"). A failure writes nothing: 0 and the
    // "Add Records: <number> - <description>" box. ShowImageOnRowChange is
    // off while it writes.
    core::Result<qint32> add(const QString& folderText, const QList<RowEntry>& rows,
                             const ExpiryEntry& expiry);

    // Writes the values of `rows` into document `docText` of folder
    // `folderText`, and its expiry row: re-dated or added when ticked with a
    // date, removed when not, left alone when the controls are not in force;
    // then "Desktop Client - Update Document". The value is the document; 0
    // and the "UpdateRecord:  - <number> - <description>" box when it fails,
    // and nothing is written then.
    core::Result<qint32> update(const QString& folderText, const QString& docText,
                                const QList<RowEntry>& rows, const ExpiryEntry& expiry);

    // The box an add (`adding`) or an update that failed with `e` shows, as
    // add and update tell their own failures: for a save that could not
    // have the database's lock.
    core::Outcome failed(bool adding, const MirlError& e) const;

    // The lock add and update take before their first statement
    // (db::runLocked), the form under `owner` showing the wait.
    static db::CommandLock lock(QObject* owner);

    // The file rows of the document saved last (CurrentDocID): a new one
    // has none, an updated one keeps its file.
    db::Recordset savedFileRows() const;

    // After the page source of a new document ran: when the document this
    // save added (not a version) still has no page, asks "No page came in,
    // so the new document has no pages. Keep the document without pages?";
    // No takes it back (core::withdrawNewDocument, `view` brought up to
    // date) and writes "Desktop Client - Delete Document". Done at once
    // otherwise.
    core::Outcome keepOnlyWithPages(core::WorkspaceView& view);

private:
    DocumentSave(core::Session& s, qint32 chain, bool version, const QString& file);

    core::Session& s_;
    qint32 chain_ = 0;
    bool version_ = false;
    QString file_;
    qint32 added_ = 0;   // the new document this save added, not a version
    qint32 addedTo_ = 0; // its folder
};

} // namespace mirl::records
