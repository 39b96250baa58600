// Reads message UID 5 from the fake IMAP server on 127.0.0.1:<port> as the
// mail windows do, checks its one attachment (<bytes> bytes, byte i being
// i % 251) and prints how far its resident memory rose at the highest
// point: "peak <bytes>". A program of its own, so that the peak is the
// message's alone.
//
//   imap_peak_probe <port> <attachment bytes>

#include "platform/base/MirlError.h"
#include "platform/mail/ImapStore.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace mirl;

namespace {

// A value of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 status(const char* name) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(name) + ':')) return line.mid(qsizetype(qstrlen(name)) + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: imap_peak_probe <port> <attachment bytes>\n");
        return 2;
    }
    mail::ImapAccount a;
    a.host = QStringLiteral("127.0.0.1");
    a.port = quint16(QByteArray(argv[1]).toUInt());
    a.user = QStringLiteral("u");
    a.password = QStringLiteral("p");
    a.security = mail::ImapAccount::Security::None;
    a.deadlineMs = 600000;
    const qint64 bytes = QByteArray(argv[2]).toLongLong();
    mail::ImapStore store(a);
    const QString inbox = store.storeId() + mail::kIdSeparator + QStringLiteral("INBOX");
    try {
        // Everything but the message loaded first: the network, the parser.
        store.itemIds(inbox);
        mail::MimeMessage::parse("Subject: warm\r\n\r\nup\r\n");
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) {
            std::fprintf(stderr, "cannot reset the peak\n");
            return 1;
        }
        reset.close();
        const qint64 before = status("VmRSS");
        const mail::MimeMessage m = store.open(inbox + mail::kIdSeparator + QStringLiteral("7.5"));
        const qint64 peak = status("VmHWM");
        if (m.attachments.size() != 1 || m.attachments[0].data.size() != bytes) {
            std::fprintf(stderr, "the attachment did not arrive whole\n");
            return 1;
        }
        const QByteArray& data = m.attachments[0].data;
        for (qsizetype i = 0; i < data.size(); ++i)
            if (uchar(data[i]) != i % 251) {
                std::fprintf(stderr, "the attachment's byte %lld is wrong\n", qlonglong(i));
                return 1;
            }
        std::printf("peak %lld\n", qlonglong(peak - before));
    } catch (const MirlError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
