#pragma once
// What the mail reader (MirlMailRead) hands back of a message it read, and
// how: frames on its standard output, each a 32-bit length and a
// QDataStream of the message's fields, or of why it could not be read. The
// body texts and attachments go into files in a folder the program gave it
// (named here), so a frame stays small: headers as the list shows them, cut
// once they pass kMaxWireHeaders characters.

#include "platform/base/MirlError.h"
#include "platform/mail/MimeMessage.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace mirl::mail::wire {

// A frame longer than this is no answer of the reader.
inline constexpr qint64 kMaxFrame = 16 << 20;
inline constexpr qsizetype kMaxWireHeaders = 2 << 20;

// The reader's exit code when an allocation failed (its address space is
// bounded); any other end but 0 is a fault of its own.
inline constexpr int kOutOfMemory = 3;

// Files in the reader's folder: the texts, and the attachment number n.
QString htmlFile(const QString& folder);
QString textFile(const QString& folder);
QString attachmentFile(const QString& folder, qsizetype n);

// A frame of `m`, whose texts the reader has written to `folder` (none
// for a summary) and whose attachments' bytes are in their files.
QByteArray messageFrame(const MimeMessage& m);
// A frame of a refusal.
QByteArray refusalFrame(const MirlError& e);

// The message or refusal in `frame` (without its length); the texts are
// read from `folder`, the attachments left in their files. Throws
// err::BadMessage for a frame that cannot be read.
struct Read {
    std::optional<MimeMessage> message;
    MirlError refusal{0, QString(), QString()};
};
Read readFrame(const QByteArray& frame, const QString& folder);

// Where the next whole frame ends in `buffer` (its length first), 0 when it
// is not all there, -1 when its length is out of bounds.
qsizetype frameEnd(const QByteArray& buffer);

} // namespace mirl::mail::wire
