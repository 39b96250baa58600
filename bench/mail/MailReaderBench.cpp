// The cost of reading a message in the mail reader (MirlMailRead, a process
// of its own whose memory is bounded) against reading it in the program as
// before: an ordinary message of 10 MB and of 100 MB (a short HTML text, a
// plain text of a fifth of it and a base64 attachment of the rest) opened
// from its file, as the Maildir opens it, and from memory, as the IMAP
// store opens what the server sent. Each round checks what it read: the
// Subject, the texts' sizes and the attachment's bytes.
//
// And a Maildir folder of 1,000 and of 3,000 messages of 2 KB listed as the
// mail windows list it (the store's summaries, read by one reader) against
// a Summary parse of the same files in the program: each round checks that
// every row shows its own message.
//
//   bench_mail_reader [--benchmark_filter=...]

#include "bench/support/BenchMain.h"
#include "platform/mail/MaildirStore.h"
#include "platform/mail/MessageReader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace mirl;

namespace {

struct Made {
    QByteArray raw;
    qint64 textBytes = 0;
    QByteArray attachment; // decoded
};

Made ordinary(qint64 bytes) {
    Made m;
    const QByteArray line = "An ordinary line of text in an ordinary message, read as it was sent.\r\n";
    const QByteArray text = line.repeated(int(bytes / 5 / line.size()));
    m.textBytes = text.size();
    m.attachment = QByteArray(int(bytes * 3 / 5), '\0');
    for (qsizetype i = 0; i < m.attachment.size(); ++i)
        m.attachment[i] = char(i % 251);
    QByteArray encoded;
    const QByteArray b64 = m.attachment.toBase64();
    for (qsizetype at = 0; at < b64.size(); at += 76)
        encoded += b64.mid(at, 76) + "\r\n";
    m.raw = "From: Sender <sender@example.org>\r\nTo: x@example.org\r\nSubject: ordinary\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: multipart/alternative; "
            "boundary=\"c\"\r\n\r\n--c\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
            text + "--c\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Short.</p>\r\n--c--\r\n--b\r\n"
                   "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                   "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n" +
            encoded + "--b--\r\n";
    return m;
}

std::string wrong(const mail::MimeMessage& got, const Made& m) {
    if (got.subject != QStringLiteral("ordinary")) return "the Subject is lost";
    // The line break before a boundary is the boundary's.
    if (got.textPart.bytes().size() != m.textBytes - 2 || got.htmlPart.isNull()) return "a text is lost";
    if (got.attachments.size() != 1 || got.attachments[0].bytes() != m.attachment) return "the attachment is lost";
    return {};
}

enum Road { InProgramFile, ReaderFile, InProgramBytes, ReaderBytes };
const char* const kRoads[] = {"file, in the program", "file, in the reader", "bytes, in the program",
                              "bytes, in the reader"};

void OpenOrdinary(benchmark::State& state) {
    const auto road = Road(state.range(0));
    const qint64 mb = state.range(1);
    state.SetLabel(std::string(kRoads[road]) + ", " + std::to_string(mb) + " MB");
    const Made m = ordinary(mb << 20);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("message.eml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(m.raw) != m.raw.size()) {
        state.SkipWithError("cannot write the message");
        return;
    }
    f.close();
    mail::MimeMessage got;
    bench::timed(
        state,
        [&] {
            switch (road) {
            case InProgramFile: got = mail::MimeMessage::parseFile(path); break;
            case ReaderFile: got = mail::readMessageFile(path, QStringLiteral("\"message.eml\"")); break;
            case InProgramBytes: got = mail::MimeMessage::parse(m.raw); break;
            case ReaderBytes: got = mail::readMessageBytes(m.raw, QStringLiteral("UID 1 in \"INBOX\"")); break;
            }
        },
        [&] { return wrong(got, m); });
}
BENCHMARK(OpenOrdinary)
    ->ArgsProduct({{InProgramFile, ReaderFile, InProgramBytes, ReaderBytes}, {10, 100}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// A Maildir of `count` messages of about 2 KB each, made once a run.
struct Folder {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<mail::MaildirStore> store;
    QStringList ids;
    QStringList paths;
};

const Folder& folderOf(int count) {
    static std::map<int, Folder> made;
    Folder& f = made[count];
    if (f.store) return f;
    f.dir = std::make_unique<QTemporaryDir>();
    f.store = std::make_unique<mail::MaildirStore>(f.dir->filePath(QStringLiteral("maildir")),
                                                   QStringLiteral("Personal Folders"));
    const QString inbox = mail::inboxId(*f.store);
    const QByteArray body =
        QByteArray("A line of an ordinary message, as people write them.\r\n").repeated(36);
    for (int i = 0; i < count; ++i)
        f.store->append(inbox,
                        "From: Sender " + QByteArray::number(i) +
                            " <s@example.org>\r\nTo: x@example.org\r\nSubject: Message " +
                            QByteArray::number(i) + "\r\nDate: Mon, 29 Sep 2003 09:00:00 +0000\r\n\r\n" +
                            body,
                        true);
    f.ids = f.store->itemIds(inbox);
    for (const QString& n :
         QDir(f.dir->filePath(QStringLiteral("maildir/cur"))).entryList(QDir::Files, QDir::Name))
        f.paths << f.dir->filePath(QStringLiteral("maildir/cur/") + n);
    return f;
}

enum ListRoad { Store, InProgram };

void ListMaildir(benchmark::State& state) {
    const auto road = ListRoad(state.range(0));
    const int count = int(state.range(1));
    state.SetLabel(std::string(road == Store ? "the store's list" : "a Summary parse in the program") + ", " +
                   std::to_string(count) + " messages");
    const Folder& f = folderOf(count);
    QStringList subjects;
    bench::timed(
        state,
        [&] {
            subjects.clear();
            if (road == Store) {
                for (const mail::MessageSummary& s : f.store->summaries(f.ids))
                    subjects << (s.unreadable.isEmpty() ? s.subject : s.unreadable);
            } else {
                for (const QString& path : f.paths)
                    subjects << mail::MimeMessage::parseFile(path, mail::ParseDepth::Summary).subject;
            }
        },
        [&]() -> std::string {
            if (subjects.size() != count) return "the list has another number of rows";
            QStringList sorted = subjects;
            sorted.sort();
            QStringList expected;
            for (int i = 0; i < count; ++i)
                expected << QStringLiteral("Message %1").arg(i);
            expected.sort();
            return sorted == expected
                       ? std::string()
                       : "a row does not show its message: " +
                             (sorted.value(0) + QLatin1Char(' ') + subjects.value(0)).toStdString();
        });
}
BENCHMARK(ListMaildir)
    ->ArgsProduct({{Store, InProgram}, {1000, 3000}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    bench::initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    return bench::run();
}
