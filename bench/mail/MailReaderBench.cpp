// The cost of reading a message in the mail reader (MirlMailRead, a process
// of its own whose memory is bounded) against reading it in the program as
// before: an ordinary message of 10 MB and of 100 MB (a short HTML text, a
// plain text of a fifth of it and a base64 attachment of the rest) opened
// from its file, as the Maildir opens it, and from memory, as the IMAP
// store opens what the server sent. Each round checks what it read: the
// Subject, the texts' sizes and the attachment's bytes.
//
//   bench_mail_reader [--benchmark_filter=...]

#include "bench/support/BenchMain.h"
#include "platform/mail/MessageReader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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

} // namespace

int main(int argc, char** argv) {
    bench::initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    return bench::run();
}
