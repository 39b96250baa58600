// What the program takes of a mail reader's answer: the attachment files
// it names, only in its folder and as large as it says; and real messages
// as dense as the parser reads in what the program keeps of them (named
// parts, header lines, To addresses), read whole through the real reader,
// within what the answer may take.

#include "platform/base/HelperWire.h"
#include "platform/base/MirlError.h"
#include "platform/mail/MessageReader.h"
#include "platform/mail/MessageWire.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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
