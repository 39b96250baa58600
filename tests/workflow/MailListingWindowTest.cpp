// The two mail windows listing a folder of the test Dovecot server that
// holds a forward of a forward 31 levels deep beside a small message: the
// server's structure of the chain nests deeper than the IMAP reader builds,
// and both windows still list every message as itself.

#include "core/Session.h"
#include "platform/mail/ImapStore.h"
#include "tests/platform/mail/MailFixtures.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/workflow/MailWindows.h"
#include "workflow/MailAccounts.h"
#include "workflow/frmExchangeBrowse2.h"
#include "workflow/frmOutlook.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QUuid>

#include <gtest/gtest.h>

using namespace mirl;
using namespace mirl::workflow;
namespace user = mirl::test::user;

namespace {

QStringList column(QTreeWidget* list, int c) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(c);
    out.sort();
    return out;
}

TEST(MailListingWindowTest, BothWindowsListEveryMessageOfAFolderHoldingADeepForwardChain) {
    const auto account = test::testImapAccount();
    if (!account) GTEST_SKIP() << "no IMAP server (source scripts/test.d/dovecot.sh)";
    auto store = std::make_shared<mail::ImapStore>(*account);
    // A folder of the test's own: the account is shared by the process's tests.
    const QString folder = store->createFolder(QString(), QStringLiteral("d") + QUuid::createUuid().toString(QUuid::Id128).left(8));
    store->append(folder, test::forwardChain(31), false);
    store->append(folder,
                  test::simpleMail(QStringLiteral("Small"), QStringLiteral("Sender B"),
                                   QDateTime(QDate(2003, 9, 30), QTime(9, 0), Qt::UTC)),
                  false);
    setMailNamespaceFactory([store] { return mail::MailNamespace(QStringLiteral("tester"), {store}); });
    core::Session session;
    test::ScriptedPrompt prompt;
    const QString chain = QStringLiteral("Fwd: ").repeated(31) + QStringLiteral("Level 0");

    frmOutlook outlook(session, [] { return nullptr; });
    test::openAsTheProgramDoes(outlook, outlook.TreeView1);
    test::listFolder(outlook, folder);
    EXPECT_EQ(column(outlook.ListView1, 0), (QStringList{QStringLiteral("Sender 31"), QStringLiteral("Sender B")}));
    EXPECT_EQ(column(outlook.ListView1, 1), (QStringList{chain, QStringLiteral("Small")}));
    user::click(outlook.cmdCancel);

    frmExchangeBrowse2 older(session, [] { return nullptr; });
    test::openAsTheProgramDoes(older, older.tvFolder);
    test::clickFolder(older, store->storeId());
    test::clickFolder(older, folder);
    EXPECT_EQ(column(older.lvItems, 0), (QStringList{QStringLiteral("Sender 31"), QStringLiteral("Sender B")}));
    EXPECT_EQ(column(older.lvItems, 1), (QStringList{QStringLiteral("0"), QStringLiteral("0")}));
    EXPECT_EQ(column(older.lvItems, 2), (QStringList{chain, QStringLiteral("Small")}));

    EXPECT_TRUE(prompt.texts().isEmpty()) << prompt.texts().join('\n').toStdString();
    setMailNamespaceFactory({});
}

} // namespace
