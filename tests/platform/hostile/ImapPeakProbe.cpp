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
//
// With --steps, the message of <message's bytes> in that shape goes through
// every step a mail window takes with it, each step's peak measured from
// before the first: listed from a Maildir (written in <dir>) and from the
// server, opened from both, and (the message from the server held) saved
// as rich text, plain text, HTML and an Outlook message file. Each step's
// outcome is checked (a Maildir message's file is left unmapped once it is
// read); it prints "peaks maildir_listed=<bytes> listed=...
// maildir_opened=... opened=... rtf=... txt=... htm=... msg=...". With an
// account and a message's ID after the folder, the message is the one the
// test put on that server (the test Dovecot) instead of the fake's.
//
//   imap_peak_probe <port> <shape's number> <message's bytes> --steps <dir>
//                   [<host:port> <user> <password> <entry ID>]
//
// With --listing, it lists messages 1 to <count> of the fake's INBOX (see
// paddedListServer in FakeImap.h), checks that each row shows the message's
// own subject and sender, in order, and prints "peak <bytes>".
//
//   imap_peak_probe <port> --listing <count> [--padded-subjects]

#include "platform/base/MirlError.h"
#include "platform/mail/ImapStore.h"
#include "platform/mail/ListText.h"
#include "platform/mail/MaildirStore.h"
#include "tests/support/FakeImap.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/SaveSteps.h"
#include "workflow/MessageSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <functional>

#include <malloc.h>

using namespace mirl;

namespace {

int wrong(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
}

void resetPeak() {
    // What earlier steps freed goes back first, so it does not count again.
    ::malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1) throw std::runtime_error("cannot reset the peak");
}

// What a message of a long header keeps: the value's start, cut, the
// addresses counted.
const char* headerWrong(const mail::MimeMessage& m, const test::BigMessage& big, bool summary) {
    const QString start = QString::fromUtf8(big.decodedBlock);
    switch (big.shape) {
    case test::BodyShape::LongSubject:
    case test::BodyShape::LongHeader: {
        const QString value = big.shape == test::BodyShape::LongSubject
                                  ? m.subject
                                  : m.headerValues(QStringLiteral("X-Long-Header")).value(0);
        if (!value.startsWith(start) || !value.endsWith(QChar(0x2026))) return "the long value lost its start or mark";
        if (value.size() > mail::kMaxHeaderValue) return "the long value is kept longer than a value is";
        return nullptr;
    }
    case test::BodyShape::ManyTo:
        if (summary) return m.to.value(0).name == start ? nullptr : "the first recipient is not listed";
        if (m.to.size() != mail::kMaxAddresses || m.toLeftOut != big.decoded - mail::kMaxAddresses)
            return "the To does not keep its first addresses and count the rest";
        return m.to.first().name == start ? nullptr : "the first recipient is lost";
    case test::BodyShape::ManyCc:
        if (summary) return nullptr;
        if (m.addressesLeftOut != big.decoded - mail::kMaxAddresses) return "the Cc's addresses are not counted";
        return m.headerValues(QStringLiteral("Cc")).value(0).startsWith(start) ? nullptr : "the Cc lost its start";
    case test::BodyShape::ForwardedLongSubject:
    case test::BodyShape::DigestLongSubject:
    case test::BodyShape::ForwardedManyTo:
        if (m.subject != start) return "the message's own Subject is lost";
        if (big.shape == test::BodyShape::ForwardedManyTo)
            return m.addressesLeftOut == big.decoded - mail::kMaxAddresses && m.toLeftOut == 0
                       ? nullptr
                       : "the forwarded To's addresses are not counted";
        return m.valuesCut == 1 ? nullptr : "the forwarded Subject is not cut";
    default: return nullptr;
    }
}

// The fake server's account on 127.0.0.1:<port>.
mail::ImapAccount fakeAccount(const char* port) {
    mail::ImapAccount a;
    a.host = QStringLiteral("127.0.0.1");
    a.port = quint16(QByteArray(port).toUInt());
    a.user = QStringLiteral("u");
    a.password = QStringLiteral("p");
    a.security = mail::ImapAccount::Security::None;
    a.deadlineMs = 600000;
    return a;
}

// Whether a file of that name is mapped into this process.
bool mapped(const QString& name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(name));
}

// The server and message of --steps: the fake's message UID 5, or one a
// test put on a real server.
struct Server {
    mail::ImapAccount account;
    QString entryId; // "" for the fake's
};

// The steps of --steps.
int steps(const Server& server, test::BodyShape shape, qint64 bytes, const QString& dir) {
    const test::BigMessage big = test::bigMessage(bytes, shape);
    // The message in a Maildir of its own, written a block at a time.
    mail::MaildirStore maildir(dir + QStringLiteral("/maildir"), QStringLiteral("Personal Folders"));
    const QString unique = QStringLiteral("1700000000.M1P1.probe");
    {
        QFile f(dir + QStringLiteral("/maildir/new/") + unique);
        if (!f.open(QIODevice::WriteOnly) || f.write(big.head) != big.head.size()) return wrong("cannot write the Maildir");
        const QByteArray many = big.block.repeated(64);
        for (qint64 i = 0; i < big.blocks; i += 64)
            f.write(i + 64 <= big.blocks ? many : big.block.repeated(int(big.blocks - i)));
        if (f.write(big.tail) != big.tail.size()) return wrong("cannot write the Maildir");
    }
    const QString maildirId = mail::inboxId(maildir) + mail::kIdSeparator + unique;
    mail::ImapStore store(server.account);
    const QString imapId = !server.entryId.isEmpty()
                               ? server.entryId
                               : store.storeId() + mail::kIdSeparator + QStringLiteral("INBOX") + mail::kIdSeparator +
                                     QStringLiteral("7.5");

    // Everything but the message loaded first: the network, the parser, the writers.
    store.itemIds(imapId.left(imapId.lastIndexOf(mail::kIdSeparator)));
    {
        const mail::MimeMessage warm = mail::MimeMessage::parse("Subject: warm\r\nTo: a@b.c\r\n\r\n<p>up</p>\r\n");
        for (const auto format : {workflow::SaveFormat::Rtf, workflow::SaveFormat::Text, workflow::SaveFormat::Html,
                                  workflow::SaveFormat::Msg})
            workflow::saveMessageAs(warm, dir + QStringLiteral("/warm"), format);
    }
    const qint64 before = test::statusBytes("VmRSS");
    QStringList said;
    const auto step = [&](const char* name, const std::function<const char*()>& run) {
        resetPeak();
        if (const char* failed = run()) throw std::runtime_error(std::string(name) + ": " + failed);
        said << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(test::statusBytes("VmHWM") - before);
    };
    const auto summaryWrong = [&](const mail::MessageSummary& s) -> const char* {
        if (shape == test::BodyShape::LongSubject)
            return s.subject.startsWith(QString::fromUtf8(big.decodedBlock)) && s.subject.size() <= mail::kMaxHeaderValue
                       ? nullptr
                       : "the listed Subject lost its start or is kept whole";
        if (shape == test::BodyShape::ManyTo) return s.recipientName == QLatin1String("First") ? nullptr : "no first recipient";
        if (s.senderName != QLatin1String("Big")) return "the sender is not listed";
        // Its Subject comes after the long header: the fields are asked apart.
        if (shape == test::BodyShape::LongHeader && s.subject != QLatin1String("big")) return "the Subject is not listed";
        return nullptr;
    };
    // The server's listing first: what the Maildir's leaves behind does not count in it.
    step("listed", [&] { return summaryWrong(store.summaries({imapId}).value(0)); });
    step("maildir_listed", [&] {
        const char* failed = summaryWrong(maildir.summaries({maildirId}).value(0));
        return failed ? failed : mapped(unique) ? "the listed message's file is still mapped" : nullptr;
    });
    step("maildir_opened", [&] {
        const char* failed = headerWrong(maildir.open(maildirId), big, false);
        return failed ? failed : mapped(unique) ? "the opened message's file is still mapped" : nullptr;
    });
    mail::MimeMessage m;
    step("opened", [&]() -> const char* {
        m = store.open(imapId);
        if (const char* failed = headerWrong(m, big, false)) return failed;
        if (shape != test::BodyShape::Thai) return nullptr;
        qint64 size = 0;
        bool starts = false;
        m.textPart.forEachPiece([&](QByteArrayView piece) {
            if (size == 0) starts = piece.startsWith(big.decodedBlock.left(64));
            size += piece.size();
            return true;
        });
        return starts && size == big.decoded ? nullptr : "the Thai text did not arrive whole in UTF-8";
    });
    const QString saved = dir + QStringLiteral("/saved");
    for (const test::SaveStep& f : test::kSaveSteps) {
        step(f.name, [&]() -> const char* {
            const QString path = saved + QLatin1Char('.') + QLatin1String(f.name);
            try {
                workflow::saveMessageAs(m, path, f.format);
            } catch (const MirlError& e) {
                // An Outlook message file holds a thousand recipients at most.
                if (f.format == workflow::SaveFormat::Msg && shape == test::BodyShape::ManyTo &&
                    e.description().contains(QLatin1String("more than a message file can hold")))
                    return nullptr;
                throw;
            }
            return QFile(path).size() > 0 ? nullptr : "nothing was saved";
        });
    }
    std::printf("peaks %s\n", qPrintable(said.join(QLatin1Char(' '))));
    return 0;
}

// The steps of --listing.
int listing(const mail::ImapAccount& a, int count, bool paddedSubjects) {
    mail::ImapStore store(a);
    const QString inbox = store.storeId() + mail::kIdSeparator + QStringLiteral("INBOX") + mail::kIdSeparator;
    QStringList ids;
    for (int uid = 1; uid <= count; ++uid)
        ids << inbox + QStringLiteral("7.%1").arg(uid);
    // Everything but the listing loaded first: the network, the parser.
    store.summaries({ids.first()});
    resetPeak();
    const qint64 before = test::statusBytes("VmRSS");
    const QList<mail::MessageSummary> rows = store.summaries(ids);
    const qint64 peak = test::statusBytes("VmHWM");
    if (rows.size() != count) return wrong("the listing has another number of rows");
    for (int i = 0; i < count; ++i) {
        const mail::MessageSummary& r = rows[i];
        const QString subject = QStringLiteral("Message %1").arg(i + 1);
        // A padded Subject as it begins, cut as a list shows it.
        const bool shown = paddedSubjects ? r.subject.startsWith(subject + QLatin1Char(' ')) &&
                                                r.subject.size() == mail::kListText
                                          : r.subject == subject;
        if (r.entryId != ids[i] || !r.unreadable.isEmpty() || !shown ||
            r.senderName != QStringLiteral("Sender %1").arg(i + 1))
            return wrong(qPrintable(QStringLiteral("row %1 does not show its message: %2 (%3 characters) %4 %5")
                                        .arg(i)
                                        .arg(r.subject.left(80))
                                        .arg(r.subject.size())
                                        .arg(r.senderName, r.unreadable)));
    }
    std::printf("peak %lld\n", qlonglong(peak - before));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if ((argc == 4 || (argc == 5 && QByteArray(argv[4]) == "--padded-subjects")) &&
        QByteArray(argv[2]) == "--listing") {
        try {
            return listing(fakeAccount(argv[1]), QByteArray(argv[3]).toInt(), argc == 5);
        } catch (const std::exception& e) {
            return wrong(e.what());
        }
    }
    if ((argc == 6 || argc == 10) && QByteArray(argv[4]) == "--steps") {
        Server server{fakeAccount(argv[1]), QString()};
        mail::ImapAccount& a = server.account;
        if (argc == 10) {
            const QString address = QString::fromLocal8Bit(argv[6]);
            a.host = address.section(QLatin1Char(':'), 0, 0);
            a.port = quint16(address.section(QLatin1Char(':'), 1).toUInt());
            a.user = QString::fromLocal8Bit(argv[7]);
            a.password = QString::fromLocal8Bit(argv[8]);
            server.entryId = QString::fromLocal8Bit(argv[9]);
        }
        try {
            return steps(server, test::BodyShape(QByteArray(argv[2]).toInt()), QByteArray(argv[3]).toLongLong(),
                         QString::fromLocal8Bit(argv[5]));
        } catch (const std::exception& e) {
            return wrong(e.what());
        }
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: imap_peak_probe <port> <shape> <bytes> <first, base64>\n"
                             "       imap_peak_probe <port> <shape> <message's bytes> --steps <dir>\n"
                             "               [<host:port> <user> <password> <entry ID>]\n"
                             "       imap_peak_probe <port> --listing <count> [--padded-subjects]\n");
        return 2;
    }
    const mail::ImapAccount a = fakeAccount(argv[1]);
    const auto shape = test::BodyShape(QByteArray(argv[2]).toInt());
    const qint64 bytes = QByteArray(argv[3]).toLongLong();
    const QByteArray first = QByteArray::fromBase64(argv[4]);
    mail::ImapStore store(a);
    const QString inbox = store.storeId() + mail::kIdSeparator + QStringLiteral("INBOX");
    try {
        // Everything but the message loaded first: the network, the parser.
        store.itemIds(inbox);
        mail::MimeMessage::parse("Subject: warm\r\n\r\nup\r\n");
        resetPeak();
        const qint64 before = test::statusBytes("VmRSS");
        mail::MimeMessage m;
        try {
            m = store.open(inbox + mail::kIdSeparator + QStringLiteral("7.5"));
        } catch (const MirlError& e) {
            if (!test::manyParts(shape) || !e.description().contains(QLatin1String("parts and header lines"))) throw;
            std::printf("peak %lld refused\n", qlonglong(test::statusBytes("VmHWM") - before));
            return 0;
        }
        if (shape == test::BodyShape::ManyAttachments) {
            if (m.attachments.size() != bytes || m.attachments.last().bytes() != first)
                return wrong("the attachments did not arrive whole");
        } else if (shape == test::BodyShape::ManyParts) {
            if (m.textPart.utf8() != first) return wrong("the first text part did not arrive");
        } else if (shape == test::BodyShape::Attachment) {
            if (m.attachments.size() != 1 || m.attachments[0].size() != bytes)
                return wrong("the attachment did not arrive whole");
            const QByteArray data = m.attachments[0].bytes();
            for (qsizetype i = 0; i < data.size(); ++i)
                if (uchar(data[i]) != i % 251) return wrong("an attachment byte is wrong");
        } else {
            const mail::MimeText& text = shape == test::BodyShape::Html ? m.htmlPart : m.textPart;
            // The text in UTF-8, a piece at a time.
            qint64 size = 0;
            bool starts = false;
            text.forEachPiece([&](QByteArrayView piece) {
                if (size == 0) starts = piece.startsWith(first.left(piece.size()));
                size += piece.size();
                return true;
            });
            if (size != bytes || !starts) return wrong("the body text did not arrive whole");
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
