// Messages read through GMime against what Python's decoder reads from the
// same bytes, and the two stores (Maildir, IMAP against Dovecot) giving the
// same folders, summaries, bodies and attachments.

#include "platform/base/MirlError.h"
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
        EXPECT_EQ(m.attachments[i].data.size(), a[QStringLiteral("size")].toInt());
        EXPECT_EQ(QString::fromLatin1(
                      QCryptographicHash::hash(m.attachments[i].data, QCryptographicHash::Sha256).toHex()),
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

// The parser builds a kilobyte and more for every part and header line,
// however small: a message of more than mail holds is refused, read from
// memory or from a file, in every shape that makes many; one of some
// thousands of parts is read whole.
TEST(MimeMessageTest, AMessageOfMorePartsAndHeaderLinesThanMailHoldsIsRefused) {
    const QByteArray multipart = "Subject: many\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
    const struct {
        const char* name;
        QByteArray head, each, tail;
    } shapes[] = {
        {"text parts", multipart, "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n", "--b--\r\n"},
        {"parts without headers", multipart, "--b\r\n\r\nx\r\n", "--b--\r\n"},
        {"empty multiparts", multipart, "--b\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\n--c--\r\n",
         "--b--\r\n"},
        {"messages in messages", multipart, "--b\r\nContent-Type: message/rfc822\r\n\r\n\r\n", "--b--\r\n"},
        {"header lines", "Subject: many\r\n", "X-A: b\r\n", "\r\nbody\r\n"},
    };
    const QString dir = test::freshDir(QStringLiteral("many-parts"));
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QByteArray raw = shape.head + shape.each.repeated(int(kMaxPartsAndHeaders)) + shape.tail;
        QFile file(dir + QStringLiteral("/m.eml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(raw) == raw.size());
        file.close();
        for (const bool fromFile : {false, true}) {
            try {
                fromFile ? MimeMessage::parseFile(file.fileName()) : MimeMessage::parse(raw);
                ADD_FAILURE() << "read from " << (fromFile ? "a file" : "memory");
            } catch (const MirlError& e) {
                EXPECT_EQ(e.number(), mail::err::BadMessage);
                EXPECT_TRUE(e.description().contains(QLatin1String("parts and header lines"))) << e.description().toStdString();
            }
        }
        // A folder's list still shows it, by what came before the limit.
        EXPECT_EQ(MimeMessage::parseFile(file.fileName(), ParseDepth::Summary).subject, QStringLiteral("many"));
    }
    const QByteArray some = multipart +
                            QByteArray("--b\r\nContent-Disposition: attachment; filename=a.bin\r\n\r\nsmall\r\n")
                                .repeated(5000) +
                            "--b--\r\n";
    const MimeMessage m = MimeMessage::parse(some);
    ASSERT_EQ(m.attachments.size(), 5000);
    EXPECT_EQ(m.attachments.last().data, "small");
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
        EXPECT_EQ(back.attachments[i].data, cases[i].name.toUtf8());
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
