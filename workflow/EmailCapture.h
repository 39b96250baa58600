#pragma once
// Saving an e-mail as the current document of the workspace: its HTML body
// becomes the document's file, and on request each attachment a new document
// of the same folder whose fields copy the e-mail document's values (the
// first non-empty text field suffixed "-1", "-2", ...). Window-free: what
// the workspace shows afterwards comes back as an outcome for the message
// window to settle.

#include "core/Outcome.h"
#include "core/records/DocumentWriter.h"
#include "platform/db/CommandLock.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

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

// The save of a message as the workspace's current document, a step at a
// time, each step one transaction that takes lock() before its first
// statement (db::runLockedSteps), the window under `owner` showing a wait:
// step 0 moves `file` (the message saved beforehand) into the store folder
// of the workspace's current folder under a fresh "e<unique>.<extension>"
// name and points the current document's file row at it; the file the row
// named before is deleted only once the row names the new one
// (pagefiles::deleteReplacedFile; replacedLeft tells when it stays). Each
// further step makes one attachment a document of the folder whose fields
// copy the e-mail document's (the first non-empty text field suffixed "-1",
// "-2", ...), its file stored under attachmentName(`attachmentPrefix`).
// Sets the session's OrigImagePath, DocFolderName, TargetFileName and
// TargetFilePath. What a step stored stays when a later one fails; `file`
// goes when the save ends (end(), else with the save).
class EmailDocuments {
public:
    EmailDocuments(core::Session& s, core::WorkspaceView& view,
                   std::shared_ptr<const mail::MimeMessage> message, const QString& file,
                   const QString& extension, const QString& attachmentPrefix, bool withAttachments);
    ~EmailDocuments();
    EmailDocuments(const EmailDocuments&) = delete;
    EmailDocuments& operator=(const EmailDocuments&) = delete;

    static db::CommandLock lock(QObject* owner);
    int steps() const;
    // Throws MirlError (a moved file is removed again when no row names it).
    void step(int i);
    const SavedEmail& saved() const { return saved_; }
    // The save is over, stored or not: `file`, unless it was stored, goes
    // now rather than with the last holder of the save, which may come
    // after the window wrote the next save's file under the same name.
    void end();

    // What the message browser shows once the steps are done: the file the
    // row named before when it stays, and the document shown again (the
    // new documents listed when attachments were saved).
    core::Outcome shown();
    // The older capture window's: the same, the document listed again when
    // attachments were saved, then `failed` of an attachment's step in the
    // box "<number> <description>", which a failure of the showing does not
    // replace.
    core::Outcome shownAfter(std::optional<MirlError> failed);
    // That window's box of a failure.
    static core::Outcome messageFailed(const MirlError& e);
    // A step's failure as the windows tell it.
    static MirlError failure(const std::exception& e);

private:
    void storeMessageFile();
    void addAttachment(int j);

    core::Session& s_;
    core::WorkspaceView& v_;
    std::shared_ptr<const mail::MimeMessage> message_;
    QString file_;
    QString extension_;
    QString prefix_;
    bool withAttachments_;
    SavedEmail saved_;
    // The e-mail document's fields, read at the first attachment, and the
    // one suffixed (-1 for none).
    std::optional<QList<core::DocumentField>> fields_;
    QList<int> fieldSizes_;
    int suffixed_ = -1;
};

// The save on the workspace's current folder and document, in steps the
// first of which touches no window, session or database, so that a large
// body is written off the window's thread: the temporary body file's path;
// the body written there (throws MirlError 13 when the message is no mail);
// and the rest of the save (EmailDocuments on that file, "htm", "ATT").
QString emailBodyPath(const core::Session& s);
void writeEmailBody(const mail::MimeMessage& message, const QString& bodyPath);

} // namespace mirl::workflow
