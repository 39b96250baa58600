#pragma once
// Writing one e-mail message to a file the way a desktop mail program's
// "Save As" does: rich text, an Outlook message file, HTML or plain text.
// Rich text and plain text carry a short header (From, Sent, To, Subject,
// Attachments) above the body; HTML is the message's own HTML body.
// Window-free.

#include <QByteArray>
#include <QString>

#include <functional>

namespace mirl::mail {
class MimeMessage;
}

namespace mirl::workflow {

// The format codes of a save.
enum class SaveFormat { Text = 0, Rtf = 1, Msg = 3, Html = 5 };

// Throws MirlError DialogCancelled when the calling thread's action was
// cancelled: a save stops soon after its window closes.
void stopIfCancelled();

// The message's body as plain text (its text part, else the text of its
// HTML) handed to `f` in pieces of a megabyte or less (so a large body is
// never held twice more as text); false as soon as `f` returns false.
// Throws HTML's refusal (HtmlText.h) and stopIfCancelled's.
bool forEachPlainPiece(const mail::MimeMessage& m, const std::function<bool(const QString&)>& f);

// The header lines above a saved body ("From:\t...", ...).
QString headerText(const mail::MimeMessage& m);

// Writes the message to `path` (replaced whole or left as it was) in
// `format`. Throws MirlError 75 when the file cannot be written.
void saveMessageAs(const mail::MimeMessage& m, const QString& path, SaveFormat format);

// The subject as a file name: every , \ / | > < ? * " : removed (and at most
// 120 characters kept, so that the name stays within what file systems take).
QString subjectFileName(const QString& subject);

// Saves the message as `base` + ".rtf"; when that fails, as ".msg" when it
// has attachments, else as ".htm" and, failing that too, ".txt". Returns the
// file written; throws the last save's error when it failed.
QString saveMessageChain(const mail::MimeMessage& m, const QString& base);

// The attachments, and the recipients, an Outlook message file is made with.
constexpr qsizetype kMaxMsgEntries = 1000;

// Writes the Outlook message file (OLE2 compound file) of `m` to `path`
// (replaced whole, or left as it was), its large values streamed from the
// message. Throws MirlError 75 when it cannot be written, or when the
// message has more than kMaxMsgEntries attachments or recipients.
void saveMsgDocument(const mail::MimeMessage& m, const QString& path);

} // namespace mirl::workflow
