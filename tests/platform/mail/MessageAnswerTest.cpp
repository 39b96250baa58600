// What the program takes of a mail reader's answer: the attachment files
// it names, only in its folder and as large as it says; each item it keeps
// counted as the memory it takes, past the budget nothing kept; and real messages
// as dense as the parser reads in what the program keeps of them (named
// parts, header lines, To addresses), read whole through the real reader,
// within what the answer may take.

#include "platform/base/HelperWire.h"
#include "platform/base/MirlError.h"
#include "platform/mail/ListText.h"
#include "platform/mail/MessageReader.h"
#include "platform/mail/MessageWire.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <malloc.h>

using namespace mirl;

namespace {

// The frames of a message with one attachment whose file is `file`, said to
// hold `said` bytes, as a reader answers.
QByteArray answerWithFile(const QString& file, qint64 said) {
    mail::MimeMessage m;
    m.messageClass = QStringLiteral("IPM.Note");
    QByteArray out;
    mail::wire::putMessage(m, [&](const QByteArray& f) {
        if (f.at(1) == 'm') out += f;
        return true;
    });
    out += helperwire::frame(mail::wire::kAnswers, 'a', [&](QDataStream& s) {
        s << quint32(1) << QStringLiteral("a.bin") << QStringLiteral("application/octet-stream") << file
          << said;
    });
    return out + helperwire::frame(mail::wire::kAnswers, 'z',
                                   [](QDataStream& s) { s << qint64(0) << qint64(1) << qint64(0); });
}

TEST(MessageAnswer, AnAttachmentFileIsTakenOnlyInItsFolderAndAsLargeAsItSays) {
    const QString dir = test::freshDir(QStringLiteral("answer"));
    const QString folder = dir + QStringLiteral("/folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString first = mail::wire::attachmentFile(folder, 0);
    const QString elsewhere = dir + QStringLiteral("/elsewhere");
    for (const QString& f : {first, elsewhere}) {
        QFile out(f);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write("hello") == 5);
    }
    const QString otherSize = QStringLiteral("it leaves an attachment file of another size than it says");
    const struct {
        const char* name;
        std::function<void()> prepare;
        QString file;
        qint64 said;
        QString refused; // "" when it is taken
    } cases[] = {
        {"as large as it says", {}, first, 5, {}},
        {"smaller than it says", {}, first, 6, otherSize},
        {"larger than it says", {}, first, 4, otherSize},
        {"a link to a file of that size",
         [&] { ASSERT_TRUE(QFile::remove(first) && QFile::link(elsewhere, first)); }, first, 5, otherSize},
        {"missing", [&] { ASSERT_TRUE(QFile::remove(first)); }, first, 0, otherSize},
        {"outside its folder",
         {},
         elsewhere,
         5,
         QStringLiteral("it names an attachment file outside its folder")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.prepare) c.prepare();
        mail::wire::MessageFrames frames(folder, 1000);
        QString refused;
        std::optional<mail::wire::Read> read;
        try {
            helperwire::readAll(mail::wire::kAnswers, answerWithFile(c.file, c.said),
                                [&](helperwire::Frame& f) {
                                    if (frames.take(f)) read = frames.result();
                                });
        } catch (const helperwire::WireError& e) {
            refused = e.why();
        }
        EXPECT_EQ(refused, c.refused);
        if (c.refused.isEmpty()) {
            ASSERT_TRUE(read && read->message);
            ASSERT_EQ(read->message->attachments.size(), 1);
            EXPECT_EQ(read->message->attachments[0].bytes(), QByteArray("hello"));
        }
    }
}

// The heap in use: what the allocator handed out with its own bookkeeping,
// and the large blocks it mapped apart.
qint64 heapInUse() {
    const struct mallinfo2 m = ::mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

// Each kind of item an answer holds (To addresses, attachments, headers, a
// message's own texts, a refusal), in numbers: what is kept of it takes no
// more memory than was counted, nor much less; a budget one byte short
// refuses it, in words, and nothing of it stays.
TEST(MessageAnswer, WhatIsKeptOfAnAnswerIsCountedAsTheMemoryItTakes) {
    constexpr qint64 kMessage = 16 << 20;
    const QString folder = test::freshDir(QStringLiteral("counted"));
    const QString longest(mail::kListText, QLatin1Char('n'));
    const auto frame = [](char tag, const std::function<void(QDataStream&)>& body) {
        return helperwire::frame(mail::wire::kAnswers, tag, body);
    };
    const auto list = [&](char tag, quint32 n, const std::function<void(QDataStream&)>& item) {
        return frame(tag, [&](QDataStream& s) {
            s << n;
            for (quint32 i = 0; i < n; ++i)
                item(s);
        });
    };
    // A message whose own frame holds `texts` as its class, subject and
    // sender; then `middle`; its end counts `to`, `attachments`, `headers`.
    const auto message = [&](const QString& texts, const QByteArray& middle, qint64 to, qint64 attachments,
                             qint64 headers) {
        mail::MimeMessage m;
        m.messageClass = m.subject = m.senderName = m.senderAddress = texts;
        QByteArray out;
        mail::wire::putMessage(m, [&](const QByteArray& f) {
            if (f.at(1) == 'm') out += f;
            return true;
        });
        return out + middle + frame('z', [&](QDataStream& s) { s << to << attachments << headers; });
    };
    const struct {
        const char* name;
        QByteArray answer;
    } cases[] = {
        {"To addresses",
         message({}, list('t', 2000, [&](QDataStream& s) { s << longest << longest; }), 2000, 0, 0)},
        // Where the list's own room is most of what is kept.
        {"To addresses without text",
         message({}, list('t', 2000, [&](QDataStream& s) { s << QString() << QString(); }), 2000, 0, 0)},
        {"attachments",
         message({},
                 list('a', 2000, [&](QDataStream& s) { s << longest << longest << QString() << qint64(0); }),
                 0, 2000, 0)},
        {"headers",
         message(
             {},
             list('h', 20000, [](QDataStream& s) { s << QStringLiteral("X") << QStringLiteral("y"); }) +
                 list('h', 20, [](QDataStream& s) { s << QStringLiteral("Subject") << QString(60000, 'v'); }),
             0, 0, 20020)},
        {"a message's own texts", message(QString(200000, QLatin1Char('t')), {}, 0, 0, 0)},
        {"a refusal", mail::wire::refusalFrame(
                          MirlError(1, QStringLiteral("MimeMessage"), QString(60000, QLatin1Char('d'))))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken whole within a budget of any size and within one of just
        // what it counted, then refused within one a byte short of that.
        qint64 counted = 0;
        enum Budget { Unbounded, Exact, Short };
        for (const Budget budget : {Unbounded, Exact, Short}) {
            SCOPED_TRACE(budget == Unbounded ? "no budget"
                         : budget == Exact   ? "a budget of just what it counted"
                                             : "a budget a byte short");
            const bool whole = budget != Short;
            const qint64 before = heapInUse();
            QString refused;
            {
                mail::wire::MessageFrames frames(folder, kMessage,
                                                 budget == Unbounded ? std::numeric_limits<qint64>::max()
                                                 : budget == Exact   ? counted
                                                                     : counted - 1);
                std::optional<mail::wire::Read> read;
                try {
                    helperwire::readAll(mail::wire::kAnswers, c.answer, [&](helperwire::Frame& f) {
                        if (frames.take(f)) read = frames.result();
                    });
                } catch (const helperwire::WireError& e) {
                    refused = e.why();
                }
                if (budget == Unbounded) {
                    ASSERT_TRUE(read) << refused.toStdString();
                    counted = frames.kept();
                    const qint64 held = heapInUse() - before;
                    if (test::kMemoryMeasured) { EXPECT_LE(held, counted) << "kept past what was counted"; }
                    if (test::kMemoryMeasured) {
                        EXPECT_LE(counted, 2 * held + (4 << 10)) << "counted far past what is kept";
                    }
                } else if (whole) {
                    EXPECT_TRUE(read) << refused.toStdString();
                } else {
                    EXPECT_FALSE(read);
                }
            }
            if (!whole) {
                EXPECT_EQ(refused,
                          QStringLiteral("its headers, addresses and attachments would take more than "
                                         "the %1 of memory a message of 16.0 MB may take")
                              .arg(mail::sizeText(counted - 1)));
                if (test::kMemoryMeasured) {
                    EXPECT_LT(heapInUse() - before, 64 << 10) << "something of it stayed";
                }
            }
        }
    }
}

// Parts, header lines and addresses each cost the parser more than what the
// program keeps of them, so a message the reader reads always fits in what
// the answer may take: a message of each shape, a little under what the
// parser takes of it (some 3,700 such parts with long names and types,
// 52,000 such lines; 10,000 To addresses are the most kept), is read whole.
TEST(MessageAnswer, ARealMessageAsDenseAsTheParserReadsIsReadWhole) {
    const QString dir = test::freshDir(QStringLiteral("dense"));
    const QByteArray head = "From: Sender <sender@example.org>\r\nSubject: dense\r\nMIME-Version: 1.0\r\n";
    const QByteArray name = QByteArray(490, 'n');
    const auto namedParts = [&](int parts) {
        QByteArray m = head + "To: x@example.org\r\nContent-Type: multipart/mixed; boundary=\"zz\"\r\n\r\n";
        for (int i = 0; i < parts; ++i)
            m += "--zz\r\nContent-Type: application/x-" + name +
                 "\r\nContent-Disposition: attachment; "
                 "filename=\"" +
                 name + QByteArray::number(i) + ".bin\"\r\n\r\nx\r\n";
        return m + "--zz--\r\n";
    };
    const auto headerLines = [&](int lines) {
        QByteArray m = head + "To: x@example.org\r\n";
        for (int i = 0; i < lines; ++i)
            m += "X:\r\n";
        return m + "\r\nA body.\r\n";
    };
    const auto addresses = [&](int count) {
        QByteArray m = head + "To: ";
        for (int i = 0; i < count; ++i)
            m += (i ? ",\r\n " : "") + QByteArray("Name") + QByteArray::number(i) + " <a" +
                 QByteArray::number(i) + "@example.org>";
        return m + "\r\n\r\nA body.\r\n";
    };
    const struct {
        const char* name;
        QByteArray message;
        qsizetype attachments, headers, to;
    } cases[] = {
        {"named parts", namedParts(3500), 3500, 4, 1},
        {"header lines", headerLines(50000), 0, 50004, 1},
        {"To addresses", addresses(mail::kMaxAddresses), 0, 4, mail::kMaxAddresses},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir + QStringLiteral("/message");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    f.write(c.message) == c.message.size());
        f.close();
        try {
            const mail::MimeMessage m = mail::readMessageFile(file, QStringLiteral("\"dense\""));
            EXPECT_EQ(m.attachments.size(), c.attachments);
            EXPECT_EQ(m.headers.size(), c.headers);
            EXPECT_EQ(m.to.size(), c.to);
            if (!m.attachments.isEmpty()) {
                EXPECT_EQ(m.attachments.last().fileName, QString::fromLatin1(name + "3499.bin"));
                EXPECT_EQ(m.attachments.last().mimeType, QString::fromLatin1("application/x-" + name));
            }
        } catch (const MirlError& e) {
            ADD_FAILURE() << e.description().toStdString();
        }
    }
}

} // namespace
