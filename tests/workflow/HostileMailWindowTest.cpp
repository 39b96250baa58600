// The two e-mail windows against an IMAP server of our own on 127.0.0.1
// that answers as a malicious or broken one would: a folder tree that names
// INBOX as its own child and nests "Inbox" without end shows bounded, read
// in one listing; a server that stalls freezes no window, Cancel closes it
// at once and drops the read; a server that trickles ends the action at its
// one deadline with a box that says so. Each case bounds memory and prints
// the peak it measured. The account's stall time and deadline are an hour
// but where a case sets the deadline: a case ends only by what it tests
// (the tree's bounds, the refusal, Cancel, that deadline), however loaded
// the machine.

#include "core/Session.h"
#include "platform/mail/ImapStore.h"
#include "tests/support/FakeImap.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/workflow/MailWindows.h"
#include "workflow/MailAccounts.h"
#include "workflow/MessageList.h"
#include "workflow/frmExchangeBrowse2.h"
#include "workflow/frmOutlook.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <future>
#include <iostream>

using namespace mirl;
using namespace mirl::workflow;
using test::FakeServer;
using test::ImapReply;
using test::Peer;
namespace user = mirl::test::user;

namespace {

constexpr qint64 MB = 1 << 20;

class HostileMailWindowTest : public ::testing::Test {
protected:
    // The windows read the account on `server` instead of the user's stores.
    void useServer(const FakeServer& server, int deadlineMs = test::kAnHourMs,
                   mail::ImapAccount::Security security = mail::ImapAccount::Security::None) {
        mail::ImapAccount a = test::fakeImapAccount(server);
        a.deadlineMs = deadlineMs;
        a.security = security;
        store = std::make_shared<mail::ImapStore>(a);
        setMailNamespaceFactory([s = store] { return mail::MailNamespace(QStringLiteral("mallory"), {s}); });
    }
    ~HostileMailWindowTest() override { setMailNamespaceFactory({}); }

    QString inbox() const { return store->storeId() + mail::kIdSeparator + QStringLiteral("INBOX"); }

    // How deep the tree goes below `node`, and how many nodes it has there.
    static std::pair<int, int> shape(QTreeWidgetItem* node) {
        int deepest = 0, count = 0;
        QList<std::pair<QTreeWidgetItem*, int>> stack{{node, 0}};
        while (!stack.isEmpty()) {
            const auto [n, depth] = stack.takeLast();
            deepest = std::max(deepest, depth);
            count += depth > 0;
            for (int i = 0; i < n->childCount(); ++i)
                stack.append({n->child(i), depth + 1});
        }
        return {deepest, count};
    }

    std::shared_ptr<mail::ImapStore> store;
    core::Session session;
    test::ScriptedPrompt prompt;
};

TEST_F(HostileMailWindowTest, BothWindowsShowABoundedTreeOfAServerThatNamesInboxAsItsOwnChild) {
    FakeServer server(test::imapScript(test::loopingFolders));
    useServer(server);

    // The message browser: the store's top folders and the folders below
    // each Inbox, which here go on and on.
    frmOutlook outlook(session, [] { return nullptr; });
    test::openAsTheProgramDoes(outlook, outlook.TreeView1);
    ASSERT_TRUE(outlook.isVisible());
    QTreeWidgetItem* storeNode = outlook.findNode(store->storeId());
    ASSERT_NE(storeNode, nullptr);
    const auto [outlookDepth, outlookCount] = shape(storeNode);
    EXPECT_EQ(outlookDepth, 32);
    EXPECT_EQ(outlookCount, 32 + 1); // and Archive
    EXPECT_EQ(storeNode->child(0)->text(0), QStringLiteral("Inbox (1)"));
    EXPECT_EQ(server.connections(), 1);
    test::listFolder(outlook, inbox()); // the window still answers
    EXPECT_EQ(outlook.windowTitle(), QStringLiteral("Outlook - Inbox (1)"));

    // The older window: the store's whole tree on its node's click.
    frmExchangeBrowse2 older(session, [] { return nullptr; });
    test::openAsTheProgramDoes(older, older.tvFolder);
    const int before = server.connections();
    test::clickFolder(older, store->storeId());
    ASSERT_TRUE(older.isVisible());
    const auto [olderDepth, olderCount] = shape(older.findNode(store->storeId()));
    EXPECT_EQ(olderDepth, 32);
    EXPECT_EQ(olderCount, 32 + 1);
    EXPECT_EQ(server.connections(), before + 1);

    EXPECT_TRUE(prompt.texts().isEmpty()) << prompt.texts().join('\n').toStdString();
    if (test::kMemoryMeasured) { EXPECT_LT(server.peakRssGrowth(), 64 * MB); }
    std::cout << "peak memory growth, a looping folder tree in both windows: " << server.peakRssGrowth() / double(MB)
              << " MB" << std::endl;
}

// A server that appends responses in clear to its OK to STARTTLS (a
// folder, a message) as a man in the middle would: the message browser
// shows none of them, says why the server was refused, and answers.
TEST_F(HostileMailWindowTest, ClearTextAfterStartTlsShowsNothingAndTheBrowserSaysWhy) {
    FakeServer server(test::imapScript([](Peer& p, const QByteArray& tag, const QByteArray& command) {
        if (!command.toUpper().startsWith("STARTTLS")) return ImapReply::Plain;
        if (p.send(tag + " OK Begin TLS\r\nA2 OK\r\n* LIST () \"/\" \"INJECTED\"\r\nA3 OK\r\n")) p.startTls();
        return ImapReply::HangUp;
    }));
    useServer(server, test::kAnHourMs, mail::ImapAccount::Security::StartTls);
    prompt.answer(ui::vbOK, QStringLiteral("sent data in clear after agreeing to STARTTLS"));
    frmOutlook w(session, [] { return nullptr; });
    const qint64 peak = test::peakGrowthDuring([&] { test::openAsTheProgramDoes(w, w.TreeView1); });
    if (test::kMemoryMeasured) { EXPECT_LT(peak, 64 * MB); }
    std::cout << "peak memory growth, clear text after STARTTLS in the message browser: " << peak / double(MB) << " MB"
              << std::endl;
    ASSERT_TRUE(w.isVisible());
    EXPECT_TRUE(w.TreeView1->findItems(QStringLiteral("INJECTED"), Qt::MatchContains | Qt::MatchRecursive).isEmpty());
    user::click(w.cmdCancel);
    EXPECT_FALSE(w.isVisible());
}

// A server that answers EXAMINE with nothing at all: the folder's click
// returns at once, the window keeps answering, and Cancel closes it and
// drops the read (the server sees the client hang up), which nothing else
// would end within the hour of the stall time and deadline. The waits
// below only guard against a hang.
TEST_F(HostileMailWindowTest, AStalledServerFreezesNoWindowAndCancelClosesIt) {
    std::promise<void> examined, hungUp;
    std::future<void> reading = examined.get_future(), dropped = hungUp.get_future();
    FakeServer server(test::imapScript([&](Peer& p, const QByteArray& tag, const QByteArray& command) {
        const QByteArray upper = command.toUpper();
        if (upper.startsWith("LIST") && !upper.startsWith("LIST \"\" \"\""))
            return p.send("* LIST () \".\" INBOX\r\n" + tag + " OK\r\n") ? ImapReply::Sent : ImapReply::HangUp;
        if (!upper.startsWith("EXAMINE")) return ImapReply::Plain;
        examined.set_value();
        while (p.wait(50)) {
        }
        hungUp.set_value();
        return ImapReply::HangUp;
    }));
    useServer(server);
    frmExchangeBrowse2 w(session, [] { return nullptr; });
    test::openAsTheProgramDoes(w, w.tvFolder);
    test::clickFolder(w, store->storeId());

    test::clickNode(w.tvFolder, w.findNode(inbox()));
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(w.working());
    EXPECT_FALSE(w.tvFolder->isEnabled()); // no second read meanwhile
    user::click(w.cmdCancel);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_FALSE(w.working());
    EXPECT_EQ(dropped.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(prompt.texts().isEmpty()) << prompt.texts().join('\n').toStdString();
}

// A server that sends a byte now and then: opening the folder (its look-up,
// its search and its summaries, each on a connection of its own) ends at
// the action's one deadline (the stall time is an hour), the box says why,
// and the window is usable again.
TEST_F(HostileMailWindowTest, ATricklingServerEndsTheListingAtItsOneDeadline) {
    FakeServer server(test::imapScript([](Peer& p, const QByteArray& tag, const QByteArray& command) {
        const QByteArray upper = command.toUpper();
        if (upper.startsWith("LIST") && !upper.startsWith("LIST \"\" \"\""))
            return p.send("* LIST () \".\" Drafts\r\n" + tag + " OK\r\n") ? ImapReply::Sent : ImapReply::HangUp;
        if (!upper.startsWith("EXAMINE")) return ImapReply::Plain;
        if (!p.send("* OK")) return ImapReply::HangUp;
        while (p.wait(20) && p.send(" ")) {
        }
        return ImapReply::HangUp;
    }));
    useServer(server, 1000);
    frmOutlook w(session, [] { return nullptr; });
    test::openAsTheProgramDoes(w, w.TreeView1);

    prompt.answer(ui::vbOK, QStringLiteral("did not finish its answer within 1 seconds"));
    test::listFolder(w, store->storeId() + mail::kIdSeparator + QStringLiteral("Drafts"));
    EXPECT_TRUE(w.TreeView1->isEnabled());
    EXPECT_TRUE(w.ListView1->isEnabled());
    EXPECT_TRUE(w.cmdCancel->isEnabled());
}

// A message whose Subject is 10 MB of words, in a folder of a server that
// sends each header field asked for whole, whatever count the request
// gives: both windows
// list it with the Subject's start, the list column is handed no more than
// it can show, and the row is drawn on the window's thread in no time
// (printed; it took 30 s and more when the whole Subject was laid out).
TEST_F(HostileMailWindowTest, ARowOfATenMegabyteSubjectIsDrawnAtOnce) {
    const QByteArray words = QByteArray(" word").repeated(14) + "\r\n";
    const QByteArray message = "From: Long <long@example.org>\r\nTo: x@example.org\r\nSubject: Begins" +
                               words.repeated(10 * MB / words.size()) +
                               "Date: Mon, 29 Sep 2003 09:00:00 +0000\r\n\r\nThe body.\r\n";
    FakeServer server(
        test::inboxServer("5", [&](const QByteArray& command) { return test::fetchAsAsked(command, "5", message); }));
    useServer(server);
    // How long the window's thread takes to draw the list, and what its
    // Subject column was handed.
    const auto drawn = [](QTreeWidget* list, int column) {
        EXPECT_EQ(list->topLevelItemCount(), 1);
        QTreeWidgetItem* row = list->topLevelItem(0);
        if (!row) return;
        EXPECT_TRUE(row->text(column).startsWith(QLatin1String("Begins word word")));
        EXPECT_LE(row->text(column).size(), kListText);
        QElapsedTimer clock;
        clock.start();
        list->viewport()->repaint();
        const qint64 ms = clock.elapsed();
        std::cout << "a row of a 10 MB Subject drawn in " << ms << " ms" << std::endl;
        EXPECT_LT(ms, 10000); // a generous bound: seconds of freeze would show
    };

    frmExchangeBrowse2 older(session, [] { return nullptr; });
    test::openAsTheProgramDoes(older, older.tvFolder);
    test::clickFolder(older, store->storeId());
    test::clickFolder(older, inbox());
    drawn(older.lvItems, 2);

    frmOutlook outlook(session, [] { return nullptr; });
    test::openAsTheProgramDoes(outlook, outlook.TreeView1);
    test::listFolder(outlook, inbox());
    drawn(outlook.ListView1, 1);
    EXPECT_TRUE(prompt.texts().isEmpty()) << prompt.texts().join('\n').toStdString();
}

// A folder of two messages whose server answers the second's structure
// nested deeper than the reader builds, in the message's own parts, or
// leaves it out of an answer that ends OK (a second client expunged it
// between the search and the fetch): both windows list the first as usual
// and the second as a row that says it cannot be listed and why (its tool
// tip both), and no box interrupts.
TEST_F(HostileMailWindowTest, AMessageWhoseAnswerCannotBeReadListsAsARowThatSaysWhy) {
    QByteArray deep = "(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"us-ascii\") NIL NIL \"7BIT\" 1 1)";
    for (int i = 0; i < 70; ++i) deep = '(' + deep + " \"MIXED\")";
    const struct {
        const char* name;
        QByteArray six; // the answer for message 6
        const char* why;
    } cases[] = {
        {"nested too deeply",
         "* 2 FETCH (UID 6 FLAGS (\\Seen) INTERNALDATE \"30-Sep-2003 09:00:00 +0000\" BODYSTRUCTURE " + deep + ")\r\n",
         "The mail server's answer is nested too deeply."},
        {"left out", "", "The message is no longer in the folder (another program may have moved or deleted it)."},
    };
    const auto rows = [](QTreeWidget* list, int column) {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(column);
        out.sort();
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(test::inboxServer("5 6", [&](const QByteArray& command) {
            QByteArray answer;
            for (const QByteArray& uid : test::fetchedUids(command))
                answer += uid == "6" ? c.six
                                     : test::fetchAsAsked(command, uid,
                                                          "From: Plain <p@example.org>\r\nSubject: Readable\r\n\r\nHi.\r\n");
            return answer;
        }));
        useServer(server);
        const QString why = QString::fromUtf8(c.why);
        const QString cannot = QStringLiteral("(cannot be listed)");

        frmOutlook outlook(session, [] { return nullptr; });
        test::openAsTheProgramDoes(outlook, outlook.TreeView1);
        test::listFolder(outlook, inbox());
        EXPECT_EQ(rows(outlook.ListView1, 1), (QStringList{QStringLiteral("Readable"), why}));
        EXPECT_EQ(rows(outlook.ListView1, 0), (QStringList{cannot, QStringLiteral("Plain")}));
        const QList<QTreeWidgetItem*> unreadable = outlook.ListView1->findItems(cannot, Qt::MatchExactly);
        ASSERT_EQ(unreadable.size(), 1);
        EXPECT_EQ(unreadable[0]->toolTip(2), QStringLiteral("This message cannot be listed: ") + why);
        user::click(outlook.cmdCancel);

        frmExchangeBrowse2 older(session, [] { return nullptr; });
        test::openAsTheProgramDoes(older, older.tvFolder);
        test::clickFolder(older, store->storeId());
        test::clickFolder(older, inbox());
        EXPECT_EQ(rows(older.lvItems, 2), (QStringList{QStringLiteral("Readable"), why}));
        EXPECT_EQ(rows(older.lvItems, 0), (QStringList{cannot, QStringLiteral("Plain")}));
        EXPECT_EQ(rows(older.lvItems, 1), (QStringList{QString(), QStringLiteral("0")}));
        EXPECT_TRUE(prompt.texts().isEmpty()) << prompt.texts().join('\n').toStdString();
    }
}

} // namespace
