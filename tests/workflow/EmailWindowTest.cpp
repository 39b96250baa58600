// The older e-mail window on a Maildir store: the tree of stores and folders,
// the twenty-message limit, the order by date value, the sent-items columns,
// a missing store, and its texts; and the files its save chain writes, read
// back by real readers (unrtf for rich text, msgconvert for Outlook message
// files).

#include "core/Session.h"
#include "platform/base/MirlError.h"
#include "platform/mail/MaildirStore.h"
#include "tests/platform/mail/MailFixtures.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SuiteTime.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/workflow/MailWindows.h"
#include "tests/workflow/TestMailbox.h"
#include "workflow/MailAccounts.h"
#include "workflow/MessageSave.h"
#include "workflow/frmExchangeBrowse2.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextDocumentFragment>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::workflow;
namespace user = mirl::test::user;

namespace {

// Builds a raw text/plain message from a fixed sender. The date is formatted in UTC with the C
// locale, so day and month names are English whatever the system locale: 2003-10-02 08:00 UTC
// gives "Thu, 02 Oct 2003 08:00:00 +0000". Header lines end in CRLF, and a blank line separates
// them from the body.
QByteArray mailTo(const QString& subject, const QString& to, const QDateTime& when, const QByteArray& body) {
    const QByteArray date =
        QLocale::c().toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss +0000")).toLatin1();
    return "From: Me <me@example.org>\r\nTo: " + to.toUtf8() + "\r\nSubject: " + subject.toUtf8() +
           "\r\nDate: " + date + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body +
           "\r\n";
}

// store and inbox are initialised from mailbox, so mailbox must stay declared before them; each
// test gets a fresh mailbox.
class EmailWindowTest : public ::testing::Test {
protected:
    test::TestMailbox mailbox;
    std::shared_ptr<mail::MaildirStore> store = mailbox.store;
    QString inbox = mailbox.inbox;

    // The window gets a provider that returns nullptr and is opened through the same helper the
    // other mail windows use.
    std::unique_ptr<frmExchangeBrowse2> makeWindow() {
        auto w = std::make_unique<frmExchangeBrowse2>(session, [] { return nullptr; });
        test::openAsTheProgramDoes(*w, w->tvFolder);
        return w;
    }

    // Reads the texts of column c in display order, so the result reflects any sort a header click
    // applied.
    static QStringList column(frmExchangeBrowse2& w, int c) {
        QStringList out;
        for (int i = 0; i < w.lvItems->topLevelItemCount(); ++i) out << w.lvItems->topLevelItem(i)->text(c);
        return out;
    }

    core::Session session;
    test::ScriptedPrompt prompt;
};

// Before any click the store node has no children. The first click fills in the folder tree, and
// the second must not add anything, which the single "Inbox" below checks.
TEST_F(EmailWindowTest, TheStoreIsReadOnceAndItsWholeFolderTreeShown) {
    const QString projects = store->createFolder(inbox, QStringLiteral("Projects"));
    store->createFolder(projects, QStringLiteral("2003"));
    auto w = makeWindow();
    ASSERT_EQ(w->tvFolder->topLevelItemCount(), 1);
    QTreeWidgetItem* root = w->tvFolder->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Exchange"));
    EXPECT_EQ(frmExchangeBrowse2::imageOf(root), QStringLiteral("open"));
    ASSERT_EQ(root->childCount(), 1);
    QTreeWidgetItem* storeNode = root->child(0);
    EXPECT_EQ(storeNode->text(0), QStringLiteral("Personal Folders"));
    EXPECT_EQ(frmExchangeBrowse2::tagOf(storeNode), QStringLiteral("Infostore"));
    EXPECT_EQ(storeNode->childCount(), 0);

    test::clickFolder(*w, store->storeId());
    test::clickFolder(*w, store->storeId()); // not read again
    QStringList paths;
    // Every descendant of the store node, each turned into a slash path of names up to the store
    // node.
    for (QTreeWidgetItemIterator it(storeNode); *it; ++it) {
        if (*it == storeNode) continue;
        QString path = (*it)->text(0);
        for (QTreeWidgetItem* p = (*it)->parent(); p != storeNode; p = p->parent()) path = p->text(0) + '/' + path;
        paths << path;
        EXPECT_EQ(frmExchangeBrowse2::tagOf(*it), QStringLiteral("Folder"));
    }
    EXPECT_TRUE(paths.contains(QStringLiteral("Inbox/Projects/2003"))) << paths.join(' ').toStdString();
    EXPECT_EQ(paths.count(QStringLiteral("Inbox")), 1);
    // Reading the tree must raise no message box.
    EXPECT_TRUE(prompt.texts().isEmpty());
}

TEST_F(EmailWindowTest, TheFirstTwentyMailMessagesAreListedNewestFirstAndTheDateColumnSortsByValue) {
    // 24 messages arriving in an order unlike their dates, a meeting request
    // among the first twenty (not listed, not counted). Dates cross month and
    // year ends, so their text orders them otherwise.
    const QDateTime base(QDate(2003, 9, 25), QTime(9, 0), Qt::UTC);
    QList<QDateTime> dates;
    for (int i = 0; i < 24; ++i) {
        // Because 7 and 24 share no factor, (i*7)%24 runs through 0..23 once each, so every date
        // is distinct and up to 253 days out, into 2004: i=1 gives 77 days, i=4 gives 44.
        const QDateTime when = base.addDays((i * 7) % 24 * 11);
        dates << when;
        QList<std::pair<QString, QByteArray>> atts;
        // M00 has no attachments, M01 one and M02 two, and so on; M01's "1" in column 1 checks
        // this.
        for (int a = 0; a < i % 3; ++a) atts.append({QStringLiteral("f%1.txt").arg(a), "x"});
        store->append(inbox, test::simpleMail(QStringLiteral("M%1").arg(i, 2, 10, QLatin1Char('0')),
                                              QStringLiteral("S"), when, 3, atts),
                      i != 4);
        // The meeting request arrives right after M05, inside the first twenty arrivals, yet the
        // list still shows M00 to M19.
        if (i == 5) store->append(inbox, test::mailFixture(QStringLiteral("meeting")), true);
    }
    auto w = makeWindow();
    test::clickFolder(*w, store->storeId());
    test::clickFolder(*w, inbox);

    QStringList expected;
    QList<std::pair<QDateTime, QString>> firstTwenty;
    // The expected order is built apart from the window: the twenty first-arriving ordinary
    // messages, sorted by date value, newest first.
    for (int i = 0; i < 20; ++i) firstTwenty.append({dates[i], QStringLiteral("M%1").arg(i, 2, 10, QLatin1Char('0'))});
    std::sort(firstTwenty.begin(), firstTwenty.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (const auto& [d, s] : firstTwenty) expected << s;
    EXPECT_EQ(column(*w, 2), expected);
    EXPECT_EQ(w->lvItems->headerItem()->text(0), QStringLiteral("From"));
    EXPECT_EQ(w->lvItems->headerItem()->text(3), QStringLiteral("Received"));
    QTreeWidgetItem* m01 = w->lvItems->findItems(QStringLiteral("M01"), Qt::MatchExactly, 2).value(0);
    QTreeWidgetItem* m04 = w->lvItems->findItems(QStringLiteral("M04"), Qt::MatchExactly, 2).value(0);
    ASSERT_TRUE(m01 && m04);
    EXPECT_EQ(m01->text(1), QStringLiteral("1"));
    EXPECT_EQ(frmExchangeBrowse2::imageOf(m01), QStringLiteral("OpenMail"));
    EXPECT_EQ(frmExchangeBrowse2::imageOf(m04), QStringLiteral("ClosedMail"));
    // With no row chosen, OK stays off.
    EXPECT_FALSE(w->cmdOK->isEnabled());

    // The date column: oldest first, then newest first again.
    test::clickColumn(w->lvItems, 3);
    // The first click on the date column shows oldest first, and the second shows newest first
    // again, both by date value, not by text.
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(column(*w, 2), expected);
    test::clickColumn(w->lvItems, 3);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(column(*w, 2), expected);
    // Another column sorts by its text, the order toggling on.
    test::clickColumn(w->lvItems, 2);
    // The subjects are zero-padded, so their text order matches M00..M19.
    QStringList bySubject = expected;
    bySubject.sort();
    EXPECT_EQ(column(*w, 2), bySubject);

    // A click on an item enables OK.
    user::click(w->lvItems, m01);
    EXPECT_TRUE(w->cmdOK->isEnabled());
}

TEST_F(EmailWindowTest, SentItemsShowTheRecipientAndTheTimeSent) {
    // Sent Items is made at the top level (empty parent). Its header turns "From"/"Received" into
    // "To"/"Sent".
    const QString sent = store->createFolder(QString(), QStringLiteral("Sent Items"));
    store->append(sent, mailTo(QStringLiteral("Offer"), QStringLiteral("Bob Stone <bob@example.org>, x@example.org"),
                               QDateTime(QDate(2003, 10, 2), QTime(8, 0), Qt::UTC), "Hi"),
                  true);
    auto w = makeWindow();
    test::clickFolder(*w, store->storeId());
    test::clickFolder(*w, sent);
    EXPECT_EQ(w->lvItems->headerItem()->text(0), QStringLiteral("To"));
    EXPECT_EQ(w->lvItems->headerItem()->text(3), QStringLiteral("Sent"));
    // Of the two recipients, only the first one's display name appears.
    EXPECT_EQ(column(*w, 0), QStringList{QStringLiteral("Bob Stone")});
    EXPECT_EQ(frmExchangeBrowse2::imageOf(w->lvItems->topLevelItem(0)), QString());

    // Without a choice OK is off and Enter does nothing: the window stays.
    EXPECT_FALSE(w->cmdOK->isEnabled());
    // Enter with nothing chosen must neither close nor accept: the result stays Rejected and no
    // template identifier is set.
    user::pressEnter(w->lvItems);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Rejected);
    EXPECT_TRUE(w->WFTemplateID.isEmpty());
}

TEST_F(EmailWindowTest, WithoutAMailStoreOnlyTheRootShows) {
    // Any attempt to reach the mail namespace fails as if the mail client were absent.
    setMailNamespaceFactory([]() -> mail::MailNamespace {
        throw MirlError(mirl::err::CantCreateObject, QStringLiteral("t"), QStringLiteral("none"));
    });
    // The scripted answer expects exactly this text; pending() being false afterwards shows it was
    // asked.
    prompt.answer(ui::vbOK, QStringLiteral("Please install Microsoft Outlook in order to use this feature of ") +
                                ui::programTitle() + QLatin1Char('.'));
    auto w = makeWindow();
    ASSERT_EQ(w->tvFolder->topLevelItemCount(), 1);
    EXPECT_EQ(w->tvFolder->topLevelItem(0)->childCount(), 0);
    EXPECT_FALSE(prompt.pending());
}

TEST_F(EmailWindowTest, TextsFit) {
    store->append(inbox, test::mailFixture(QStringLiteral("multipart")), false);
    // The builder calls Form_Load and the two node clicks directly, so the window is measured with
    // the multipart message listed.
    test::expectTextsFit([this]() -> QWidget* {
        auto* w = new frmExchangeBrowse2(session, [] { return nullptr; });
        w->Form_Load();
        w->tvFolder_NodeClick(w->findNode(store->storeId()));
        w->tvFolder_NodeClick(w->findNode(inbox));
        return w;
    });
}

// ---- the saved files ------------------------------------------------------------

QString run(const QString& program, const QStringList& args, const QString& dir = QString()) {
    // Returns the program's standard output. On timeout, a crash or a non-zero exit it returns
    // "<program failed: stderr>" instead, which callers detect by the leading '<'. The wait is
    // capped at test::msLeft().
    QProcess p;
    if (!dir.isEmpty()) p.setWorkingDirectory(dir);
    p.start(program, args);
    if (!p.waitForFinished(test::msLeft()) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A missing tool is reported as a failure only under CI; false is still returned, so the caller
// skips.
bool haveTool(const char* name) {
    if (!QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty()) return true;
    if (mirl::test::runningUnderCi()) ADD_FAILURE() << name << " is not installed";
    return false;
}

TEST(MessageSave, RichTextReadByUnrtfShowsTheHeaderAndTheBody) {
    if (!haveTool("unrtf")) GTEST_SKIP() << "unrtf is not installed";
    mail::MimeMessage m = mail::MimeMessage::parse(test::mailFixture(QStringLiteral("multipart")));
    // Euro sign, braces, backslash, accented letters and a tab are all characters that rich text
    // must escape or encode.
    m.textPart = QStringLiteral("Price: 5 \u20ac {net}\nback\\slash \u00e9t\u00e9\n\ttabbed").toUtf8();
    const QString path = test::freshDir(QStringLiteral("rtf")) + QStringLiteral("/m.rtf");
    saveMessageAs(m, path, SaveFormat::Rtf);
    // As HTML, which keeps every character (the text mode writes ASCII only).
    const QString text =
        QTextDocumentFragment::fromHtml(run(QStringLiteral("unrtf"), {QStringLiteral("--html"), path})).toPlainText();
    for (const QString& part : {QStringLiteral("Contract and photo"), QStringLiteral("Carla Diaz"),
                                QStringLiteral("contract.pdf; photo.png"), QStringLiteral("{net}"),
                                QStringLiteral("back\\slash"), QStringLiteral("tabbed")})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in\n" << text.toStdString();
    // Characters beyond ASCII survive (unrtf writes them as UTF-8).
    EXPECT_TRUE(text.contains(QStringLiteral("\u00e9t\u00e9"))) << text.toStdString();
}

TEST(MessageSave, TheChainFallsBackByWhatTheMessageHoldsAndWhatCanBeWritten) {
    const mail::MimeMessage withAtts = mail::MimeMessage::parse(test::mailFixture(QStringLiteral("multipart")));
    const mail::MimeMessage plain = mail::MimeMessage::parse(test::mailFixture(QStringLiteral("plain")));
    const QString dir = test::freshDir(QStringLiteral("chain"));
    // The colon, slash, comma, quotes, angle brackets, ?, * , | and backslash are dropped and the
    // spaces kept: "Re: a/b, "c" <d>?*|\" becomes "Re ab c d".
    const QString base = dir + '/' + subjectFileName(QStringLiteral("Re: a/b, \"c\" <d>?*|\\"));
    EXPECT_EQ(base, dir + QStringLiteral("/Re ab c d"));
    // A message with attachments is saved as rich text first.
    EXPECT_EQ(saveMessageChain(withAtts, base), base + QStringLiteral(".rtf"));

    // A name that cannot be written (a folder is there) moves to the next.
    QFile::remove(base + QStringLiteral(".rtf"));
    // A folder at the .rtf name makes that file unwritable. The message with attachments then goes
    // to .msg, while the plain one goes to .htm instead.
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral(".rtf")));
    EXPECT_EQ(saveMessageChain(withAtts, base), base + QStringLiteral(".msg"));
    EXPECT_EQ(saveMessageChain(plain, base), base + QStringLiteral(".htm"));
    QFile::remove(base + QStringLiteral(".htm"));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral(".htm")));
    // The plain text file holds a tab-separated "Subject:" header and the body with LF line ends.
    EXPECT_EQ(saveMessageChain(plain, base), base + QStringLiteral(".txt"));
    QFile txt(base + QStringLiteral(".txt"));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(txt.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Subject:\t") + plain.subject)) << text.toStdString();
    EXPECT_TRUE(text.contains(plain.textBody().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed()))
        << text.toStdString();
    // Nothing left to try: the last error.
    QFile::remove(base + QStringLiteral(".txt"));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral(".txt")));
    // With .rtf, .htm and .txt all blocked, the plain message throws MirlError.
    EXPECT_THROW(saveMessageChain(plain, base), MirlError);
    QFile::remove(base + QStringLiteral(".msg"));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral(".msg")));
    // With .msg blocked as well, the message with attachments throws too.
    EXPECT_THROW(saveMessageChain(withAtts, base), MirlError);
}

// A long text is saved a piece at a time: no character is cut between two
// pieces, and no line end is split between its CR and its LF.
TEST(MessageSave, ALongTextIsSavedWholeAcrossItsPieces) {
    mail::MimeMessage m = mail::MimeMessage::parse(test::mailFixture(QStringLiteral("plain")));
    // Counted from the start of the text, the CR sits at byte MB-1 and its LF at byte MB,
    // straddling the 1 MiB mark. The three bytes of the euro sign sit at 2MB-1 to 2MB+1,
    // straddling the 2 MiB mark.
    constexpr qsizetype MB = 1 << 20;
    m.textPart = QByteArray(MB - 1, 'a') + "\r\n" + QByteArray(MB - 2, 'b') +
                 QStringLiteral("\u20ac tail\r\nend").toUtf8();
    const QString dir = test::freshDir(QStringLiteral("long"));
    saveMessageAs(m, dir + QStringLiteral("/m.txt"), SaveFormat::Text);
    QFile txt(dir + QStringLiteral("/m.txt"));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    // The expected file is the header text, a newline, then the body with every CRLF turned into
    // LF.
    const QByteArray want = (headerText(m) + QLatin1Char('\n')).toUtf8() + QByteArray(MB - 1, 'a') + '\n' +
                            QByteArray(MB - 2, 'b') + QStringLiteral("\u20ac tail\nend").toUtf8();
    EXPECT_TRUE(txt.readAll() == want);

    saveMessageAs(m, dir + QStringLiteral("/m.rtf"), SaveFormat::Rtf);
    QFile rtf(dir + QStringLiteral("/m.rtf"));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    const QByteArray doc = rtf.readAll();
    EXPECT_EQ(doc.count("\\u8364\\'3f"), 1); // the euro sign, whole
    EXPECT_EQ(doc.count("\\u-3\\'3f"), 0);   // no replacement character for a cut one
    // The CRLF at the first mark comes out as a single \par with both runs of letters whole around
    // it.
    EXPECT_TRUE(doc.contains(QByteArray(MB - 1, 'a') + "\\par\n" + QByteArray(MB - 2, 'b')));
}

// A message with more attachments or recipients than an Outlook message
// file is made with (each costs some 37 KB while the file is made) is
// refused as one, and the file it was to replace stays as it was.
TEST(MessageSave, AnOutlookMessageFileOfTooManyAttachmentsOrRecipientsIsRefused) {
    const mail::MimeMessage m = mail::MimeMessage::parse(test::mailFixture(QStringLiteral("multipart")));
    const QString path = test::freshDir(QStringLiteral("msg-cap")) + QStringLiteral("/m.msg");
    struct Case {
        const char* name;
        qsizetype attachments, recipients, leftOut;
    };
    // The first case has one attachment more than kMaxMsgEntries. The second lists exactly
    // kMaxMsgEntries recipients and goes one past only with the one counted in toLeftOut.
    for (const Case& c : {Case{"attachments", kMaxMsgEntries + 1, 1, 0}, Case{"recipients", 1, kMaxMsgEntries, 1}}) {
        SCOPED_TRACE(c.name);
        mail::MimeMessage big = m;
        mail::MimeAttachment small;
        small.fileName = QStringLiteral("a.txt");
        small.mimeType = QStringLiteral("text/plain");
        small.data = "a";
        big.attachments = QList<mail::MimeAttachment>(c.attachments, small);
        big.to = QList<mail::MailAddress>(c.recipients, {QStringLiteral("R"), QStringLiteral("r@example.com")});
        big.toLeftOut = c.leftOut;
        {
            // Written in its own scope so the old file is closed before the save tries to replace
            // it.
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("saved before");
        }
        try {
            saveMessageAs(big, path, SaveFormat::Msg);
            ADD_FAILURE() << "saved as a message file";
        } catch (const MirlError& e) {
            // The refusal carries PathFileAccess and names the cap; the old file's bytes must
            // still be there.
            EXPECT_EQ(e.number(), mirl::err::PathFileAccess);
            EXPECT_TRUE(e.description().contains(QStringLiteral("attachments or recipients, more than")))
                << e.description().toStdString();
        }
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("saved before"));
    }
}

TEST(MessageSave, AnOutlookMessageFileIsReadBackWithItsHeadersBodyAndAttachments) {
    if (!haveTool("msgconvert")) GTEST_SKIP() << "msgconvert is not installed";
    const QByteArray raw = test::mailFixture(QStringLiteral("multipart"));
    const mail::MimeMessage m = mail::MimeMessage::parse(raw);
    const QString dir = test::freshDir(QStringLiteral("msg"));
    saveMessageAs(m, dir + QStringLiteral("/m.msg"), SaveFormat::Msg);
    // msgconvert runs in dir with a relative name and writes m.eml beside m.msg.
    const QString out = run(QStringLiteral("msgconvert"), {QStringLiteral("m.msg")}, dir);
    // A leading '<' means run reported a failure, and the text then holds its standard error.
    ASSERT_FALSE(out.startsWith('<')) << out.toStdString();
    QFile eml(dir + QStringLiteral("/m.eml"));
    ASSERT_TRUE(eml.open(QIODevice::ReadOnly));
    const mail::MimeMessage back = mail::MimeMessage::parse(eml.readAll());
    EXPECT_EQ(back.subject, m.subject);
    EXPECT_EQ(back.senderName, m.senderName);
    EXPECT_TRUE(back.htmlBody().contains(QStringLiteral("See attached."))) << back.htmlBody().toStdString();
    ASSERT_EQ(back.attachments.size(), m.attachments.size());
    for (int i = 0; i < m.attachments.size(); ++i) {
        EXPECT_EQ(back.attachments[i].fileName, m.attachments[i].fileName);
        EXPECT_EQ(back.attachments[i].bytes(), m.attachments[i].bytes());
    }
    // The time sent must survive the round trip unchanged.
    EXPECT_EQ(back.timeSent, m.timeSent);

    // A long body goes into the file as it is made, whole.
    mail::MimeMessage longText = m;
    // Each line is 37 bytes (20 + 3 for the euro sign + 12 + CRLF), so the body is about 3.7 MB.
    longText.textPart = QByteArray("A long line of text \xe2\x82\xac 0123456789.\r\n").repeated(100000);
    // With the HTML part and the attachments gone, the text part alone makes the body.
    longText.htmlPart = QByteArray();
    longText.attachments.clear();
    saveMessageAs(longText, dir + QStringLiteral("/long.msg"), SaveFormat::Msg);
    const QString said = run(QStringLiteral("msgconvert"), {QStringLiteral("long.msg")}, dir);
    ASSERT_FALSE(said.startsWith('<')) << said.toStdString();
    QFile longEml(dir + QStringLiteral("/long.eml"));
    ASSERT_TRUE(longEml.open(QIODevice::ReadOnly));
    const mail::MimeMessage longBack = mail::MimeMessage::parse(longEml.readAll());
    // Compared after trimming, so only a trailing line end may differ between what was written and
    // what is read back.
    EXPECT_TRUE(longBack.textBody().trimmed() == longText.textBody().trimmed())
        << longBack.textBody().size() << " characters read back of " << longText.textBody().size();
}

} // namespace
