#pragma once
// Reading a whole message (to open or save it) and a Maildir list's
// messages in the mail reader, MirlMailRead, a process of its own beside
// the suite's libraries (started through HelperProcess), instead of in the
// program. The header cuts keep
// the parser within its budget for every shape they can follow; the MIME
// parser reads in buffers a cutter cannot always follow, and where the two
// part, the reader's bounds hold: its address space may grow by twice the
// message and 48 MB above its start, it is ended when its time (by the
// message's size) or the command's deadline is up, and either is a worded
// refusal naming the message, as is a crash of the parser or an answer
// that cannot be read. A command without a deadline waits no longer than
// the message's own time, and Cancel ends the reader within a tenth of a
// second. What comes back
// is bounded: the headers as a list shows them, the texts, and the
// attachments as files in the private temporary folder.

#include "platform/mail/MimeMessage.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace mirl::mail {

// What the reader of a message of `messageBytes` may take: address space
// above its start, and time. A list's reader keeps each message's own.
qint64 readerMemory(qint64 messageBytes);
qint64 readerTimeMs(qint64 messageBytes);

// Tests: the clock a message's time is measured on (milliseconds; an empty
// one restores the steady clock). Returns the one before.
using ReaderClock = std::function<qint64()>;
ReaderClock setReaderClock(ReaderClock clock);

// The message in the file `path`, read whole; `name` names it in a refusal
// ("\"<file>\" in Inbox", "UID 5 in \"INBOX\""). Throws err::BadMessage
// when it cannot be read (the parser's refusals, the reader running out of
// memory or time or stopping), err::StoreFailure when the file cannot be
// read or the reader cannot start, and mirl::err::DialogCancelled when the
// calling thread's action is cancelled.
MimeMessage readMessageFile(const QString& path, const QString& name,
                            QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
// The same for a message held in memory: written to a private file first,
// and let go of.
MimeMessage readMessageBytes(QByteArray raw, const QString& name,
                             QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// One file of a list: where it is and how a refusal names it.
struct ListedFile {
    QString path;
    QString name;
};
// Its summary (ParseDepth::Summary), or why it could not be read.
struct SummaryRead {
    std::optional<MimeMessage> message;
    QString refused;
};
// The files' summaries, handed to `take` in order as each comes (its
// index in `files` and what was read), read by one reader that keeps each
// file's own bounds (a reader that runs out goes on with a new one after
// that file; one that runs out of memory after others is given that file
// again fresh). A summary holds what a list row shows: no headers, no
// attachments, the first To address. Throws as readMessageFile for a
// reader that cannot start or a cancelled action; a file past the deadline
// is refused.
void readSummaries(const QList<ListedFile>& files, QDeadlineTimer deadline,
                   const std::function<void(qsizetype, SummaryRead&&)>& take);
// The same, kept in a list.
QList<SummaryRead> readSummaries(const QList<ListedFile>& files,
                                 QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

} // namespace mirl::mail
