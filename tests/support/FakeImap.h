#pragma once
// A small IMAP server of the tests' own on 127.0.0.1, over FakeServer: it
// greets, logs anyone in and hands every other command to the test's
// answer, which sends what a broken or malicious server would. What the
// answer leaves to it gets a plain reply: EXAMINE a mailbox with
// UIDVALIDITY 7, LIST "" "" the delimiter ".", STARTTLS an OK and TLS
// (Peer::startTls), anything else "OK".

#include "platform/mail/ImapStore.h"
#include "tests/support/FakePeer.h"

#include <QStringList>

#include <functional>

namespace mirl::test {

enum class ImapReply { Sent, Plain, HangUp };
// `command` is the line after the tag, as sent.
using ImapAnswer = std::function<ImapReply(Peer& p, const QByteArray& tag, const QByteArray& command)>;

// With `tls`, the connection is TLS from its start (as on port 993).
FakeServer::Script imapScript(ImapAnswer answer, bool tls = false);

// An account on the fake server: plain connection; its stall time and its
// deadline an hour, so that a case ends only by the one bound it sets
// itself (a limit, a short deadline, a cancel), however loaded the machine.
mail::ImapAccount fakeImapAccount(const FakeServer& server);

// The ID of message UID 5 in the fake's INBOX (UIDVALIDITY 7).
QString fakeMessageId(const mail::ImapStore& store);

// An answer whose every LIST (but the delimiter's) names INBOX, again as
// "inbox", "Inbox" below it a thousand levels deep, and "Archive"; so the
// listing of INBOX's children names INBOX itself. Every folder has one
// unread message.
ImapReply loopingFolders(Peer& p, const QByteArray& tag, const QByteArray& command);

// A server whose INBOX holds messages `uids` ("5 6"): its folder list names
// INBOX alone, a search finds those, and a UID FETCH gets what `fetch`
// answers to the command, then OK.
FakeServer::Script inboxServer(const QByteArray& uids, std::function<QByteArray(const QByteArray& command)> fetch);

// The UIDs a "UID FETCH <set> (...)" command asks for (a set of numbers
// apart, as the store writes it).
QList<QByteArray> fetchedUids(const QByteArray& command);

// One message's FETCH response to `command` (a UID FETCH), as a server
// that sends whatever is asked in full whatever count the request gives:
// UID, FLAGS () and INTERNALDATE, a BODYSTRUCTURE of one text part, each
// header section asked for (BODY.PEEK[HEADER], BODY.PEEK[HEADER.FIELDS (...)])
// of `message`'s header, however long its fields, and the whole message
// for BODY.PEEK[]. With `padTo`, each header section is padded with fields
// of the server's own ("X-Fill: ...") to about that many bytes.
QByteArray fetchAsAsked(const QByteArray& command, const QByteArray& uid, const QByteArray& message,
                        qint64 padTo = 0);

// A server whose INBOX holds messages 1 to `count` and pads every header
// section a listing asks for to `sectionBytes` (fetchAsAsked), each message
// with fields of its own: "Subject: Message <uid>", "From: Sender <uid>
// <s<uid>@example.org>" (its Subject padded with words to `subjectBytes`
// when given). It sends a message's response at a time and tells
// `answered` the bytes of each FETCH answer.
FakeServer::Script paddedListServer(int count, qint64 sectionBytes,
                                    std::function<void(qint64 bytes)> answered, qint64 subjectBytes = 0);

// A server whose message UID 5 is made as it is sent, at most
// `messageBytes` long (and at most 20 KB shorter; one part shorter for the
// shapes of many parts), in one of the shapes a large message takes:
enum class BodyShape {
    Attachment, // a short text and one base64 attachment "big.bin", byte i being i % 251
    PlainText,  // one text/plain part in UTF-8, lines of ASCII with "<", "&" and '"' in them
    Html,       // one text/html part in UTF-8 that declares its character set
    Latin1,     // one text/plain part in ISO-8859-1, quoted-printable, every line with accents
    // Shapes of many small parts; `decoded` is then the count of parts.
    ManyParts,       // text/plain parts of one short line each
    ManyAttachments, // attachments "a.bin" of a few bytes each
    // Shapes of a long header; `decoded` is then the count of addresses,
    // or the value's bytes. `decodedBlock` is how the value starts.
    LongSubject, // a Subject of words, folded line after line
    LongHeader,  // the same in a header of another name ("X-Long-Header")
    ManyTo,      // a To of addresses, one a line, the first "First", the last "Last"
    ManyCc,      // the same as Cc
    // One text/plain part in TIS-620 (8bit): Thai, each of whose letters
    // takes three bytes in UTF-8.
    Thai,
    // A message forwarded in one, whose bulk is one of its headers, where
    // GMime reads headers and a lax reading would see a body: a part typed
    // "Content-Type : message/rfc822" (a blank before the colon) holding a
    // long Subject or a To of many addresses ("To :"), and a part of a
    // digest whose type cannot be read, holding a long Subject.
    ForwardedLongSubject,
    ForwardedManyTo,
    DigestLongSubject,
};
// Whether the shape is one of many small parts, of a long header.
inline bool manyParts(BodyShape shape) {
    return shape == BodyShape::ManyParts || shape == BodyShape::ManyAttachments;
}
inline bool longHeader(BodyShape shape) {
    return shape >= BodyShape::LongSubject && shape <= BodyShape::ManyCc;
}
inline bool forwardedHeader(BodyShape shape) {
    return shape >= BodyShape::ForwardedLongSubject && shape <= BodyShape::DigestLongSubject;
}
QString shapeName(BodyShape shape);
struct BigMessage {
    BodyShape shape = BodyShape::Attachment;
    qint64 decoded = 0; // the attachment's bytes, or the body text's in UTF-8
    qint64 message = 0; // as sent
    QByteArray head, block, tail;
    qint64 blocks = 0;
    // The bytes a body text starts with (after the head): the decoded block.
    QByteArray decodedBlock;
};
BigMessage bigMessage(qint64 messageBytes, BodyShape shape = BodyShape::Attachment);
// Its header's bytes (the long field whole).
QByteArray bigHeader(const BigMessage& m);
// Sends the message whole for BODY.PEEK[], else what fetchAsAsked sends
// of its header: a long field whole whatever the request's count.
FakeServer::Script bigMessageServer(const BigMessage& m);

// What the peak probe (a program of its own, so its peak memory is only
// the message's) measured while it read message UID 5 from `port` and
// checked it was whole (or, for a shape of many parts, that it was refused
// as too many): the growth of its resident memory at the highest point, in
// bytes; or what went wrong.
struct Peak {
    qint64 growth = -1;
    QString error;
    bool refused = false; // the message was refused as made of too many parts
    qint64 message = 0;   // the message's size, where the probe made it
    // With every step (measurePeaks): the growth of each, by its name
    // ("listed", "maildir listed", "maildir opened", "opened", "rtf", "txt",
    // "htm", "msg"), from before the first; the saves hold the open message.
    QList<std::pair<QString, qint64>> steps;
    // The growth of the step named `name`; -1 when it was not measured.
    qint64 step(const QString& name) const;
};
Peak measurePeak(const QString& probe, quint16 port, const BigMessage& m);
// The same for every step a mail window takes with the message: listed
// from a Maildir (the probe writes it in `dir`) and from the server,
// opened from both, and saved in every format. `server`, when given, names
// another server and the message put there: {"host:port", user, password,
// entry ID}.
Peak measurePeaks(const QString& probe, quint16 port, const BigMessage& m, const QString& dir,
                  const QStringList& server = {});

// What the peak probe measured while it listed messages 1 to `count` of the
// fake's INBOX (paddedListServer) and checked each row (a Subject padded:
// as it begins, cut as a list shows it).
Peak measureListingPeak(const QString& probe, quint16 port, int count, bool paddedSubjects = false);

// What the save probe (mail_save_probe) measured while it read and saved a
// message of `bytes` in `shape` ("html", "msg-text", "msg-attachments")
// that it made in `dir`, and checked what it wrote.
Peak measureSavePeak(const QString& probe, const QString& dir, const QString& shape, qint64 bytes);

} // namespace mirl::test
