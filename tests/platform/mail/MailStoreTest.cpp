// Messages read through GMime against what Python's decoder reads from the
// same bytes, and the two stores (Maildir, IMAP against Dovecot) giving the
// same folders, summaries, bodies and attachments.

#include "platform/base/MirlError.h"
#include "platform/mail/HeaderCuts.h"
#include "platform/mail/ImapStore.h"
#include "platform/mail/MaildirStore.h"
#include "platform/mail/MimeWriter.h"
#include "tests/platform/mail/MailFixtures.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestEnv.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::mail;

namespace {

bool isAddressName(const QString& name) {
    for (const char* n : {"From", "To", "Cc", "Bcc", "Sender", "Reply-To"})
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString lf(QString s) {
    return s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

QString expectedClass(const QString& name) {
    if (name == QLatin1String("meeting")) return QStringLiteral("IPM.Schedule.Meeting.Request");
    if (name == QLatin1String("report")) return QStringLiteral("REPORT.IPM.Note.NDR");
    return QStringLiteral("IPM.Note");
}

// The message against Python's reading of fixture `name`.
void expectAsPython(const QString& name, const MimeMessage& m) {
    SCOPED_TRACE(name.toStdString());
    const QJsonObject want = test::expectedMail(name);
    EXPECT_EQ(m.subject, want[QStringLiteral("subject")].toString());
    EXPECT_EQ(m.senderName, want[QStringLiteral("sender")].toString());
    EXPECT_EQ(m.messageClass, expectedClass(name));
    if (want[QStringLiteral("html")].isString()) {
        EXPECT_EQ(lf(m.htmlBody()), lf(want[QStringLiteral("html")].toString()));
    } else {
        EXPECT_TRUE(m.htmlBody().startsWith(QLatin1String("<html>"))) << m.htmlBody().toStdString();
    }
    const QJsonArray atts = want[QStringLiteral("attachments")].toArray();
    ASSERT_EQ(m.attachments.size(), atts.size());
    for (int i = 0; i < atts.size(); ++i) {
        const QJsonObject a = atts[i].toObject();
        EXPECT_EQ(m.attachments[i].fileName, a[QStringLiteral("fileName")].toString());
        EXPECT_EQ(m.attachments[i].size(), a[QStringLiteral("size")].toInt());
        EXPECT_EQ(QString::fromLatin1(
                      QCryptographicHash::hash(m.attachments[i].bytes(), QCryptographicHash::Sha256).toHex()),
                  a[QStringLiteral("sha256")].toString());
    }
}

TEST(MimeMessageTest, FixturesReadAsPythonReadsThem) {
    const QStringList names = test::mailFixtureNames();
    ASSERT_EQ(names.size(), 7);
    for (const QString& name : names) expectAsPython(name, MimeMessage::parse(test::mailFixture(name)));
}

TEST(MimeMessageTest, HeadersGiveDatesImportanceAndPlainBodies) {
    const MimeMessage plain = MimeMessage::parse(test::mailFixture(QStringLiteral("plain")));
    // Received: wins over Date:.
    EXPECT_EQ(plain.timeReceived, QDateTime(QDate(2003, 9, 30), QTime(10, 15), Qt::UTC));
    EXPECT_EQ(plain.timeSent, QDateTime(QDate(2003, 9, 29), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(plain.importance, 2); // X-Priority 1
    EXPECT_EQ(lf(plain.htmlBody()), QStringLiteral("<html><body><pre>Line one\nLine &lt;two&gt; &amp; three\n</pre></body></html>"));
    const MimeMessage html = MimeMessage::parse(test::mailFixture(QStringLiteral("html")));
    EXPECT_EQ(html.importance, 0); // Importance: low
    EXPECT_EQ(html.timeReceived, html.timeSent);

    EXPECT_TRUE(plain.isMail());
    const MimeMessage meeting = MimeMessage::parse(test::mailFixture(QStringLiteral("meeting")));
    EXPECT_EQ(test::errorOf([&] { meeting.requireMail(); }), mail::err::NotMail);
    const MimeMessage own = MimeMessage::parse("X-Message-Class: IPM.Note.Custom\r\nSubject: x\r\n\r\nbody\r\n");
    EXPECT_TRUE(own.isMail());
}

// Writes `raw` as the file `name` in a fresh folder; its path.
QString messageFile(const QByteArray& raw, const QString& name = QStringLiteral("m.eml")) {
    const QString path = test::freshDir(QStringLiteral("message")) + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(raw) != raw.size()) ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// The parser builds a kilobyte and more for every part and header line,
// however small: a message whose parts and header lines would take more
// than its size allows is refused, read from memory or from a file, in
// every shape that makes many, with a text that says what was too large.
TEST(MimeMessageTest, AMessageOfMorePartsAndHeaderLinesThanItsSizeAllowsIsRefused) {
    const QByteArray multipart = "Subject: many\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
    // Each shape read from memory; two (a part's and a header line's cost)
    // from a file too, and as a list's summary.
    const struct {
        const char* name;
        QByteArray head, each, tail;
        bool alsoFile;
    } shapes[] = {
        {"text parts", multipart, "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n", "--b--\r\n", true},
        {"parts without headers", multipart, "--b\r\n\r\nx\r\n", "--b--\r\n", false},
        {"empty multiparts", multipart, "--b\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\n--c--\r\n",
         "--b--\r\n", false},
        {"messages in messages", multipart, "--b\r\nContent-Type: message/rfc822\r\n\r\n\r\n", "--b--\r\n", false},
        {"header lines", "Subject: many\r\n", "X-A: b\r\n", "\r\nbody\r\n", true},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QByteArray raw = shape.head + shape.each.repeated(60000) + shape.tail;
        const QString file = shape.alsoFile ? messageFile(raw) : QString();
        for (const bool fromFile : {false, true}) {
            if (fromFile && !shape.alsoFile) continue;
            try {
                fromFile ? MimeMessage::parseFile(file) : MimeMessage::parse(raw);
                ADD_FAILURE() << "read from " << (fromFile ? "a file" : "memory");
            } catch (const MirlError& e) {
                EXPECT_EQ(e.number(), mail::err::BadMessage);
                EXPECT_TRUE(e.description().contains(QLatin1String("too many parts and header lines for its size")))
                    << e.description().toStdString();
                EXPECT_FALSE(e.description().contains(QLatin1String("real mail"))) << e.description().toStdString();
            }
        }
        // A folder's list still shows it, by what came before the limit.
        if (shape.alsoFile) {
            EXPECT_EQ(MimeMessage::parseFile(file, ParseDepth::Summary).subject, QStringLiteral("many"));
        }
    }
    const QByteArray some = multipart +
                            QByteArray("--b\r\nContent-Disposition: attachment; filename=a.bin\r\n\r\nsmall\r\n")
                                .repeated(5000) +
                            "--b--\r\n";
    const MimeMessage m = MimeMessage::parse(some);
    ASSERT_EQ(m.attachments.size(), 5000);
    EXPECT_EQ(m.attachments.last().bytes(), "small");
}

// Real mail of hundreds of messages opens: a forward of 303 messages as
// attachments, each with 60 header lines, and a digest of 600.
TEST(MimeMessageTest, ForwardsAndDigestsOfHundredsOfMessagesOpen) {
    const auto inner = [](int i, int headerLines) {
        QByteArray m;
        for (int h = 0; h < headerLines - 3; ++h)
            m += "Received: from relay" + QByteArray::number(h) +
                 ".example.org (relay.example.org [192.0.2.1]) by mx.example.org with ESMTPS id "
                 "4Hx1y2z3; Mon, 29 Sep 2003 09:00:00 +0000\r\n";
        return m + "From: Sender " + QByteArray::number(i) + " <s@example.org>\r\nSubject: Message " +
               QByteArray::number(i) + "\r\nContent-Type: text/plain\r\n\r\nThe text of message " +
               QByteArray::number(i) + ".\r\n";
    };
    QByteArray forward = "From: Me <me@example.org>\r\nSubject: Fwd: 303 messages\r\nMIME-Version: 1.0\r\n"
                         "Content-Type: multipart/mixed; boundary=\"f\"\r\n\r\n--f\r\nContent-Type: text/plain\r\n\r\n"
                         "Here they are.\r\n";
    for (int i = 0; i < 303; ++i)
        forward += "--f\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\n" + inner(i, 60);
    forward += "--f--\r\n";
    QByteArray digest = "From: List <list@example.org>\r\nSubject: Digest of 600\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: multipart/digest; boundary=\"d\"\r\n\r\n";
    for (int i = 0; i < 600; ++i) digest += "--d\r\n\r\n" + inner(i, 12);
    digest += "--d--\r\n";
    for (const auto& [raw, subject] : {std::pair{forward, QStringLiteral("Fwd: 303 messages")},
                                       std::pair{digest, QStringLiteral("Digest of 600")}}) {
        SCOPED_TRACE(subject.toStdString());
        const MimeMessage m = MimeMessage::parse(raw);
        EXPECT_EQ(m.subject, subject);
        EXPECT_EQ(MimeMessage::parseFile(messageFile(raw)).subject, subject);
    }
}

// A header value is kept as long as any display or save needs, an address
// header's first ten thousand addresses; the rest is left out before the
// parser sees it, counted, and a cut value ends in " …". The message's own
// headers, a part's and a forwarded message's, read from memory, from a
// file and as a list's summary; bodies, even with lines that look like
// long headers, are never cut.
TEST(MimeMessageTest, HeaderValuesAreKeptAsLongAsADisplayNeedsAndTheRestCounted) {
    const QByteArray words = QByteArray(" word after word").repeated(8) + "\r\n";
    const QByteArray longValue = "Begins" + words.repeated(2000); // some 270 KB
    const auto addresses = [](int n) {
        QByteArray a = "First <first@example.org>";
        for (int i = 1; i < n; ++i) a += ",\r\n r" + QByteArray::number(i) + "@example.org";
        return a;
    };
    // 80 teams of 150 addresses, each team's in a quote after its name.
    QByteArray quotedTeams = "First <first@example.org>";
    for (int t = 0; t < 80; ++t) {
        quotedTeams += ",\r\n Team \"";
        for (int i = 0; i < 150; ++i)
            quotedTeams += (i ? ",\r\n r" : "r") + QByteArray::number(t * 150 + i) + "@example.org";
        quotedTeams += '"';
    }
    const QByteArray bodyLine = "Note: a body line as long as a header would be cut at" + QByteArray(200000, 'x');
    const QByteArray multipart = "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n";
    const struct {
        const char* what;
        QByteArray raw;
        qint64 cut, to, toLeftOut, leftOut;
        QByteArray body = {}; // what the text part holds; the long body line when empty
        bool subjectCut = false;
    } cases[] = {
        {"a long Subject", "From: a@example.org\r\nSubject: " + longValue + "To: x@example.org\r\n\r\n" + bodyLine,
         1, 1, 0, 0, {}, true},
        {"a long header in a part", "Subject: Begins\r\n" + multipart + "X-Part-Note: " + longValue +
                                        "Content-Type: text/plain\r\n\r\n" + bodyLine + "\r\n--b--\r\n",
         1, 0, 0, 0},
        {"a long header in a forwarded message",
         "Subject: Begins\r\n" + multipart + "Content-Type: message/rfc822\r\n\r\nSubject: " + longValue +
             "\r\n" + bodyLine + "\r\n--b\r\nContent-Type: text/plain\r\n\r\nafter\r\n--b--\r\n",
         1, 0, 0, 0, "after"},
        {"a To of 12,000 addresses", "Subject: Begins\r\nTo: " + addresses(12000) + "\r\n\r\n" + bodyLine, 1,
         kMaxAddresses, 2000, 2000},
        {"a Cc of 12,000 addresses", "Subject: Begins\r\nCc: " + addresses(12000) + "\r\n\r\n" + bodyLine, 1, 0,
         0, 2000},
        // GMime makes an address of each, as a comma would part them.
        {"a To of 12,000 addresses parted by blanks alone",
         "Subject: Begins\r\nTo: " + QByteArray(addresses(12000)).replace(',', ' ') + "\r\n\r\n" + bodyLine, 1,
         kMaxAddresses, 2000, 2000},
        {"a To of 12,000 addresses in one angle bracket",
         "Subject: Begins\r\nTo: " + QByteArray(addresses(12000)).replace(',', ' ').replace('>', ' ') + ">\r\n\r\n" +
             bodyLine,
         1, kMaxAddresses, 2000, 2000},
        // Words with a quote that name nothing fail, and GMime reads on
        // from the comma after the first address in the quote: counted so,
        // some are left out that GMime would not have made.
        {"a To of 12,000 addresses in quotes after a word", "Subject: Begins\r\nTo: " + quotedTeams + "\r\n\r\n" + bodyLine,
         1, 9803, 2161, 2161},
        {"an address value of bytes that are no UTF-8, folded",
         "Subject: Begins\r\nCc: x\r\n " + QByteArray(1100000, '\x9c') + "\r\nTo: x@example.org\r\n\r\n" + bodyLine, 1,
         1, 0, 1},
        {"a body line that looks like a long header", "Subject: Begins\r\n\r\nFirst line\r\n" + bodyLine, 0, 0, 0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = messageFile(c.raw);
        for (const MimeMessage& m : {MimeMessage::parse(c.raw), MimeMessage::parseFile(file)}) {
            EXPECT_TRUE(m.subject.startsWith(QLatin1String("Begins"))) << m.subject.left(80).toStdString();
            EXPECT_LE(m.subject.size(), kMaxHeaderValue);
            for (const auto& [name, value] : m.headers)
                EXPECT_LE(value.size(), isAddressName(name) ? kMaxAddressValue : kMaxHeaderValue) << name.toStdString();
            EXPECT_EQ(m.valuesCut, c.cut);
            EXPECT_EQ(m.to.size(), c.to);
            EXPECT_EQ(m.toLeftOut, c.toLeftOut);
            EXPECT_EQ(m.addressesLeftOut, c.leftOut);
            if (c.to > 1) {
                EXPECT_EQ(m.to.first().name, QStringLiteral("First"));
            }
            if (c.subjectCut) {
                EXPECT_TRUE(m.subject.endsWith(QStringLiteral(" \u2026")));
            }
            // The body whole: the long line is in it.
            EXPECT_TRUE(m.textPart.utf8().contains(c.body.isEmpty() ? bodyLine : c.body))
                << m.textPart.utf8().left(80).toStdString();
        }
        EXPECT_EQ(MimeMessage::parse(c.raw, ParseDepth::Summary).subject, MimeMessage::parse(c.raw).subject);
    }
}

// The cutter finds a header block wherever GMime reads one, however lax
// the message (a blank before a field's colon, a digest part whose type
// cannot be read, an empty boundary or one that ends in a blank), and
// nowhere GMime reads a body (a forward encoded for transfer, a forward
// nested deeper than GMime reads): each forward here holds a Subject too
// long to keep, read from memory and from a file. GMime reads in blocks of
// 4 KB, and where a line runs past a block's end it may read the piece
// after it as a boundary (of a body line; of a header line after the
// first, which is cut short before it instead), or drop the header line
// after a line that is no header (before the first); a line of 4,224 bytes
// and more of no field name ends its reading: the cuts follow.
TEST(MimeMessageTest, HeaderBlocksAreCutWhereTheParserReadsThemAndBodiesAreNot) {
    const QByteArray longLine = "Subject: Begins" + QByteArray(" word after word").repeated(8000); // 128 KB
    const QByteArray inner = longLine + "\r\nContent-Type: text/plain\r\n\r\ninner body\r\n";
    const auto mixed = [](const QByteArray& boundary, const QByteArray& line, const QByteArray& part) {
        return "From: a@example.org\r\nSubject: outer\r\nContent-Type: multipart/mixed; boundary=\"" + boundary +
               "\"\r\n\r\n" + line + "\r\nContent-Type: text/plain\r\n\r\nbefore\r\n" + line + "\r\n" + part + line +
               "--\r\n";
    };
    QByteArray manyTo = "First <first@example.org>";
    for (int i = 1; i < 12000; ++i)
        manyTo += ",\r\n r" + QByteArray::number(i) + "@example.org";
    // `head` and then filler up to `tail`, which starts at GMime's block end
    // (one, or the second): the line [head's end, tail's end) runs past it.
    const auto atBlockEnd = [](const QByteArray& head, const QByteArray& tail, int blocks = 1) {
        return head + QByteArray(4096 * blocks - head.size(), 'w') + tail;
    };
    const QByteArray mixedHead = "From: a@example.org\r\nSubject: outer\r\nContent-Type: multipart/mixed; "
                                 "boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nbefore\r\n";
    const QByteArray digestHead =
        "Subject: outer\r\nContent-Type: multipart/digest; boundary=d\r\n\r\n--d\r\nContent-Type: text/plain\r\n";
    // A forward in a forward in ..., 513 deep: GMime reads the last as a body.
    QByteArray deep = "From: a@example.org\r\nSubject: outer\r\n";
    for (int i = 0; i < 513; ++i)
        deep += "Content-Type: message/rfc822\r\n\r\n" + QByteArray(i < 512 ? "Subject: level\r\n" : "");
    deep += inner;
    const struct {
        const char* what;
        QByteArray raw;
        qint64 cut, leftOut;
        QByteArray attachment = {}; // what the one attachment holds
    } cases[] = {
        {"a part typed with a blank before its colon", mixed("b", "--b", "Content-Type : message/rfc822\r\n\r\n" + inner),
         1, 0},
        {"a To after a tab, in a forward so typed",
         mixed("b", "--b", "Content-Type : message/rfc822\r\n\r\nTo\t: " + manyTo + "\r\n\r\ninner body\r\n"), 1, 2000},
        {"a digest part of a type that cannot be read",
         "Subject: outer\r\nContent-Type: multipart/digest; boundary=d\r\n\r\n--d\r\nContent-Type: text\r\n\r\n" + inner +
             "--d--\r\n",
         1, 0},
        {"a multipart of an empty boundary", mixed("", "--", "Content-Type: message/rfc822\r\n\r\n" + inner), 1, 0},
        {"a boundary that ends in a blank", mixed("b ", "--b ", "Content-Type: message/rfc822\r\n\r\n" + inner), 1, 0},
        {"a forward encoded for transfer",
         mixed("b", "--b",
               "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: quoted-printable\r\n"
               "Content-Disposition: attachment\r\n\r\n" +
                   inner),
         0, 0, longLine},
        {"a forward nested deeper than the parser reads", deep, 0, 0},
        {"a body line whose piece after a block's end is a boundary",
         atBlockEnd(mixedHead, "--b\r\nContent-Type: message/rfc822\r\n\r\n" + inner + "--b--\r\n"), 1, 0},
        {"the same a block further",
         atBlockEnd(mixedHead, "--b\r\nContent-Type: message/rfc822\r\n\r\n" + inner + "--b--\r\n", 2), 1, 0},
        {"a digest part's header line whose piece after a block's end is a boundary (cut short before it)",
         atBlockEnd(digestHead + "X-Long: ", "--d\r\n\r\n" + inner + "--d--\r\n"), 1, 0},
        {"a digest part's type dropped after a line that is no header runs past a block's end",
         digestHead.chopped(26) + "a b: " + QByteArray(5000, 'n') + "\r\nContent-Type: text/plain\r\n\r\n" + inner +
             "--d--\r\n",
         1, 0},
        {"a line of no field name that ends GMime's reading",
         mixed("b", "--b", "X-First: 1\r\n" + QByteArray(4300, 'n') + "\r\n\r\n--b\r\n" +
                               "Content-Type: message/rfc822\r\n\r\n" + inner),
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const MimeMessage& m : {MimeMessage::parse(c.raw), MimeMessage::parseFile(messageFile(c.raw))}) {
            EXPECT_EQ(m.subject, QStringLiteral("outer"));
            EXPECT_EQ(m.valuesCut, c.cut);
            EXPECT_EQ(m.addressesLeftOut, c.leftOut);
            EXPECT_EQ(m.toLeftOut, 0);
            if (!c.attachment.isEmpty()) {
                ASSERT_EQ(m.attachments.size(), 1);
                EXPECT_TRUE(m.attachments[0].bytes().contains(c.attachment));
            }
        }
    }
}

// The budget is paid for a header line before GMime is handed the line's
// first byte, also when it runs out in the middle of one of the blocks
// GMime reads: a list's summary holds the lines before the one that spent
// it, and the refusal counts them and the lines it was charged for.
TEST(MimeMessageTest, TheBudgetRunsOutBeforeTheLineThatSpendsIt) {
    const QByteArray raw = "Subject: many\r\n" + QByteArray("X-A: b\r\n").repeated(60000) + "\r\nbody\r\n";
    MimeMessage::parse("Subject: GMime set up\r\n\r\n");
    qint64 left = structureBudget(raw.size()), charged = 0, spentAt = -1;
    for (const Charge& c : findHeaderCuts(raw).charges) {
        charged += c.headers;
        left -= c.cost;
        if (left < 0) {
            spentAt = c.at;
            break;
        }
    }
    ASSERT_GT(spentAt, 0);
    ASSERT_NE(spentAt % 4096, 0) << "the line that spends the budget starts a block";
    const MimeMessage summary = MimeMessage::parse(raw, ParseDepth::Summary);
    EXPECT_EQ(summary.headers.size(), 1 + (spentAt - 15) / 8);
    try {
        MimeMessage::parse(raw);
        ADD_FAILURE() << "opened";
    } catch (const MirlError& e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral(" %L1 header lines read up to there").arg(charged)))
            << e.description().toStdString();
    }
}

// A list shows a message too large in structure to be opened with as many
// attachments as it holds, not as many as the parser read before it stopped.
TEST(MimeMessageTest, ASummaryCutShortCountsEveryAttachment) {
    const QByteArray raw = "Subject: many\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n" +
                           QByteArray("--b\r\nContent-Disposition: attachment; filename=a.bin\r\n\r\nsmall\r\n")
                               .repeated(20000) +
                           "--b\r\nContent-Type: text/plain; name=n.txt\r\n\r\nnamed\r\n--b--\r\n";
    const QString dir = test::freshDir(QStringLiteral("maildir"));
    MaildirStore store(dir, QStringLiteral("Personal Folders"));
    const QString id = store.append(inboxId(store), raw, false);
    EXPECT_EQ(test::errorOf([&] { store.open(id); }), mail::err::BadMessage);
    const QList<MessageSummary> listed = store.summaries({id});
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].subject, QStringLiteral("many"));
    EXPECT_EQ(listed[0].attachmentCount, 20001);
}

// A file's name goes into its part's head: none of its characters may start
// a header line there, and the attachment reads back with its bytes under
// the name as written.
TEST(MimeWriterTest, NoCharacterOfAnAttachmentsNameStartsAHeaderLine) {
    const QString dir = test::freshDir(QStringLiteral("names"));
    const struct {
        QString name;
        QString written;
    } cases[] = {
        {QStringLiteral("r\r\nX-Evil: 1.pdf"), QStringLiteral("r__X-Evil: 1.pdf")},
        {QStringLiteral("a\nX-Evil: 2.pdf"), QStringLiteral("a_X-Evil: 2.pdf")},
        {QStringLiteral("b\rX-Evil: 3.pdf"), QStringLiteral("b_X-Evil: 3.pdf")},
        {QStringLiteral("\u00e9t\u00e9\u2028X-Evil: 4\u0085.pdf"), QStringLiteral("\u00e9t\u00e9_X-Evil: 4_.pdf")},
    };
    MimeWriter w;
    w.setFrom({QStringLiteral("A"), QStringLiteral("a@example.org")});
    w.setText(QStringLiteral("see attached"));
    for (const auto& c : cases) {
        QFile f(dir + QLatin1Char('/') + c.name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.name.toUtf8());
        f.close();
        w.attachFile(f.fileName(), QStringLiteral("application/pdf"));
    }
    const QByteArray raw = w.toBytes();
    for (const QByteArray& line : raw.split('\n'))
        EXPECT_FALSE(line.startsWith("X-Evil")) << raw.toStdString();
    const MimeMessage back = MimeMessage::parse(raw);
    ASSERT_EQ(back.attachments.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(back.attachments[i].fileName, cases[i].written);
        EXPECT_EQ(back.attachments[i].bytes(), cases[i].name.toUtf8());
    }
}

enum class Kind { Maildir, Imap };

class StoreTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() == Kind::Maildir) {
            store = std::make_shared<MaildirStore>(test::freshDir(QStringLiteral("maildir")),
                                                   QStringLiteral("Personal Folders"));
        } else {
            const auto account = test::testImapAccount();
            if (!account) GTEST_SKIP() << "no IMAP server (source scripts/test.d/dovecot.sh)";
            store = std::make_shared<ImapStore>(*account);
        }
        // Each test works below a folder of its own (the server's account is shared).
        top = store->createFolder(QString(), QStringLiteral("t") + QUuid::createUuid().toString(QUuid::Id128));
    }

    std::shared_ptr<MailStore> store;
    QString top;
};

TEST_P(StoreTest, FixturesReadBackAsPythonReadsThem) {
    const QStringList names = test::mailFixtureNames();
    QStringList appended;
    for (int i = 0; i < names.size(); ++i)
        appended << store->append(top, test::mailFixture(names[i]), /*seen=*/i % 2 == 1);

    const QStringList ids = store->itemIds(top);
    ASSERT_EQ(ids, appended); // arrival order
    const QList<MessageSummary> sums = store->summaries(ids);
    ASSERT_EQ(sums.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const MimeMessage m = store->open(ids[i]);
        expectAsPython(names[i], m);
        EXPECT_EQ(sums[i].entryId, ids[i]);
        EXPECT_EQ(sums[i].storeId, store->storeId());
        EXPECT_EQ(sums[i].subject, m.subject);
        EXPECT_EQ(sums[i].senderName, m.senderName);
        EXPECT_EQ(sums[i].messageClass, m.messageClass);
        EXPECT_EQ(sums[i].timeReceived, m.timeReceived);
        EXPECT_EQ(sums[i].importance, m.importance);
        EXPECT_EQ(sums[i].attachmentCount, m.attachments.size());
        EXPECT_EQ(sums[i].unread, i % 2 == 0);
    }
    const FolderInfo f = store->folder(top);
    EXPECT_EQ(f.unreadCount, (names.size() + 1) / 2);
    EXPECT_EQ(f.defaultItemType, MailItem);
}

TEST_P(StoreTest, FoldersNestAndUnknownIdsAreNotFound) {
    const QString inbox = store->createFolder(top, QStringLiteral("Inbox"));
    store->createFolder(top, QStringLiteral("Calendar"));
    const QString sub = store->createFolder(inbox, QStringLiteral("Projects"));
    store->append(sub, test::mailFixture(QStringLiteral("plain")), false);

    QStringList names;
    int calendarType = -1;
    for (const FolderInfo& f : store->subFolders(top)) {
        names << f.name;
        if (f.name == QLatin1String("Calendar")) calendarType = f.defaultItemType;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Calendar"), QStringLiteral("Inbox")}));
    EXPECT_EQ(calendarType, AppointmentItem);
    const QList<FolderInfo> below = store->subFolders(inbox);
    ASSERT_EQ(below.size(), 1);
    EXPECT_EQ(below[0].entryId, sub);
    EXPECT_EQ(below[0].unreadCount, 1);

    bool topListed = false;
    for (const FolderInfo& f : store->topFolders()) topListed |= f.entryId == top;
    EXPECT_TRUE(topListed);

    MailNamespace ns(QStringLiteral("me"), {store});
    EXPECT_EQ(&ns.storeOf(sub), store.get());
    EXPECT_EQ(test::errorOf([&] { ns.storeOf(QStringLiteral("Trunk")); }), mail::err::NotFound);
    EXPECT_EQ(test::errorOf([&] { store->folder(top + QStringLiteral("-missing")); }), mail::err::NotFound);
    const QString id = store->itemIds(sub).first();
    EXPECT_EQ(test::errorOf([&] { store->open(id + QStringLiteral("9")); }), mail::err::NotFound);
}

// A forward of a forward 31 levels deep nests its structure deeper than
// the IMAP reader builds, and a message may have none of the fields a list
// shows: its folder still lists every message, each as itself, and the
// chain opens alone.
TEST_P(StoreTest, EveryMessageOfAFolderListsAsItselfAndADeepForwardChainOpens) {
    const QByteArray chain = test::forwardChain(31);
    const QStringList ids{store->append(top, chain, false),
                          store->append(top, test::simpleMail(QStringLiteral("Small"), QStringLiteral("Sender B"),
                                                              QDateTime(QDate(2003, 9, 30), QTime(9, 0), Qt::UTC)),
                                        false),
                          store->append(top, "Message-ID: <bare@example.org>\r\n\r\nNo fields to list.\r\n", false)};
    ASSERT_EQ(store->itemIds(top), ids);
    const QList<MessageSummary> sums = store->summaries(ids);
    ASSERT_EQ(sums.size(), 3);
    EXPECT_EQ(sums[2].unreadable, QString());
    EXPECT_EQ(sums[2].subject, QString());
    EXPECT_EQ(sums[0].unreadable, QString());
    EXPECT_EQ(sums[0].subject, QStringLiteral("Fwd: ").repeated(31) + QStringLiteral("Level 0"));
    EXPECT_EQ(sums[0].senderName, QStringLiteral("Sender 31"));
    EXPECT_EQ(sums[0].attachmentCount, 0);
    EXPECT_EQ(sums[1].unreadable, QString());
    EXPECT_EQ(sums[1].subject, QStringLiteral("Small"));
    EXPECT_EQ(store->open(ids[0]).subject, sums[0].subject);
}

// The tree of one listing: each folder once, parents first, no deeper and
// no wider than asked, children only of the folders the request descends into.
TEST_P(StoreTest, TheFolderTreeListsParentsFirstWithinItsLimits) {
    const QString a = store->createFolder(top, QStringLiteral("A"));
    const QString b = store->createFolder(a, QStringLiteral("B"));
    const QString c = store->createFolder(b, QStringLiteral("C"));
    const QString z = store->createFolder(top, QStringLiteral("Z"));
    store->append(b, test::mailFixture(QStringLiteral("plain")), false);
    // Below the test's own folder (the server's account is shared): id -> parent.
    const auto below = [&](const TreeRequest& r) {
        QList<std::pair<QString, QString>> out;
        QSet<QString> seen{top};
        for (const FolderNode& n : store->folderTree(r)) {
            if (!seen.contains(n.parentId)) continue;
            seen.insert(n.info.entryId);
            out.append({n.info.entryId, n.parentId});
        }
        return out;
    };
    using Pairs = QList<std::pair<QString, QString>>;
    const TreeRequest whole;
    QHash<QString, QString> parentOf;
    for (const auto& [id, parent] : below(whole))
        parentOf.insert(id, parent);
    EXPECT_EQ(parentOf, (QHash<QString, QString>{{a, top}, {z, top}, {b, a}, {c, b}}));
    for (const FolderNode& n : store->folderTree(whole)) {
        if (n.info.entryId == b) {
            EXPECT_EQ(n.info.unreadCount, 1);
        }
    }

    TreeRequest shallow;
    shallow.maxDepth = 3; // the test's folder, A and Z, B
    EXPECT_EQ(below(shallow).size(), 3);
    TreeRequest onlyTop;
    onlyTop.descend = [&](const FolderInfo& f) { return f.entryId == top; };
    onlyTop.unreadCounts = false;
    EXPECT_EQ(below(onlyTop), (Pairs{{a, top}, {z, top}}));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(Kind::Maildir, Kind::Imap),
                         [](const auto& info) { return info.param == Kind::Maildir ? "Maildir" : "Imap"; });

} // namespace
