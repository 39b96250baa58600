#pragma once
// One e-mail message as the capture and workflow code read it: decoded
// headers, the body as HTML and the attachments with their bytes. Parsing is
// GMime's (charsets, transfer encodings, RFC 2047 words and RFC 2231 file
// names).

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

namespace mirl::mail {

namespace err {
constexpr long NotMail = 13; // the item is no mail message (type mismatch)
constexpr long BadMessage = -2147467259;
} // namespace err

// Parts and header lines one message may hold: far more than any mail a
// program writes, and what keeps a message of millions of tiny parts from
// taking gigabytes (each costs a kilobyte or more once parsed). A message
// with more is refused (err::BadMessage).
constexpr qint64 kMaxPartsAndHeaders = 20000;

struct MailAddress {
    QString name;    // display name, "" when none
    QString address; // the mailbox address
};

// "IPM.Note" or a class below it.
bool isMailClass(const QString& messageClass);

struct MimeAttachment {
    QString fileName; // decoded; "" when the part names none
    QString mimeType;
    QByteArray data;  // transfer encoding removed; empty in a summary
};

// How much of a message a parse reads.
enum class ParseDepth {
    Whole,   // everything
    Summary, // headers, class and attachment names; no bodies, no attachment bytes
};

class MimeMessage {
public:
    // Throws MirlError err::BadMessage when the bytes are no message at all,
    // or hold more than kMaxPartsAndHeaders parts and header lines (a
    // summary then holds what came before the limit).
    // The parts are read where they lie in `raw` (no copy of it is made), so
    // a message costs its own bytes and its decoded attachments; a body text
    // that needs no decoding and makes up most of a `raw` handed over
    // (std::move) keeps raw's buffer instead of a copy of it.
    static MimeMessage parse(QByteArray raw, ParseDepth depth = ParseDepth::Whole);
    // The same from a file read as it is parsed (never held whole). Throws
    // err::BadMessage, or err::StoreFailure when it cannot be read.
    static MimeMessage parseFile(const QString& path, ParseDepth depth = ParseDepth::Whole);

    // "IPM.Note", "IPM.Schedule.Meeting.Request", "REPORT.IPM.Note.NDR", or
    // the message's own X-Message-Class.
    QString messageClass;
    QString subject;
    QString senderName; // display name, else the address
    QString senderAddress;
    QList<MailAddress> to;
    QDateTime timeSent;
    QDateTime timeReceived; // first Received: header, else Date:
    int importance = 1;
    // The text/html part, in UTF-8; null when the message has none.
    QByteArray htmlPart;
    // The text/plain part, in UTF-8; null when the message has none.
    QByteArray textPart;
    // The body as HTML, handed to `write` in pieces of UTF-8 (so a large
    // one is never held twice): the html part, or the plain text escaped in
    // <html><body><pre>. False as soon as `write` returns false.
    bool writeHtmlBody(const std::function<bool(QByteArrayView)>& write) const;
    // The same as one text.
    QString htmlBody() const;
    // The text/plain part as text; null when the message has none.
    QString textBody() const;
    QList<MimeAttachment> attachments;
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
