// The message browser on a Maildir store: the folder tree, the newest
// messages of a folder with their marks, sorting, a folder that holds no mail,
// failures, and its texts at both font sizes.

#include "core/Session.h"
#include "platform/mail/MaildirStore.h"
#include "tests/platform/mail/MailFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/workflow/MailWindows.h"
#include "tests/workflow/TestMailbox.h"
#include "workflow/EmailCapture.h"
#include "workflow/MailAccounts.h"
#include "workflow/frmOutlook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::workflow;
namespace user = mirl::test::user;

namespace {

// Each test gets its own Maildir mailbox, a session and a scripted prompt; tests queue every box
// they expect with prompt.answer before the step that shows it.
class OutlookWindowTest : public ::testing::Test {
protected:
    test::TestMailbox mailbox;
    // Initialized from mailbox, which is declared above; members are built in declaration order,
    // so mailbox must stay before store and inbox.
    std::shared_ptr<mail::MaildirStore> store = mailbox.store;
    QString inbox = mailbox.inbox;

    // Messages 1..n, one a day from 20 September 2003 (so both single- and
    // double-digit months), arriving in that order; message 7 unread and
    // important with three attachments.
    void fill(int n) {
        // Message i is dated first.addDays(i): message 1 is 21 September, message 10 is 30
        // September and message 11 is 1 October, so a list sorted as text would put 30 Sep above 1
        // Oct.
        const QDateTime first(QDate(2003, 9, 20), QTime(9, 0), Qt::UTC);
        for (int i = 1; i <= n; ++i) {
            QList<std::pair<QString, QByteArray>> atts;
            // Only message 7 has attachments; "c" has no extension.
            if (i == 7)
                atts = {{QStringLiteral("a.pdf"), "1"}, {QStringLiteral("b.png"), "2"}, {QStringLiteral("c"), "3"}};
            // Subjects are padded to two digits ("Message 07") so that text order matches number
            // order; the sender letter is 'A' + i % 26, so message 1 is "Sender B" and message 26
            // "Sender A". Only message 7 is stored unseen.
            store->append(inbox,
                          test::simpleMail(QStringLiteral("Message %1").arg(i, 2, 10, QLatin1Char('0')),
                                           QStringLiteral("Sender %1").arg(QChar('A' + i % 26)), first.addDays(i),
                                           i == 7 ? 1 : 3, atts),
                          /*seen=*/i != 7);
        }
    }

    // The callable gives the window no workspace; the window is shown modally and the call returns
    // once its tree is filled.
    std::unique_ptr<frmOutlook> makeWindow() {
        auto w = std::make_unique<frmOutlook>(session, [] { return nullptr; });
        test::openAsTheProgramDoes(*w, w->TreeView1);
        return w;
    }

    // Column 1 of each row, in the order shown, so comparisons check sorting as well as content.
    static QStringList subjects(frmOutlook& w) {
        QStringList out;
        for (int i = 0; i < w.ListView1->topLevelItemCount(); ++i) out << w.ListView1->topLevelItem(i)->text(1);
        return out;
    }

    core::Session session;
    test::ScriptedPrompt prompt;
};

// Calendar and Archive sit at the store's top, Projects below the inbox and Old below Archive;
// fill(3) stores seen mail, so the inbox's only unread message is the fixture.
TEST_F(OutlookWindowTest, TheTreeShowsStoresTopFoldersAndTheFoldersBelowTheInbox) {
    const QString calendar = store->createFolder(QString(), QStringLiteral("Calendar"));
    const QString projects = store->createFolder(inbox, QStringLiteral("Projects"));
    const QString archive = store->createFolder(QString(), QStringLiteral("Archive"));
    const QString hidden = store->createFolder(archive, QStringLiteral("Old"));
    fill(3);
    store->append(inbox, test::mailFixture(QStringLiteral("plain")), false);

    // No folder is clicked yet, so the list stays empty.
    auto w = makeWindow();
    QTreeWidgetItem* root = w->TreeView1->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(frmOutlook::keyOf(root), QStringLiteral("Trunk"));
    EXPECT_EQ(root->text(0), QStringLiteral("Outlook Today - [Mailbox - tester ]"));
    ASSERT_EQ(root->childCount(), 1);
    QTreeWidgetItem* storeNode = root->child(0);
    EXPECT_EQ(storeNode->text(0), QStringLiteral("Personal Folders"));
    EXPECT_EQ(frmOutlook::imageOf(storeNode), QStringLiteral("Fol"));

    QTreeWidgetItem* in = w->findNode(inbox);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->text(0), QStringLiteral("Inbox (1)")); // the fixture is unread
    EXPECT_TRUE(in->font(0).bold());
    EXPECT_EQ(frmOutlook::imageOf(in), QStringLiteral("Inbox"));
    EXPECT_EQ(frmOutlook::imageOf(w->findNode(calendar)), QStringLiteral("Cal"));
    EXPECT_EQ(frmOutlook::imageOf(w->findNode(archive)), QStringLiteral("Fol"));
    EXPECT_FALSE(w->findNode(calendar)->font(0).bold());
    EXPECT_NE(w->findNode(projects), nullptr);
    EXPECT_EQ(w->findNode(hidden), nullptr); // only the Inbox shows its sub-folders
    EXPECT_EQ(w->cboTotal->currentText(), QStringLiteral("25"));
    EXPECT_EQ(w->cboSort->currentText(), QStringLiteral("Descending"));
    EXPECT_EQ(w->iSortKey, 2);
    EXPECT_EQ(w->ListView1->topLevelItemCount(), 0);
}

// With the default total of 25, the newest 25 of 40 messages (40 down to 16) are listed.
TEST_F(OutlookWindowTest, TheNewestMessagesAreListedNewestFirstWithTheirMarks) {
    fill(40);
    store->createFolder(QString(), QStringLiteral("Calendar"));
    auto w = makeWindow();
    test::listFolder(*w, inbox);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Outlook - Inbox (1)"));
    QStringList want;
    for (int i = 40; i >= 16; --i) want << QStringLiteral("Message %1").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(subjects(*w), want); // the 25 newest, by date (30 Sep above 1 Oct would be text order)
    EXPECT_TRUE(w->cmdOK->isEnabled());
    EXPECT_TRUE(w->TreeView1->isEnabled());

    // Changing the total alone does not reload; Show lists all 40.
    test::chooseRow(w->cboTotal, QStringLiteral("All"));
    user::click(w->cmdShow);
    w->waitForMail();
    ASSERT_EQ(w->ListView1->topLevelItemCount(), 40);
    QTreeWidgetItem* seven = w->ListView1->findItems(QStringLiteral("Message 07"), Qt::MatchExactly, 1).value(0);
    ASSERT_NE(seven, nullptr);
    // Message 7, unread and with three attachments, is bold, red and has the count as tooltip in
    // each of the first three columns.
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(seven->font(c).bold()) << c;
        EXPECT_EQ(seven->foreground(c).color(), QColor(255, 0, 0)) << c;
        EXPECT_EQ(seven->toolTip(c), QStringLiteral("3 attachment(s)"));
    }
    EXPECT_EQ(frmOutlook::imageOf(seven), QStringLiteral("Attachment"));
    QTreeWidgetItem* eight = w->ListView1->findItems(QStringLiteral("Message 08"), Qt::MatchExactly, 1).value(0);
    EXPECT_FALSE(eight->font(0).bold());
    EXPECT_TRUE(eight->toolTip(0).isEmpty());
    EXPECT_NE(eight->foreground(0).color(), QColor(255, 0, 0));

    // Ascending at once; then by sender; the same column again changes nothing.
    test::chooseRow(w->cboSort, QStringLiteral("Ascending"));
    // Choosing Ascending re-sorts at once, without Show.
    EXPECT_EQ(subjects(*w).first(), QStringLiteral("Message 01"));
    // Column 0 sorts by sender; message 26's "Sender A" comes first. A second click on the same
    // column keeps the order rather than reversing it.
    test::clickColumn(w->ListView1, 0);
    const QStringList bySender = subjects(*w);
    EXPECT_EQ(w->ListView1->topLevelItem(0)->text(0), QStringLiteral("Sender A"));
    test::clickColumn(w->ListView1, 0);
    EXPECT_EQ(subjects(*w), bySender);

    // A calendar leaves the list as it was; the root's key is no folder.
    test::listFolder(*w, store->storeId() + mail::kIdSeparator + QStringLiteral("Calendar"));
    // The title follows the clicked node while the list keeps the inbox's 40 rows.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Outlook - Calendar"));
    EXPECT_EQ(w->ListView1->topLevelItemCount(), 40);
    // "Trunk" is the root's key, not a folder, so the window shows this box and stays usable.
    prompt.answer(ui::vbOK, QStringLiteral("The object could not be found."));
    test::listFolder(*w, QStringLiteral("Trunk"));
    EXPECT_TRUE(w->cmdOK->isEnabled());
}

// The inbox is empty, so OK has no message to save and asks for one with an exclamation box.
TEST_F(OutlookWindowTest, OkWithoutASelectionAsksForOneAndAMissingStoreClosesTheWindowAndIsLogged) {
    auto w = makeWindow();
    test::listFolder(*w, inbox); // empty
    EXPECT_TRUE(w->cmdOK->isEnabled());
    prompt.answer(ui::vbOK, QStringLiteral("Please select an email."));
    user::click(w->cmdOK);
    EXPECT_EQ(prompt.boxes().last().style, ui::vbOKOnly | ui::vbExclamation);

    // No mail settings and no ~/Maildir: the box names the client, the log
    // what is missing.
    setMailNamespaceFactory({});
    // HOME points to a fresh folder so that no ~/Maildir is found; it is restored once the window
    // is made, before the checks.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", test::freshDir(QStringLiteral("home")).toUtf8());
    test::LogCapture log;
    prompt.answer(ui::vbOK, QStringLiteral("Microsoft Outlook Client needs to be installed on this workstation."));
    // The window closes itself, which ends the wait in openAsTheProgramDoes without a filled tree.
    auto lone = makeWindow();
    qputenv("HOME", home);
    EXPECT_EQ(lone->TreeView1->topLevelItemCount(), 0);
    EXPECT_FALSE(lone->isVisible());
    EXPECT_NE(log.lineWith({QStringLiteral("MaildirPath"), QStringLiteral("ImapServer"), mailSettingsFile(),
                            QStringLiteral("/Maildir")}),
              QString())
        << log.lines().join('\n').toStdString();
}

// GetCount caps the chosen total at the folder's count: "200" of 40 gives 40, while "All" of
// 100000 gives 100000.
TEST(EmailCaptureRules, CountsAndAttachmentExtensions) {
    EXPECT_EQ(GetCount(QStringLiteral("25"), 40), 25);
    EXPECT_EQ(GetCount(QStringLiteral("200"), 40), 40);
    EXPECT_EQ(GetCount(QStringLiteral("All"), 100000), 100000); // beyond 16 bits
    // An extension is refused if it holds a path separator, a space, a format character or an
    // emoji, or is longer than 16 characters. The limit counts characters, not UTF-16 units: 16
    // letters beyond the BMP (32 units) pass while 17 a's do not. "e" followed by a combining
    // acute comes back as the single "é".
    const QList<std::pair<QString, QString>> exts{
        {QStringLiteral("report.pdf"), QStringLiteral("pdf")},
        {QStringLiteral("noext"), QString()},
        {QStringLiteral("a.b/../x"), QString()},
        {QStringLiteral("evil.p/d\\f"), QString()},
        {QStringLiteral("folder.d/report.PDF"), QStringLiteral("PDF")},
        {QStringLiteral("grad.rad"), QStringLiteral("rad")},
        // Kept whole or not at all.
        {QStringLiteral("x.t\u00e4r"), QStringLiteral("t\u00e4r")},
        {QStringLiteral("g.e\u0301xt"), QStringLiteral("\u00e9xt")},
        {QStringLiteral("x.tar gz"), QString()},
        {QStringLiteral("x.pdf\u202e"), QString()},
        {QStringLiteral("x.") + QString(17, QLatin1Char('a')), QString()},
        // Marks joined to letters (Devanagari, Thai) and letters beyond the
        // BMP are letters too; a mark alone, or first, is not.
        {QStringLiteral("x.हिन्दी"), QStringLiteral("हिन्दी")},
        {QStringLiteral("x.ไทย์"), QStringLiteral("ไทย์")},
        {QStringLiteral("x.𐐀𐐁"), QStringLiteral("𐐀𐐁")},
        {QStringLiteral("x.") + QString::fromUcs4(std::u32string(16, U'𐐀').c_str(), 16),
         QString::fromUcs4(std::u32string(16, U'𐐀').c_str(), 16)},
        {QStringLiteral("x.िab"), QString()},
        {QStringLiteral("x.😀"), QString()},
    };
    for (const auto& [name, ext] : exts) EXPECT_EQ(attachmentExtension(name), ext) << name.toStdString();
    // A temporary file's form: the prefix, five hexadecimal digits, the dot
    // and the extension; the dot stays without one.
    for (const auto& [name, ext] : exts) {
        // With an empty extension the pattern reduces to ^ATT[0-9A-F]{5}\.$, so the dot must still
        // be there.
        const QString stored = attachmentName(QStringLiteral("ATT"), name);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^ATT[0-9A-F]{5}\\.") + ext + QLatin1Char('$'))
                        .match(stored)
                        .hasMatch())
            << stored.toStdString();
    }
    // Taken at random: names for one attachment differ.
    QSet<QString> names;
    // Sixteen draws for one name; the test needs only two of them to differ.
    for (int i = 0; i < 16; ++i)
        names.insert(attachmentName(QStringLiteral("ATT"), QStringLiteral("report.pdf")));
    EXPECT_GT(names.size(), 1) << "every name the same: " << names.begin()->toStdString();
}

// The window is built without being shown: Form_Activate is called directly and every node is
// expanded so that all tree texts are laid out and checked.
TEST_F(OutlookWindowTest, TextsFit) {
    fill(3);
    test::expectTextsFit([&] {
        auto* w = new frmOutlook(session, [] { return nullptr; });
        w->Form_Activate();
        w->TreeView1->expandAll();
        return w;
    });
}

} // namespace
