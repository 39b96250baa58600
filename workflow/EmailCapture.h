#pragma once
// Saving an e-mail as the current document of the workspace: its HTML body
// becomes the document's file, and on request each attachment a new document
// of the same folder whose fields copy the e-mail document's values (the
// first non-empty text field suffixed "-1", "-2", ...). Window-free: what
// the workspace shows afterwards comes back as an outcome for the message
// window to settle.

#include "core/Outcome.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace mirl::core {
class Session;
class WorkspaceView;
} // namespace mirl::core

namespace mirl::mail {
class MimeMessage;
}

namespace mirl::workflow {

// How many messages a count choice lists: "25" ... "200" at most that many,
// "All" (or anything else) every one.
qint64 GetCount(const QString& choice, qint64 total);

// The extension an attachment's stored file keeps: the text after the last
// dot of its name's last part, whole, when it is letters and digits only
// (of any script, at most 16); "" otherwise, and when there is none.
QString attachmentExtension(const QString& fileName);

// A stored attachment's name, in the form of a temporary file's: `prefix`,
// five hexadecimal digits, a dot and the attachment's extension (the dot
// stays when it has none): "ATT1F0A3.pdf". Not reserved: the store takes
// another while one is taken.
QString attachmentName(const QString& prefix, const QString& fileName);

// Writes `html` into `path` (created or emptied) as UTF-8 followed by a line
// end, declaring that character set. Throws MirlError.
void SaveBody(const QString& html, const QString& path);
// The same with the body of `m` as HTML (MimeMessage::writeHtmlBody),
// written a piece at a time.
void SaveBody(const mail::MimeMessage& m, const QString& path);

struct SavedEmail {
    qint32 docID = 0;               // the e-mail's document
    QString imagePath;              // its new file row's ImagePath
    QList<qint32> attachmentDocs;   // the documents made from attachments
    QString replacedLeft;           // why the file it replaced stays, when it does (for the user)
};

// Moves `file` (a saved message) into the store folder of the workspace's
// current folder under a fresh "e<unique>.<extension>" name and points the
// current document's file row at it; the file the row named before is
// deleted only once the row names the new one (pagefiles::deleteReplacedFile;
// `saved`'s replacedLeft tells when it stays). Sets the session's
// DocFolderName, TargetFileName and TargetFilePath and fills `saved`'s docID
// and imagePath. Throws MirlError (the moved file is removed again when no
// row names it).
void storeMessageFile(core::Session& s, core::WorkspaceView& view, const QString& file, const QString& extension,
                      SavedEmail& saved);

// Each attachment of `message` becomes a document of folder `mainID` whose
// fields copy document `emailDocID`'s (the first non-empty text field
// suffixed "-1", "-2", ...), its file stored under attachmentName().
// Returns the new documents. Throws MirlError; documents made stay.
QList<qint32> addAttachmentDocuments(core::Session& s, qint32 emailDocID, qint32 mainID,
                                     const mail::MimeMessage& message, const QString& prefix);

// The save on the workspace's current folder and document in two steps,
// the first of which touches no window, session or database, so that a
// large body is written off the window's thread: the temporary body file's
// path; the body written there (throws MirlError 13 when the message is no
// mail); and the rest of the save, which moves that file, with the outcome
// of showing the document again (the new documents listed when attachments
// were saved); what was completed stays.
QString emailBodyPath(const core::Session& s);
void writeEmailBody(const mail::MimeMessage& message, const QString& bodyPath);
core::Result<SavedEmail> storeEmailAsDocument(core::Session& s, core::WorkspaceView& view,
                                              const mail::MimeMessage& message, const QString& bodyPath,
                                              bool withAttachments);

// The older capture window's save of a message file written beforehand
// (`written`, removed afterwards): it becomes the current document's file
// under its own extension, each attachment a new document
// ("rad<unique>.<ext>"), and the workspace shows the document again (the new
// documents listed). True once the message file is stored, whatever fails
// after; a failure's box reads "<number> <description>". Busy meanwhile.
core::Result<bool> storeMessageAsDocument(core::Session& s, core::WorkspaceView& view,
                                          const mail::MimeMessage& message, const QString& written);

} // namespace mirl::workflow
