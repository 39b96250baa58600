// One installation whose programs two accounts of the site's group run: the
// first made its db folder and data-source store for itself alone, and the
// site then shared the folder as the README says. Until a program of the
// first account gives the store the folder's group, the second account is
// told which file it may not open and why; after that both read it.

#include "admin/Module1.h"
#include "admin/frmODBCLogon.h"
#include "core/settings/DSNStore.h"
#include "platform/ui/Prompt.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OtherAccount.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestEnv.h"
#include "core/Outcome.h"

#include <QComboBox>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace mirl::test {
namespace {

QString storeOf(const QString& installation) {
    return installation + QStringLiteral("/db/DSN.db");
}

QStringList listedSources(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// The second account opens the administration program's log-in. "refused":
// the store is not yet the group's; "listed": it is.
TEST(SharedDataSourcesChild, DISABLED_Run) {
    const QString installation = qEnvironmentVariable("MIRL_SITE_INSTALLATION");
    qputenv("MIRL_HOME", QFile::encodeName(installation));
    const bool refused = qEnvironmentVariable("MIRL_SITE_EXPECT") == QLatin1String("refused");
    LogCapture log;
    ScriptedPrompt prompt;
    if (refused)
        prompt.answer(ui::vbOK, QStringLiteral("GetDSNs: -2147467259 - unable to open database file ") +
                                    storeOf(installation) + QStringLiteral(": Permission denied"));
    admin::AdminSession s;
    admin::frmODBCLogon dlg(s);
    if (refused) {
        EXPECT_EQ(prompt.boxes().size(), 1);
        EXPECT_EQ(dlg.cboDSNList->count(), 0);
        EXPECT_NE(log.lineWith({storeOf(installation), QStringLiteral("Permission denied")}), QString());
    } else {
        EXPECT_EQ(listedSources(dlg.cboDSNList), QStringList{QStringLiteral("Main")});
        EXPECT_TRUE(prompt.boxes().isEmpty()) << prompt.texts().join('\n').toStdString();
    }
}

TEST(SharedDataSources, BothAccountsReadTheStoreOnceTheFirstGaveItTheFoldersGroup) {
    OtherAccount other;
    if (!other.available()) {
        if (runningUnderCi()) FAIL() << other.why().toStdString();
        GTEST_SKIP() << other.why().toStdString();
    }
    const QString installation = freshDir(QStringLiteral("installation"));
    other.openPathTo(installation);
    qputenv("MIRL_HOME", QFile::encodeName(installation));
    const QString store = storeOf(installation);
    const auto mode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(store).constData(), &st), 0);
        return std::make_pair(QString::number(st.st_mode & 07777, 8), st.st_gid);
    };

    // The first program started makes the folder and the store for its account.
    ASSERT_TRUE(core::CheckDSNDB().isDone());
    {
        core::DSNStore s(store);
        s.add({QStringLiteral("Main"), QStringLiteral("Provider=SQLite;Data Source=/srv/mirl/Mirl.db"),
               QStringLiteral("the site"), QStringLiteral("/srv/mirl/Images")});
    }
    EXPECT_EQ(mode().first, QStringLiteral("600"));
    // The site shares the folder: chgrp mirl db && chmod 2770 db.
    const QByteArray db = QFile::encodeName(installation + QStringLiteral("/db"));
    ASSERT_EQ(::chown(db.constData(), uid_t(-1), other.siteGroup()), 0);
    ASSERT_EQ(::chmod(db.constData(), 02770), 0);

    QProcessEnvironment env;
    env.insert(QStringLiteral("MIRL_SITE_INSTALLATION"), installation);
    env.insert(QStringLiteral("MIRL_SITE_EXPECT"), QStringLiteral("refused"));
    ChildRun r = other.run(QStringLiteral("SharedDataSourcesChild.DISABLED_Run"), env, 022);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();

    // A program of the first account starts again.
    ASSERT_TRUE(core::CheckDSNDB().isDone());
    EXPECT_EQ(mode(), std::make_pair(QStringLiteral("660"), other.siteGroup()));
    env.insert(QStringLiteral("MIRL_SITE_EXPECT"), QStringLiteral("listed"));
    r = other.run(QStringLiteral("SharedDataSourcesChild.DISABLED_Run"), env, 077);
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_EQ(core::DSNStore(store).names(), QStringList{QStringLiteral("Main")});
}

} // namespace
} // namespace mirl::test
