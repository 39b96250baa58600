// Reads message UID 5 from the fake IMAP server on 127.0.0.1:<port> as the
// mail windows do, checks what the message holds in its shape (see
// FakeImap.h: the one attachment of <bytes> bytes, byte i being i % 251, or
// a body text of <bytes> bytes in UTF-8 that starts with <first> and whose
// HTML form keeps every byte) and prints how far its resident memory rose
// at the highest point: "peak <bytes>". A shape of many parts (<bytes> is
// then their count) is either read whole or refused as too many: "peak
// <bytes> refused". A program of its own, so that the peak is the
// message's alone.
//
//   imap_peak_probe <port> <shape's number> <bytes> <first, base64>

#include "platform/base/MirlError.h"
#include "platform/mail/ImapStore.h"
#include "tests/support/FakeImap.h"
#include "tests/support/ProcStatus.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace mirl;

namespace {

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: imap_peak_probe <port> <shape> <bytes> <first, base64>\n");
        return 2;
    }
    mail::ImapAccount a;
    a.host = QStringLiteral("127.0.0.1");
    a.port = quint16(QByteArray(argv[1]).toUInt());
    a.user = QStringLiteral("u");
    a.password = QStringLiteral("p");
    a.security = mail::ImapAccount::Security::None;
    a.deadlineMs = 600000;
    const auto shape = test::BodyShape(QByteArray(argv[2]).toInt());
    const qint64 bytes = QByteArray(argv[3]).toLongLong();
    const QByteArray first = QByteArray::fromBase64(argv[4]);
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
        const qint64 before = test::statusBytes("VmRSS");
        const auto wrong = [](const char* what) {
            std::fprintf(stderr, "%s\n", what);
            return 1;
        };
        mail::MimeMessage m;
        try {
            m = store.open(inbox + mail::kIdSeparator + QStringLiteral("7.5"));
        } catch (const MirlError& e) {
            if (!test::manyParts(shape) || !e.description().contains(QLatin1String("parts and header lines"))) throw;
            std::printf("peak %lld refused\n", qlonglong(test::statusBytes("VmHWM") - before));
            return 0;
        }
        if (shape == test::BodyShape::ManyAttachments) {
            if (m.attachments.size() != bytes || m.attachments.last().data != first)
                return wrong("the attachments did not arrive whole");
        } else if (shape == test::BodyShape::ManyParts) {
            if (m.textPart != first) return wrong("the first text part did not arrive");
        } else if (shape == test::BodyShape::Attachment) {
            if (m.attachments.size() != 1 || m.attachments[0].data.size() != bytes)
                return wrong("the attachment did not arrive whole");
            const QByteArray& data = m.attachments[0].data;
            for (qsizetype i = 0; i < data.size(); ++i)
                if (uchar(data[i]) != i % 251) return wrong("an attachment byte is wrong");
        } else {
            const QByteArray& text = shape == test::BodyShape::Html ? m.htmlPart : m.textPart;
            if (text.size() != bytes || !text.startsWith(first)) return wrong("the body text did not arrive whole");
            // Its HTML form, as the message is saved, a piece at a time.
            qint64 html = 0;
            m.writeHtmlBody([&](QByteArrayView piece) {
                html += piece.size();
                return true;
            });
            if (html < bytes) return wrong("the body's HTML lost text");
        }
        const qint64 peak = test::statusBytes("VmHWM");
        std::printf("peak %lld\n", qlonglong(peak - before));
    } catch (const MirlError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
