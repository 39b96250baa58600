#pragma once
// What the mail reader (MirlMailRead) and the program say to each other, on
// the helpers' one wire (HelperWire.h). The reader answers each message in
// frames: 'm' its fields, then its To addresses ('t'), attachments ('a') and
// headers ('h') in frames of about a megabyte each, and 'z' to end it; or
// 'r', why it could not be read. The body texts and attachments go into
// files in a folder the program gave it (named here), so no frame holds
// them. What a frame carries is cut as the message list shows it (ListText.h):
// an attachment's name and each To address, so that a message that can be
// read always fits the wire; the headers as far as kMaxWireHeaders
// characters. A listing's reader is asked for each file ('q') with the
// bounds it keeps while it reads that one, and answers with what a list row
// shows: no headers, no attachments, the first To address.
//
// The program believes the reader no further than the message it asked
// about: its headers, addresses and parts are counted and bounded by that
// message's size (each takes some bytes of it), the texts and attachment
// files together hold no more than its bytes, and everything kept of the
// answer (each text by what it is allocated, each item by its room in its
// list) takes no more memory than the parser may build of that message
// (structureBudget), which charges each part, header line and address more
// than it costs here; an answer past that cannot be read.

#include "platform/base/HelperWire.h"
#include "platform/base/MirlError.h"
#include "platform/mail/MimeMessage.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace mirl::mail::wire {

extern const helperwire::Wire kAnswers;
extern const helperwire::Wire kRequests;

inline constexpr qsizetype kMaxWireHeaders = 2 << 20;
// More attachments than this, a reader refuses the message in words.
inline constexpr qsizetype kMaxWireAttachments = 1 << 20;

// Files in the reader's folder: the texts, and the attachment number n.
QString htmlFile(const QString& folder);
QString textFile(const QString& folder);
QString attachmentFile(const QString& folder, qsizetype n);

// The frames of `m`, whose texts the reader has written to `folder` (none
// for a summary) and whose attachments' bytes are in their files, handed to
// `put` in order; false as soon as `put` is. A message with more
// attachments than the wire carries is refused (err::BadMessage).
bool putMessage(const MimeMessage& m, const std::function<bool(const QByteArray&)>& put);
// The frames of a listing's answer for `m`: what a list row shows of it.
bool putSummary(const MimeMessage& m, const std::function<bool(const QByteArray&)>& put);
// A frame of a refusal.
QByteArray refusalFrame(const MirlError& e);

// A listing's request: a file, and the reader's bounds while it reads it.
struct Request {
    QString path;
    qint64 memoryBytes = 0;
    qint64 timeMs = 0;
};
QByteArray requestFrame(const Request& r);
Request readRequest(helperwire::Frame& f);

// What the frames of one message come to: the message, or its refusal.
struct Read {
    std::optional<MimeMessage> message;
    MirlError refusal{0, QString(), QString()};
};

// The memory what is kept of an answer about a message of `messageBytes`
// may take.
qint64 answerBudget(qint64 messageBytes);

// Puts one message together from its frames; the texts are read from
// `folder` ("" for summaries), the attachments left in their files. What
// the frames may hold is bounded by `messageBytes`, the size of the message
// the reader was asked to read, and by `budget`, the memory what is kept
// of them may take.
class MessageFrames {
public:
    MessageFrames(QString folder, qint64 messageBytes)
        : MessageFrames(std::move(folder), messageBytes, answerBudget(messageBytes)) {}
    MessageFrames(QString folder, qint64 messageBytes, qint64 budget)
        : folder_(std::move(folder)), messageBytes_(messageBytes), budget_(budget) {}
    // Takes the next frame; true once the message or its refusal is whole.
    // Throws helperwire::WireError for a frame that cannot be read or does
    // not belong where it came.
    bool take(helperwire::Frame& f);
    Read result() { return std::move(read_); }
    // The memory counted for what is kept so far (the texts' bytes aside).
    qint64 kept() const { return kept_; }

private:
    // The frames of `take`, each once its place is checked.
    void takeRefusal(helperwire::Frame& f);
    void takeMessage(helperwire::Frame& f);
    void takeTo(helperwire::Frame& f, MimeMessage& m, bool summary);
    void takeAttachments(helperwire::Frame& f, MimeMessage& m);
    void takeHeaders(helperwire::Frame& f, MimeMessage& m);
    // A text the reader left in `path`, read no further than the bytes
    // the message has left for it.
    MimeText textFrom(helperwire::Frame& f, const QString& path, QByteArray charset);
    // Bytes of the message its parts' files may still hold.
    qint64 bytesLeft() const { return messageBytes_ - partBytes_; }
    // Counts `bytes` more of memory kept; past the budget, `f` cannot be read.
    void keep(helperwire::Frame& f, qint64 bytes);

    QString folder_;
    qint64 messageBytes_;
    qint64 budget_;
    qint64 kept_ = 0;
    Read read_;
    bool started_ = false;
    qint64 headerChars_ = 0;
    qint64 partBytes_ = 0;
};

} // namespace mirl::mail::wire
