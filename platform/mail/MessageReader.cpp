/*
 * Runs each message parse in a separate MirlMailRead process through HelperProcess and turns its
 * wire answers back into MimeMessage values. readMessageFile starts one reader per message with a
 * fresh work folder whose life the attachments share, while readSummaries feeds one reader a queue
 * of request frames and starts another after a failure. Both size a reader's memory and time from
 * the message size through readerMemory and readerTimeMs, measure time on a clock tests can
 * replace, and map how a reader ended onto a worded MirlError through refusal.
 */
#include "platform/mail/MessageReader.h"

#include "platform/base/Folders.h"
#include "platform/base/HelperProcess.h"
#include "platform/base/MirlError.h"
#include "platform/base/Sanitized.h"
#include "platform/mail/MailLog.h"
#include "platform/mail/MailStore.h"
#include "platform/mail/MessageWire.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>

namespace mirl::mail {

namespace {

using End = HelperProcess::End;

const QString kMessageReaderSource = QStringLiteral("MimeMessage");
// Address space a reader may use above its start whatever the message's size: 48 MiB.
constexpr qint64 kFixedMemory = 48 << 20;
// The parser reads some tens of megabytes a second on a loaded machine.
constexpr qint64 kFixedTimeMs = 30000;
constexpr qint64 kTimePerMegabyteMs = 1000;

// Function-local static, so it exists before first use; an empty function means the steady clock
// is used.
ReaderClock& clock() {
    static ReaderClock c;
    return c;
}

qint64 now() {
    if (clock()) return clock()();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void storeFailure(const QString& what) {
    throw MirlError(err::StoreFailure, kMessageReaderSource, what);
}

// input is written to the reader as its requests; the reader's answers are read against the
// kAnswers wire.
HelperProcess::Setup readerSetup(QStringList args, qint64 memory, qint64 timeMs, QByteArray input = {}) {
    HelperProcess::Setup setup;
    setup.program = QStringLiteral("MirlMailRead");
    setup.arguments = std::move(args);
    setup.wire = &wire::kAnswers;
    setup.memoryBytes = memory;
    setup.timeMs = timeMs;
    setup.input = std::move(input);
    return setup;
}

// A message's time, on the reader clock, from `started`.
HelperProcess::Watch timeOf(qint64 started, qint64 ms) {
    // Checked by HelperProcess::next while it waits, so a message's own time ends the reader even
    // when the deadline is later.
    return [started, ms] { return now() - started >= ms ? End::OutOfTime : End::Running; };
}

// The refusal of a reader that ended without the message: the user's
// cancel is thrown as such, a reader that could not start is the store's
// failure, the rest refuse the message in words.
MirlError refusal(const HelperProcess& reader, const QString& name, qint64 bytes) {
    const QString named = QStringLiteral("%1 (%2)").arg(name, sizeText(bytes));
    QString why;
    switch (reader.end()) {
    // A cancel and a reader that could not start keep their own error numbers so callers can end
    // the command instead of refusing one message.
    case End::Cancelled:
        return MirlError(mirl::err::DialogCancelled, kMessageReaderSource,
                         QStringLiteral("The user cancelled."));
    case End::CannotStart:
        return MirlError(err::StoreFailure, kMessageReaderSource,
                         QStringLiteral("The program that reads mail messages, %1, %2.")
                             .arg(HelperProcess::programPath(reader.program()), reader.reason()));
    case End::OutOfMemory:
        why = QStringLiteral("The message %1 needs more memory than its size allows to read.").arg(named);
        break;
    case End::OutOfTime:
        why = QStringLiteral("The message %1 takes longer to read than its size and the command allow.")
                  .arg(named);
        break;
    case End::Unreadable:
    // A reader that finished without sending the message gets the reader's own reason, as does an
    // unreadable answer.
    case End::Finished:
        why = QStringLiteral("The message %1 could not be read: the program reading it %2.")
                  .arg(named, reader.reason());
        break;
    case End::Running:
    case End::Stopped:
        why = QStringLiteral("The message %1 could not be read: the program reading it stopped unexpectedly.")
                  .arg(named);
        break;
    }
    qCWarning(lcMail) << "not read:" << why;
    return MirlError(err::BadMessage, kMessageReaderSource, why);
}

// The next message from `reader`, within `deadline` and its own time from
// `started`; none when the reader ended without it (its end() says why).
std::optional<wire::Read> nextMessage(HelperProcess& reader, const QString& folder, qint64 bytes,
                                      QDeadlineTimer deadline, qint64 started, qint64 timeMs) {
    // An empty folder puts MessageFrames in summary mode, where texts, headers and attachments are
    // refused.
    wire::MessageFrames frames(folder, bytes);
    const HelperProcess::Watch watch = timeOf(started, timeMs);
    while (std::optional<helperwire::Frame> f = reader.next(deadline, watch)) {
        try {
            // take returns true once a message or a refusal is complete; a wire error stops the
            // reader as Unreadable, so the loop ends and end() reports it.
            if (frames.take(*f)) return frames.result();
        } catch (const helperwire::WireError& e) {
            reader.stop(End::Unreadable, e.why());
        }
    }
    return std::nullopt;
}

std::shared_ptr<QTemporaryDir> workFolder() {
    // Shared so attachments can keep the folder, and the files in it, after the reader is done.
    auto folder = std::make_shared<QTemporaryDir>(folders::workFolderTemplate());
    if (!folder->isValid())
        storeFailure(QStringLiteral("A working folder cannot be made in %1: %2")
                         .arg(folders::privateTemp(), folder->errorString()));
    return folder;
}

qint64 sizeOf(const QString& path) {
    const QFileInfo info(path);
    // A path that is not a regular file fails as the store's error before any reader starts.
    if (!info.isFile()) storeFailure(QStringLiteral("Cannot read ") + path);
    return info.size();
}

} // namespace

qint64 readerMemory(qint64 messageBytes) {
    // E.g. a 10 MiB message may take 2 × 10 + 48 = 68 MiB.
    return 2 * messageBytes + kFixedMemory;
}

qint64 readerTimeMs(qint64 messageBytes) {
    // Whole megabytes only: a 5.5 MiB message gets (30000 + 5 × 1000) ms, times
    // kSanitizedSlowdown.
    return (kFixedTimeMs + messageBytes / (1 << 20) * kTimePerMegabyteMs) * kSanitizedSlowdown;
}

ReaderClock setReaderClock(ReaderClock c) {
    return std::exchange(clock(), std::move(c));
}

MimeMessage readMessageFile(const QString& path, const QString& name, QDeadlineTimer deadline) {
    const qint64 size = sizeOf(path);
    const auto folder = workFolder();
    // Taken before the reader is made, so its start-up counts against the message's time.
    const qint64 started = now();
    const qint64 timeMs = readerTimeMs(size);
    HelperProcess reader(
        readerSetup({QStringLiteral("message"), path, folder->path()}, readerMemory(size), timeMs));
    std::optional<wire::Read> got = nextMessage(reader, folder->path(), size, deadline, started, timeMs);
    // No answer means the reader ended on its own terms; an answer without a message is the
    // parser's refusal, thrown as it came.
    if (!got) throw refusal(reader, name, size);
    if (!got->message) throw got->refusal;
    // The attachments' files stay while the attachments do.
    for (MimeAttachment& a : got->message->attachments)
        if (!a.file.isEmpty()) a.keepsFile = folder;
    return std::move(*got->message);
}

MimeMessage readMessageBytes(QByteArray raw, const QString& name, QDeadlineTimer deadline) {
    const auto folder = workFolder();
    const QString path = folder->filePath(QStringLiteral("message"));
    QFile file(path);
    // NewOnly fails if the file already exists, and flush makes a failed write show before close.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(raw) != raw.size() ||
        !file.flush())
        storeFailure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    file.close();
    // Lets go of this copy of the bytes before the reader runs, as the parameter was taken by
    // value.
    raw = QByteArray();
    return readMessageFile(path, name, deadline);
}

void readSummaries(const QList<ListedFile>& files, QDeadlineTimer deadline,
                   const std::function<void(qsizetype, SummaryRead&&)>& take) {
    QList<qint64> sizes;
    for (const ListedFile& f : files)
        sizes << std::max<qint64>(QFileInfo(f.path).size(), 0);
    qsizetype done = 0;
    const auto refuse = [&](const HelperProcess& reader, qsizetype at) {
        const MirlError e = refusal(reader, files[at].name, sizes[at]);
        // A cancel, or a reader that cannot run, ends the listing.
        if (reader.end() == End::Cancelled || reader.end() == End::CannotStart) throw e;
        take(done++, SummaryRead{std::nullopt, e.description()});
    };
    while (done < files.size()) {
        const qsizetype first = done;
        // Once the deadline is up, each remaining file is refused one at a time without starting a
        // reader.
        if (deadline.hasExpired()) {
            const MirlError e(err::BadMessage, kMessageReaderSource,
                              QStringLiteral("The message %1 (%2) takes longer to read than its size and the "
                                             "command allow.")
                                  .arg(files[first].name, sizeText(sizes[first])));
            take(done++, SummaryRead{std::nullopt, e.description()});
            continue;
        }
        // One reader for the rest, asked for each file with that file's
        // bounds; its address space may reach the largest of them.
        QByteArray requests;
        qint64 memory = 0;
        for (qsizetype i = first; i < files.size(); ++i) {
            requests += wire::requestFrame({files[i].path, readerMemory(sizes[i]), readerTimeMs(sizes[i])});
            memory = std::max(memory, readerMemory(sizes[i]));
        }
        qint64 started = now();
        HelperProcess reader(readerSetup({QStringLiteral("summaries")}, memory, readerTimeMs(sizes[first]),
                                         std::move(requests)));
        // done only moves forward, so every file is handed to take exactly once, in order.
        while (done < files.size()) {
            const qsizetype at = done;
            // Each file gets its own time bound, and started is reset after each answer, so a
            // file's time counts from the answer before it.
            reader.setTimeBound(readerTimeMs(sizes[at]));
            std::optional<wire::Read> got =
                nextMessage(reader, QString(), sizes[at], deadline, started, readerTimeMs(sizes[at]));
            if (!got) {
                // What an earlier file left in its address space may be
                // what this one ran out of: a fresh reader tries it alone.
                if (reader.end() != End::OutOfMemory || at == first) refuse(reader, at);
                break;
            }
            const QString refused = got->message ? QString() : got->refusal.description();
            take(done++, SummaryRead{std::move(got->message), refused});
            started = now();
        }
    }
}

QList<SummaryRead> readSummaries(const QList<ListedFile>& files, QDeadlineTimer deadline) {
    QList<SummaryRead> out;
    // The index is not needed here because take is called in file order.
    readSummaries(files, deadline, [&](qsizetype, SummaryRead&& r) { out << std::move(r); });
    return out;
}

} // namespace mirl::mail
