#pragma once
// One e-mail message as the capture and workflow code read it: decoded
// headers, the body as HTML and the attachments with their bytes. Parsing is
// GMime's (charsets, transfer encodings, RFC 2047 words and RFC 2231 file
// names).

#include "platform/mail/HeaderCuts.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

namespace mirl::mail {

namespace err {
constexpr long NotMail = 13; // the item is no mail message (type mismatch)
constexpr long BadMessage = -2147467259;
} // namespace err

// What the parser may build of one message, in bytes of memory: this much
// and half the message's size. Each part, header line (by its length) and
// address costs what GMime and the message take for it (some kilobytes for
// a small part, hundreds of bytes for a short header line), so a message of
// many small ones is refused (err::BadMessage) before they take more than
// that, and the peak of any message stays within twice its size and a
// fixed amount.
constexpr qint64 kStructureMemory = 32 << 20;
qint64 structureBudget(qint64 messageBytes);

// A size as a refusal gives it: "12.3 MB", "40 KB".
QString sizeText(qint64 bytes);

struct MailAddress {
    QString name;    // display name, "" when none
    QString address; // the mailbox address
};

// "IPM.Note" or a class below it.
bool isMailClass(const QString& messageClass);

// A body text as the message holds it: its bytes once the transfer
// encoding is removed, in their character set, which is turned into UTF-8
// only as the text is read (so a text in a single-byte character set whose
// letters take three bytes in UTF-8 never costs three times its size whole).
class MimeText {
public:
    MimeText() = default; // none
    // A text in UTF-8 (also how a test or a caller puts one in).
    MimeText(QByteArray utf8) : bytes_(std::move(utf8)) {} // NOLINT(google-explicit-constructor)
    MimeText(QByteArray bytes, QByteArray charset);

    bool isNull() const { return bytes_.isNull(); }
    bool isEmpty() const { return bytes_.isEmpty(); }
    // The bytes as held, and their character set ("" for UTF-8).
    const QByteArray& bytes() const { return bytes_; }
    const QByteArray& charset() const { return charset_; }

    // The text in UTF-8, handed to `write` a piece of about `piece` bytes
    // at a time, each ending after a whole character; false as soon as
    // `write` returns false.
    bool forEachPiece(const std::function<bool(QByteArrayView)>& write, qsizetype piece = 1 << 20) const;

    // The text in UTF-8 read as a stream, turned from its character set a
    // few kilobytes at a time. The text must outlive its reader.
    class Reader {
    public:
        explicit Reader(const MimeText& text);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        // The next bytes, `max` of them unless the text ends first (a
        // character may be cut); 0 at its end.
        qsizetype read(char* into, qsizetype max);

    private:
        struct Converter;
        const MimeText& text_;
        qsizetype at_ = 0;
        std::unique_ptr<Converter> converter_;
    };
    // The whole text in UTF-8: the bytes themselves when they are UTF-8,
    // else a conversion sized to what it makes.
    QByteArray utf8() const;

private:
    QByteArray bytes_;
    QByteArray charset_;
};

struct MimeAttachment {
    QString fileName; // decoded; "" when the part names none
    QString mimeType;
    QByteArray data;  // transfer encoding removed; empty in a summary or when in `file`
    // Where the bytes are instead of `data` when a reader of its own wrote
    // them out (MessageReader.h): that file, kept while a copy of the
    // attachment lives; "" when `data` holds them.
    QString file;
    qint64 fileSize = 0;
    std::shared_ptr<const void> keepsFile;

    // The bytes, from `data` or read from `file` (throws err::BadMessage
    // when it cannot be read whole).
    QByteArray bytes() const;
    qint64 size() const { return file.isEmpty() ? data.size() : fileSize; }
};

// Takes each attachment's bytes as the parse reads it, so that they are
// never all held at once: it may move them out of `data` into a file.
using AttachmentSink = std::function<void(MimeAttachment&)>;

// How much of a message a parse reads.
enum class ParseDepth {
    Whole,   // everything
    Summary, // headers, class and attachment names; no bodies, no attachment bytes
};

class MimeMessage {
public:
    // Throws MirlError err::BadMessage when the bytes are no message at all,
    // or hold more parts, header lines and addresses than structureBudget
    // lets the parser build (a summary then holds what came before the
    // limit). Header values are kept as HeaderCuts.h says.
    // The parts are read where they lie in `raw` (no copy of it is made), so
    // a message costs its own bytes and its decoded attachments; a body text
    // that needs no decoding and makes up most of a `raw` handed over
    // (std::move) keeps raw's buffer instead of a copy of it.
    static MimeMessage parse(QByteArray raw, ParseDepth depth = ParseDepth::Whole);
    // The same from a file read as it is parsed (never held whole). Throws
    // err::BadMessage, or err::StoreFailure when it cannot be read.
    static MimeMessage parseFile(const QString& path, ParseDepth depth = ParseDepth::Whole,
                                 const AttachmentSink& sink = {});

    // "IPM.Note", "IPM.Schedule.Meeting.Request", "REPORT.IPM.Note.NDR", or
    // the message's own X-Message-Class.
    QString messageClass;
    QString subject; // ends in " …" when it was cut
    QString senderName; // display name, else the address
    QString senderAddress;
    QList<MailAddress> to; // at most kMaxAddresses
    // What was left out of header values too long to keep whole: the values
    // cut short, the addresses left out in all, and of them in To.
    qint64 valuesCut = 0;
    qint64 addressesLeftOut = 0;
    qint64 toLeftOut = 0;
    QDateTime timeSent;
    QDateTime timeReceived; // first Received: header, else Date:
    int importance = 1;
    // The text/html part; null when the message has none.
    MimeText htmlPart;
    // The text/plain part; null when the message has none.
    MimeText textPart;
    // The body as HTML, handed to `write` in pieces of UTF-8 (so a large
    // one is never held twice): the html part, or the plain text escaped in
    // <html><body><pre>. False as soon as `write` returns false.
    bool writeHtmlBody(const std::function<bool(QByteArrayView)>& write) const;
    // The same as one text.
    QString htmlBody() const;
    // The text/plain part as text; null when the message has none.
    QString textBody() const;
    QList<MimeAttachment> attachments;
    // How many it holds: attachments.size(), but for a summary of a message
    // too large in structure to be read whole (its attachments then as far
    // as the parser went), the count its parts' headers give.
    qint64 attachmentCount = 0;
    // Every header of the message in order, names as written, values
    // unfolded and decoded.
    QList<std::pair<QString, QString>> headers;

    // The values of every header of that name (case ignored), in order.
    QStringList headerValues(const QString& name) const;

    // "IPM.Note" or a class below it.
    bool isMail() const;
    // Throws err::NotMail unless isMail().
    void requireMail() const;
};

// A message's class from its headers (X-Message-Class, Content-Class) and
// its structure: "IPM.Note", a report's or a meeting request's class, or
// the message's own.
QString messageClassOf(const MimeMessage& headers, bool report, bool meeting);

} // namespace mirl::mail
