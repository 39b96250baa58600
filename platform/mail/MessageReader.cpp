#include "platform/mail/MessageReader.h"

#include "platform/base/Folders.h"
#include "platform/base/HelperProgram.h"
#include "platform/base/MirlError.h"
#include "platform/base/PeerAction.h"
#include "platform/mail/MailLog.h"
#include "platform/mail/MailStore.h"
#include "platform/mail/MessageWire.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/prctl.h>

namespace mirl::mail {

namespace {

const QString kSource = QStringLiteral("MimeMessage");
constexpr qint64 kFixedMemory = 48 << 20;
// The parser reads some tens of megabytes a second on a loaded machine.
constexpr qint64 kFixedTimeMs = 30000;
constexpr qint64 kTimePerMegabyteMs = 1000;
constexpr int kWaitSliceMs = 100;

[[noreturn]] void storeFailure(const QString& what) {
    throw MirlError(err::StoreFailure, kSource, what);
}

enum class End { Finished, OutOfMemory, OutOfTime, Stopped };

// One run of the reader, read a frame at a time.
class Reader {
public:
    Reader(const QStringList& args, const QByteArray& input) {
        p_.setProgram(helperProgram(QStringLiteral("MirlMailRead")));
        p_.setArguments(args);

        // Its complaints go where the program's go, never into memory.
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // It goes with the program, whatever ends it.
        p_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p_.start();
        if (!p_.waitForStarted(30000))
            storeFailure(QStringLiteral("The program that reads mail messages, %1, could not be started: %2")
                             .arg(p_.program(), p_.errorString()));
        if (!input.isEmpty()) p_.write(input);
        p_.closeWriteChannel();
    }
    ~Reader() { stop(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next frame within `timeMs` and `deadline`; nullopt when the
    // reader ended or was ended without one (why: end()).
    std::optional<QByteArray> next(qint64 timeMs, QDeadlineTimer deadline) {
        const QDeadlineTimer own(timeMs);
        while (true) {
            const qsizetype end = wire::frameEnd(buffer_);
            if (end < 0) return ended(End::Stopped);
            if (end > 0) {
                QByteArray frame = buffer_.mid(4, end - 4);
                buffer_.remove(0, end);
                return frame;
            }
            if (p_.state() == QProcess::NotRunning) {
                if (p_.exitStatus() == QProcess::CrashExit) return ended(End::Stopped);
                return ended(p_.exitCode() == wire::kOutOfMemory ? End::OutOfMemory
                             : p_.exitCode() == 0               ? End::Finished
                                                                : End::Stopped);
            }
            if (PeerAction::currentCancelled()) {
                stop();
                throw MirlError(mirl::err::DialogCancelled, kSource, QStringLiteral("The user cancelled."));
            }
            if (own.hasExpired() || deadline.hasExpired()) return ended(End::OutOfTime);
            p_.waitForReadyRead(int(std::min<qint64>({kWaitSliceMs, own.remainingTime(), deadline.remainingTime()})));
            buffer_ += p_.readAllStandardOutput();
        }
    }
    End end() const { return end_; }

private:
    std::nullopt_t ended(End why) {
        end_ = why;
        stop();
        return std::nullopt;
    }
    void stop() {
        if (p_.state() == QProcess::NotRunning) return;
        p_.kill();
        p_.waitForFinished(10000);
    }

    QProcess p_;
    QByteArray buffer_;
    End end_ = End::Finished;
};

MirlError refusal(End end, const QString& name, qint64 bytes) {
    const QString named = QStringLiteral("%1 (%2)").arg(name, sizeText(bytes));
    QString why;
    switch (end) {
    case End::OutOfMemory:
        why = QStringLiteral("The message %1 needs more memory than its size allows to read.");
        break;
    case End::OutOfTime:
        why = QStringLiteral("The message %1 takes longer to read than its size and the command allow.");
        break;
    case End::Finished:
    case End::Stopped:
        why = QStringLiteral("The message %1 could not be read: the program reading it stopped unexpectedly.");
        break;
    }
    qCWarning(lcMail) << "not read:" << why.arg(named);
    return MirlError(err::BadMessage, kSource, why.arg(named));
}

std::shared_ptr<QTemporaryDir> workFolder() {
    auto folder = std::make_shared<QTemporaryDir>(folders::workFolderTemplate());
    if (!folder->isValid())
        storeFailure(QStringLiteral("A working folder cannot be made in %1: %2")
                         .arg(folders::privateTemp(), folder->errorString()));
    return folder;
}

qint64 sizeOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) storeFailure(QStringLiteral("Cannot read ") + path);
    return info.size();
}

} // namespace

qint64 readerMemory(qint64 messageBytes) {
    return 2 * messageBytes + kFixedMemory;
}

qint64 readerTimeMs(qint64 messageBytes) {
    return kFixedTimeMs + messageBytes / (1 << 20) * kTimePerMegabyteMs;
}

MimeMessage readMessageFile(const QString& path, const QString& name, QDeadlineTimer deadline) {
    const qint64 size = sizeOf(path);
    const auto folder = workFolder();
    Reader reader({QString::number(readerMemory(size)), QStringLiteral("message"), path, folder->path()}, {});
    const std::optional<QByteArray> frame = reader.next(readerTimeMs(size), deadline);
    if (!frame) throw refusal(reader.end(), name, size);
    wire::Read got = wire::readFrame(*frame, folder->path());
    if (!got.message) throw got.refusal;
    // The attachments' files stay while the attachments do.
    for (MimeAttachment& a : got.message->attachments)
        if (!a.file.isEmpty()) a.keepsFile = folder;
    return std::move(*got.message);
}

MimeMessage readMessageBytes(QByteArray raw, const QString& name, QDeadlineTimer deadline) {
    const auto folder = workFolder();
    const QString path = folder->filePath(QStringLiteral("message"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(raw) != raw.size() || !file.flush())
        storeFailure(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    file.close();
    raw = QByteArray();
    return readMessageFile(path, name, deadline);
}

QList<SummaryRead> readSummaries(const QList<ListedFile>& files, QDeadlineTimer deadline) {
    QList<SummaryRead> out;
    QList<qint64> sizes;
    for (const ListedFile& f : files)
        sizes << std::max<qint64>(QFileInfo(f.path).size(), 0);
    while (out.size() < files.size()) {
        const qsizetype first = out.size();
        if (deadline.hasExpired()) {
            out << SummaryRead{std::nullopt, refusal(End::OutOfTime, files[first].name, sizes[first]).description()};
            continue;
        }
        // One reader for the rest, bounded by the largest of them.
        QByteArray names;
        for (qsizetype i = first; i < files.size(); ++i)
            names += QFile::encodeName(files[i].path) + '\0';
        const qint64 largest = *std::max_element(sizes.cbegin() + first, sizes.cend());
        Reader reader({QString::number(readerMemory(largest)), QStringLiteral("summaries")}, names);
        while (out.size() < files.size()) {
            const qsizetype at = out.size();
            const std::optional<QByteArray> frame = reader.next(readerTimeMs(sizes[at]), deadline);
            if (!frame) {
                // That file ended the reader: refused, and a new one goes on after it.
                out << SummaryRead{std::nullopt, refusal(reader.end(), files[at].name, sizes[at]).description()};
                break;
            }
            try {
                wire::Read got = wire::readFrame(*frame, QString());
                const QString refused = got.message ? QString() : got.refusal.description();
                out << SummaryRead{std::move(got.message), refused};
            } catch (const MirlError& e) {
                out << SummaryRead{std::nullopt, e.description()};
            }
        }
    }
    return out;
}

} // namespace mirl::mail
