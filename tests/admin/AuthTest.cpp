// The authentication dialog on both database kinds: the stored mode and
// directory source, and accounts imported from a directory (a fake one, and
// the OpenLDAP server that scripts/test starts).

#include "tests/admin/AdminEnv.h"

#include "admin/frmAuth.h"
#include "admin/frmUser.h"
#include "core/accounts/UserAccounts.h"
#include "cipher/PassPhrase.h"
#include "core/accounts/PasswordHash.h"
#include "core/identity/DirectorySources.h"
#include "platform/directory/AccountName.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/settings/Registry.h"
#include "platform/ui/PeerTask.h"
#include "platform/ui/WorkAside.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TextFit.h"
#include "tests/support/WriterSeams.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeLdap.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QThreadPool>
#include <QTreeWidget>

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace mirl::test {
namespace {

admin::frmAuth& authDialog(QDialog& d) {
    return dynamic_cast<admin::frmAuth&>(d);
}

QStringList listed(const QTreeWidget* list) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// Ticks the accounts: each clicked, then Space.
void tick(QTreeWidget* list, const QStringList& names) {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (!names.contains(list->topLevelItem(i)->text(0))) continue;
        user::click(list, list->topLevelItem(i));
        user::pressHere(Qt::Key_Space);
        EXPECT_EQ(list->topLevelItem(i)->checkState(0), Qt::Checked);
    }
}

// Chooses a source; its accounts are listed on a worker thread.
void chooseSource(admin::frmAuth& a, const QString& domain) {
    pick(a.cboDomains, domain);
    ui::PeerTask::waitForAll();
}

} // namespace

class Auth : public AdminTest {
protected:
    void SetUp() override {
        AdminTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        connectAsAdmin();
        conn().exec(QStringLiteral("delete from tblauth"));
        dir.addUser(QStringLiteral("corp"), QStringLiteral("ann"), QStringLiteral("Ann New"), QStringLiteral("x"));
        dir.addUser(QStringLiteral("corp"), QStringLiteral("bo"), QStringLiteral("Bo O'Hara"),
                    QStringLiteral("Left, \"for now\""), true);
        dir.addUser(QStringLiteral("corp"), QStringLiteral("cy"), QStringLiteral("Cy"), QString());
        dir.addUser(QStringLiteral("lab"), QStringLiteral("dee"));
        directory::setDirectory(&dir);
    }
    void TearDown() override {
        directory::setDirectory(nullptr);
        AdminTest::TearDown();
    }
    // Ticks every account `source` lists and saves; the box that names the
    // accounts not imported.
    QString importEveryListed(const QString& source) {
        modal->then("frmAuth", [&](QDialog& d) {
            admin::frmAuth& a = authDialog(d);
            clickBox(a.optAuth1);
            chooseSource(a, source);
            tick(a.lvwAD, listed(a.lvwAD));
            prompt->answer(ui::vbOK, QStringLiteral("These accounts were not imported"));
            user::click(a.cmdSave);
        });
        choose({"Edit", "Authentication Settings"});
        EXPECT_FALSE(prompt->pending());
        return prompt->boxes().isEmpty() ? QString() : prompt->boxes().last().text;
    }
    directory::FakeDirectory dir;
};

TEST_P(Auth, ModeAndSourceAreSavedAndTickedAccountsImported) {
    const int staff = addGroup(conn(), QStringLiteral("Staff"), Rights{.scan = true});
    addUser(conn(), QStringLiteral("ANN"), QStringLiteral("Ann Local"), QStringLiteral("pw"), staff, 1);
    pressNode(QStringLiteral("Auth"));
    modal->then("frmAuth", [&](QDialog& d) {
        admin::frmAuth& a = authDialog(d);
        EXPECT_EQ(a.windowTitle(), QStringLiteral("Authentication"));
        // An empty table: own log-in, nothing to choose from.
        EXPECT_TRUE(a.optAuth0->isChecked());
        EXPECT_FALSE(a.cboDomains->isEnabled());
        EXPECT_FALSE(a.lvwAD->isEnabled());
        EXPECT_TRUE(a.cmdSave->isEnabled());
        EXPECT_EQ(a.cboDomains->count(), 2); // the directory's sources

        clickBox(a.optAuth1);
        EXPECT_TRUE(a.cboDomains->isEnabled());
        EXPECT_FALSE(a.cmdSave->isEnabled());
        chooseSource(a, QStringLiteral("corp"));
        EXPECT_EQ(listed(a.lvwAD), (QStringList{"ann", "bo", "cy"}));
        EXPECT_TRUE(a.cmdSave->isEnabled());
        EXPECT_EQ(a.lvwAD->topLevelItem(1)->data(0, Qt::UserRole).toString(), QStringLiteral("Disabled"));
        tick(a.lvwAD, {"ann", "bo", "cy"});
        // The directory's ann is not the local ANN: told, not imported.
        prompt->answer(ui::vbOK, QStringLiteral("These accounts were not imported:\nann differs only in letter case "
                                                "from the account \"ANN\""));
        user::click(a.cmdSave);
        EXPECT_EQ(a.result(), QDialog::Accepted);
    });
    choose({"Edit", "Authentication Settings"});
    EXPECT_FALSE(modal->pending());

    // The local ANN is left alone; the others come in without a usable password.
    EXPECT_EQ(rows(QStringLiteral("select username, fullname, userdesc, grpid, acctstat, os, authsrc from tbluser "
                                  "where username <> ? order by userid"),
                   {kAdmin}),
              (QStringList{QStringLiteral("ANN|Ann Local||%1|1||").arg(staff),
                           "bo|Bo O'Hara|Left, \"for now\"|0|0|W|corp", "cy|Cy||0|1|W|corp"}));
    for (const char* name : {"bo", "cy"}) {
        const QString pwd =
            conn().scalar(QStringLiteral("select pwd from tbluser where username=?"), {QLatin1String(name)}).toString();
        for (const QString& guess : {QString(), QStringLiteral("kqz7"), pwd})
            EXPECT_FALSE(core::verifyPassword(guess, pwd)) << name;
    }
    EXPECT_EQ(rows(QStringLiteral("select authmode, authdom, authuser from tblauth")),
              QStringList{QStringLiteral("2|%1|%2").arg(cipher::encipherStored(QStringLiteral("corp")), kAdmin)});
    EXPECT_EQ(console().listText(0), QStringLiteral("Use Windows Authentication"));

    // Opening again shows the stored source with its accounts; saving twice keeps one row.
    for (int i = 0; i < 2; ++i) {
        modal->then("frmAuth", [&](QDialog& d) {
            admin::frmAuth& a = authDialog(d);
            ui::PeerTask::waitForAll();
            EXPECT_TRUE(a.optAuth1->isChecked());
            EXPECT_EQ(a.cboDomains->currentText(), QStringLiteral("corp"));
            EXPECT_EQ(a.lvwAD->topLevelItemCount(), 3);
            user::click(a.cmdSave);
        });
        doubleClickEntry(0);
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from tblauth")).toInt(), 1);

    // Back to the own log-in: the source is still written; Close changes nothing.
    modal->then("frmAuth", [&](QDialog& d) {
        clickBox(authDialog(d).optAuth0);
        EXPECT_FALSE(authDialog(d).cboDomains->isEnabled());
        user::click(authDialog(d).cmdSave);
    });
    doubleClickNode(QStringLiteral("Auth"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select authmode from tblauth")).toInt(), 1);
    modal->then("frmAuth", [&](QDialog& d) {
        clickBox(authDialog(d).optAuth1);
        chooseSource(authDialog(d), QStringLiteral("lab"));
        tick(authDialog(d).lvwAD, {"dee"});
        user::click(authDialog(d).cmdClose);
    });
    choose({"Edit", "Authentication Settings"});
    EXPECT_EQ(conn().scalar(QStringLiteral("select authmode from tblauth")).toInt(), 1);
    EXPECT_TRUE(conn().scalar(QStringLiteral("select userid from tbluser where username='dee'")).isNull());
}

TEST_P(Auth, AnUnreachableDirectoryIsTold) {
    conn().exec(QStringLiteral("insert into tblauth (authmode, authdom) values (2, ?)"),
                {cipher::encipherStored(QStringLiteral("CORP"))});
    dir.failWith(directory::Lookup::Unreachable, 51, QStringLiteral("Network is unreachable"));
    modal->then("frmAuth", [&](QDialog& d) {
        ui::PeerTask::waitForAll();
        EXPECT_EQ(authDialog(d).cboDomains->currentText(), QStringLiteral("corp"));
        EXPECT_EQ(authDialog(d).lvwAD->topLevelItemCount(), 0);
        user::click(authDialog(d).cmdClose);
    });
    prompt->answer(ui::vbOK, QStringLiteral("DispADUsers: 51 - Network is unreachable"));
    choose({"Edit", "Authentication Settings"});
}

TEST_P(Auth, AccountsOfAnLdapSourceAreImported) {
    const QString uri = qEnvironmentVariable("MIRL_TEST_LDAP");
    if (uri.isEmpty()) {
        if (runningUnderCi()) FAIL() << "MIRL_TEST_LDAP is not set: the OpenLDAP test server did not start";
        GTEST_SKIP() << "MIRL_TEST_LDAP is not set (scripts/test starts an OpenLDAP server)";
    }
    directory::setDirectory(nullptr);
    core::DirectorySource corp;
    corp.label = QStringLiteral("corp");
    corp.kind = core::DirectorySource::Kind::Ldap;
    corp.uri = uri;
    corp.baseDN = QStringLiteral("ou=people,") + qEnvironmentVariable("MIRL_TEST_LDAP_BASE");
    corp.bindDN = QStringLiteral("cn=reader,") + qEnvironmentVariable("MIRL_TEST_LDAP_BASE");
    core::DirectorySource local;
    local.label = QStringLiteral("local");
    core::saveDirectorySources({corp, local});
    EXPECT_TRUE(core::directorySources().first().bindPassword.isEmpty());
    // The reading account stores its bind password as the README says:
    // "Mirl2004 --store-directory-password corp", typed or piped in. A label
    // that is not an LDAP source stores nothing.
    char program[] = "Mirl2004";
    char option[] = "--store-directory-password";
    char nss[] = "local";
    char label[] = "corp";
    char* wrong[] = {program, option, nss, nullptr};
    EXPECT_EQ(test::withInput("reader-pw\n", [&] { return core::storeBindPasswordCommand(3, wrong); }), 2);
    char* argv[] = {program, option, label, nullptr};
    EXPECT_EQ(test::withInput("reader-pw\n", [&] { return core::storeBindPasswordCommand(3, argv); }), 0);
    EXPECT_EQ(core::directorySources().first().bindPassword, QStringLiteral("reader-pw"));
    // The password is the saving account's alone: nothing of it in the
    // machine-wide file, and the per-user file is readable by its owner only.
    const QString key = QStringLiteral("Software\\Mirl 2004\\Directory\\corp");
    QFile machine(settings::Registry::fileFor(settings::Hive::LocalMachine, key));
    ASSERT_TRUE(machine.open(QIODevice::ReadOnly));
    EXPECT_FALSE(machine.readAll().contains("BindPassword"));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_FALSE(QFile::permissions(settings::Registry::fileFor(settings::Hive::CurrentUser, key)) & others);

    modal->then("frmAuth", [&](QDialog& d) {
        admin::frmAuth& a = authDialog(d);
        EXPECT_EQ(a.cboDomains->count(), 2);
        clickBox(a.optAuth1);
        chooseSource(a, QStringLiteral("corp"));
        EXPECT_EQ(listed(a.lvwAD), (QStringList{"alice", "bob", "carol", "dave", "eve"}));
        tick(a.lvwAD, {"alice", "bob", "dave"});
        user::click(a.cmdSave);
    });
    choose({"Edit", "Authentication Settings"});
    EXPECT_EQ(rows(QStringLiteral("select username, fullname, acctstat, authsrc from tbluser where authsrc is not null "
                                  "order by username")),
              (QStringList{"alice|Alice Archer|1|corp", "bob|Bob Baker|0|corp", "dave|Dave Dyer|0|corp"}));
}

// One LDAP directory, offered as the source "corp".
class OneLdapSource final : public directory::Directory {
public:
    explicit OneLdapSource(directory::LdapConfig c) : ldap_(std::move(c)) {}
    directory::Lookup findUser(const QString& domain, const QString& user) const override {
        return ldap_.findUser(domain, user);
    }
    QStringList domains() const override { return {QStringLiteral("corp")}; }
    directory::Listing listUsers(const QString& domain) const override { return ldap_.listUsers(domain); }

private:
    directory::LdapDirectory ldap_;
};

// The one rule of account names at both doors, over one table: every name
// imported from the OpenLDAP server (ou=names, ou=more-names, ou=capitals,
// in the table's order) and typed in the user dialog key by key (pasted
// where no key gives it), beside the accounts admin, jdoe, jmorton, jkim and
// the Latin twins of the capitals. A name refused is told in the
// same words at both doors: a line of the import's box (left out at the
// listing or refused at the import), and the user dialog's box.
TEST_P(Auth, EveryNameKeepsOneRuleTypedOrImported) {
    const QString uri = qEnvironmentVariable("MIRL_TEST_LDAP");
    if (uri.isEmpty()) {
        if (runningUnderCi()) FAIL() << "MIRL_TEST_LDAP is not set: the OpenLDAP test server did not start";
        GTEST_SKIP() << "MIRL_TEST_LDAP is not set (scripts/test starts an OpenLDAP server)";
    }
    // Their passwords play no part (and hashing them would take a while);
    // their keys are stored as the doors store them.
    for (const QString& name : {QStringLiteral("admin"), QStringLiteral("jdoe"), QStringLiteral("jmorton"),
                                QStringLiteral("jkim"), QStringLiteral("tom"), QStringLiteral("sam"),
                                QStringLiteral("emma"), QStringLiteral("mom"), QStringLiteral("max"),
                                QStringLiteral("tim"), QStringLiteral("mike"), QStringLiteral("otis"),
                                QStringLiteral("\u00D6laf")}) {
        const directory::NameKeys k = directory::nameKeys(name);
        conn().exec(QStringLiteral("insert into tbluser (username, fullname, pwd, grpid, acctstat, namekey, lookkey, "
                                   "foldkey) values (?, 'Here before', '!locked', 0, 1, ?, ?, ?)"),
                    {name, k.same, k.look, k.foldedLook});
    }
    const QString same = QStringLiteral("="); // the account there is, in another case
    const auto holds = [](const char* code, const char* what) {
        return QStringLiteral("holds <U+%1>, %2").arg(QLatin1String(code), QLatin1String(what));
    };
    const char* hidden = "a character that does not show";
    const char* privateUse = "a character for private use";
    const char* cyrillic = "a Cyrillic letter among Latin ones";
    const QString likeAdmin = QStringLiteral("looks like the account \"admin\"");
    struct Case {
        QString name;
        QString why; // empty: taken
        bool pasted = false;
    };
    // Two directory folders, each within what the import's box lists.
    const std::vector<Case> names = {
        {QStringLiteral("\u0430dmin"), holds("0430", cyrillic)},
        {QStringLiteral("admin\u200B"), holds("200B", hidden)},
        {QStringLiteral("admin\u202E"), holds("202E", hidden)},
        {QStringLiteral("admin\uFFFC"), holds("FFFC", hidden)},
        {QStringLiteral("\uFF41\uFF44\uFF4D\uFF49\uFF4E"), holds("FF41", "which stands for \"a\"")}, // fullwidth
        {QStringLiteral("admin\u3164"), holds("3164", hidden)},
        {QStringLiteral("adm\u0131n"), likeAdmin},                    // dotless i
        {QStringLiteral("\u1D00\u1D05\u1D0D\u026A\u0274"), holds("1D00", "which stands for \"A\"")}, // small capitals
        {QStringLiteral("admin\uE000"), holds("E000", privateUse)},
        // No key gives a code point no character is assigned to.
        {QStringLiteral("admin\u0378"), holds("0378", "to which no character is assigned"), true},
        {QStringLiteral("admin\U000F0000"), holds("F0000", privateUse)},
        {QStringLiteral("admi\u0144"), likeAdmin},
        {QStringLiteral("\u00E4dmin"), likeAdmin},
        {QStringLiteral("admin\u034F"), holds("034F", hidden)},
        {QStringLiteral("admin\u115F"), holds("115F", hidden)},
        {QStringLiteral("admin\u1160"), holds("1160", hidden)},
        {QStringLiteral("admin\uFFA0"), holds("FFA0", hidden)},
        {QStringLiteral("admin\u2800"), holds("2800", hidden)},
        {QStringLiteral("admin\u17B4"), holds("17B4", hidden)},
        {QStringLiteral("admin\uFE0F"), holds("FE0F", hidden)},
        {QStringLiteral("admin\U000E0100"), holds("E0100", hidden)},
        {QStringLiteral("\u0301\u0308"), QStringLiteral("begins with the combining mark <U+0301>")},
        // Typed apart on every keyboard: taken beside jmorton, jkim, jdoe.
        {QStringLiteral("jrnorton"), {}},
        {QStringLiteral("jkirn"), {}},
        {QStringLiteral("jd0e"), {}},
        {QStringLiteral("\u0458d0e"), holds("0458", cyrillic)},
        // Refused before "paypal" is there and after.
        {QStringLiteral("p\u0430ypal"), holds("0430", cyrillic)},
        {QStringLiteral("paypal"), {}},
        {QStringLiteral("p\u0430ypal"), holds("0430", cyrillic)},
        // Real names of ten scripts.
        {QStringLiteral("\u738B\u4F1F"), {}},
        {QStringLiteral("\u0645\u062D\u0645\u062F"), {}},
        {QStringLiteral("\u039D\u03AF\u03BA\u03BF\u03C2"), {}},
        {QStringLiteral("\u0930\u093E\u0939\u0941\u0932"), {}},
        {QStringLiteral("\u30AC\u30C8\u30A6"), {}},
        {QStringLiteral("\u30AB\u30C8\u30A6"), {}},
        {QStringLiteral("\u05D3\u05D5\u05D3"), {}},
        {QStringLiteral("\u0418\u0432\u0430\u043D"), {}},
        {QStringLiteral("\u0E2A\u0E21\u0E0A\u0E32\u0E22"), {}},
        {QStringLiteral("\uAE40\uBBFC\uC900"), {}},
        {QStringLiteral("Jos\u00E9"), {}},
        {QStringLiteral("Admin"), same},
    };
    const std::vector<Case> moreNames = {
        // Joiners where a script spells with them: after a virama, between
        // ra and a virama, between two letters that join; and where they
        // join nothing.
        {QStringLiteral("\u0DC1\u0DCA\u200D\u0DBB\u0DD2\u0DBA\u0DCF\u0DB1\u0DD2"), {}},
        {QStringLiteral("\u09B0\u200D\u09CD\u09AF\u09BE\u099A\u09C7\u09B2"), {}},
        {QStringLiteral("\u0645\u062D\u0645\u062F\u06CC\u200C\u0646\u0698\u0627\u062F"), {}},
        {QStringLiteral("\u0D05\u0D30\u0D41\u0D23\u0D4D\u200D"), {}},
        {QStringLiteral("admin\u200D"), holds("200D", hidden)},
        // ICU's skeleton takes "i" apart from "l", and every keyboard types
        // these apart.
        {QStringLiteral("i.chen"), {}},
        {QStringLiteral("l.chen"), {}},
        {QStringLiteral("rn.ross"), {}},
        {QStringLiteral("m.ross"), {}},
        {QStringLiteral("adrnin"), {}},
        // Compatibility forms, refused as typed with what they stand for.
        {QStringLiteral("\U0001D41A\U0001D41D\U0001D426\U0001D422\U0001D427"), holds("1D41A", "which stands for \"a\"")},
        {QStringLiteral("\u017Farah"), holds("017F", "which stands for \"s\"")},
        {QStringLiteral("bob\U0001D159"), holds("1D159", hidden)},
        {QStringLiteral("."), QStringLiteral("holds no letter or digit")},
        {QStringLiteral(".."), QStringLiteral("holds no letter or digit")},
        // Twelve characters past the first plane fill twelve of the twenty a
        // user name holds, typed as imported.
        {QString::fromUcs4(U"\U00020000\U00020001\U00020002\U00020003\U00020004\U00020005\U00020006\U00020007"
                           U"\U00020008\U00020009\U0002000A\U0002000B"),
         {}},
    };
    const auto likeThe = [](const QString& name) {
        return QStringLiteral("looks like the account %1").arg(directory::quotedName(name));
    };
    const QString hiddenZwj = holds("200D", hidden), hiddenZwnj = holds("200C", hidden);
    const std::vector<Case> capitals = {
        // Capitals (and small letters) of Greek and Cyrillic beside the
        // lower-case Latin names they look like.
        {QStringLiteral("\u03A4\u039F\u039C"), likeThe(QStringLiteral("tom"))},
        {QStringLiteral("\u0422\u041E\u041C"), likeThe(QStringLiteral("tom"))},
        {QStringLiteral("\u0455\u0430\u043C"), likeThe(QStringLiteral("sam"))},
        {QStringLiteral("\u0405\u0410\u041C"), likeThe(QStringLiteral("sam"))},
        {QStringLiteral("\u0415\u041C\u041C\u0410"), likeThe(QStringLiteral("emma"))},
        {QStringLiteral("\u041C\u041E\u041C"), likeThe(QStringLiteral("mom"))},
        {QStringLiteral("\u039C\u0391\u03A7"), likeThe(QStringLiteral("max"))},
        {QStringLiteral("\u0422\u0406\u041C"), likeThe(QStringLiteral("tim"))},
        {QStringLiteral("\u041C\u0406\u041A\u0415"), likeThe(QStringLiteral("mike"))},
        {QStringLiteral("\u041E\u0422\u0406\u0405"), likeThe(QStringLiteral("otis"))},
        // A capital i, which looks like an l, in a name outside ASCII.
        {QStringLiteral("\u00D6Iaf"), likeThe(QStringLiteral("\u00D6laf"))},
        // Joiners that join nothing, beside no account they could pass for.
        {QStringLiteral("zoe\u200D"), hiddenZwj},
        {QStringLiteral("zoe\u200C"), hiddenZwnj},
    };
    const auto verdict = [&](const Case& c) {
        return c.why.isEmpty() ? QStringLiteral("taken") : c.why == same ? QStringLiteral("the account admin") : c.why;
    };

    const auto bothDoors = [&](const QString& folder, const std::vector<Case>& cases) {
        // Imported: each listed account ticked, then Save.
        directory::LdapConfig config;
        config.uri = uri;
        config.baseDN = QStringLiteral("ou=%1,").arg(folder) + qEnvironmentVariable("MIRL_TEST_LDAP_BASE");
        config.bindDN = QStringLiteral("cn=reader,") + qEnvironmentVariable("MIRL_TEST_LDAP_BASE");
        config.bindPassword = QStringLiteral("reader-pw");
        OneLdapSource source(config);
        directory::setDirectory(&source);
        const QStringList box = importEveryListed(QStringLiteral("corp")).split(QLatin1Char('\n'));
        const QStringList imported = rows(QStringLiteral("select username from tbluser where authsrc = 'corp'"));
        int refused = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(directory::spelledOut(c.name).toStdString());
            // A name that counts as one with an account but is not it is told too.
            const bool taken = c.why.isEmpty();
            refused += !taken;
            const QString why = c.why == same ? directory::sameNameText(c.name, QStringLiteral("admin")) : c.why;
            EXPECT_EQ(imported.contains(c.name), taken);
            EXPECT_EQ(box.contains(directory::refusalText(c.name, why)), !taken);
            std::printf("[ name     ] %-36s %s\n", qPrintable(directory::spelledOut(c.name)), qPrintable(verdict(c)));
        }
        EXPECT_EQ(box.size(), 1 + refused) << box.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(rows(QStringLiteral("select fullname from tbluser where username = 'admin'")),
                  QStringList{QStringLiteral("Here before")});
        conn().exec(QStringLiteral("delete from tbluser where authsrc = 'corp'"));

        // Typed: one name after another in the user dialog.
        pressNode(QStringLiteral("Users"));
        modal->then("frmUser", [&](QDialog& d) {
            admin::frmUser& u = dynamic_cast<admin::frmUser&>(d);
            for (const Case& c : cases) {
                SCOPED_TRACE(directory::spelledOut(c.name).toStdString());
                if (c.pasted)
                    user::paste(u.txtUserName, c.name);
                else
                    user::type(u.txtUserName, c.name);
                ASSERT_EQ(u.txtUserName->text(), c.name);
                user::type(u.txtFullName, QStringLiteral("Typed"));
                user::type(u.txtPwd, QStringLiteral("pw"));
                user::type(u.txtConfirmPwd, QStringLiteral("pw"));
                const QString told = c.why == same ? QStringLiteral("User already exists. Please enter a different name.")
                                                   : accounts::refusedNameText(c.name, c.why);
                const qsizetype boxes = prompt->boxes().size();
                if (!c.why.isEmpty()) prompt->answer(ui::vbOK, told);
                user::click(u.cmdCreate);
                ui::finishAsides();
                ASSERT_EQ(prompt->boxes().size(), boxes + (c.why.isEmpty() ? 0 : 1));
                if (c.why.isEmpty()) {
                    EXPECT_TRUE(u.txtUserName->text().isEmpty()); // emptied for the next account
                    continue;
                }
                EXPECT_EQ(prompt->boxes().last().text, told);
                EXPECT_EQ(prompt->boxes().last().title, QStringLiteral("User Name"));
                EXPECT_EQ(u.txtUserName->text(), c.name); // kept for the user to mend
            }
            user::click(u.cmdClose);
        });
        choose({"Edit", "Users", "New User"});
        const QStringList typed = rows(QStringLiteral("select username from tbluser where fullname = 'Typed'"));
        for (const Case& c : cases)
            EXPECT_EQ(typed.contains(c.name), c.why.isEmpty()) << directory::spelledOut(c.name).toStdString();
        conn().exec(QStringLiteral("delete from tbluser where fullname = 'Typed'"));
        directory::setDirectory(nullptr);
    };
    bothDoors(QStringLiteral("names"), names);
    bothDoors(QStringLiteral("more-names"), moreNames);
    bothDoors(QStringLiteral("capitals"), capitals);
}

// A directory of our own that sends one account and then the next a byte
// at a time: the dialog answers clicks meanwhile (the own log-in drops the
// listing and offers Save at once), and closing it ends a listing at once,
// long before the directory's own ten minutes.
TEST_P(Auth, TheDialogAnswersWhileADirectoryTricklesAndClosingEndsTheListing) {
    std::promise<bool> hungUp[2]; // whether the dialog hung up while the directory trickled
    std::atomic<int> searches{0};
    FakeServer slow(ldap::directory([&](Peer& p, int id) {
        std::promise<bool>& told = hungUp[std::min(searches++, 1)];
        if (!p.send(ldap::entry(id, "ann"))) return told.set_value(true);
        const QByteArray next = ldap::entry(id, "bo");
        for (const char byte : next)
            if (!p.send(QByteArray(1, byte)) || !p.wait(200)) return told.set_value(true);
        told.set_value(!p.wait(600000));
    }));
    const auto hangUp = [&](int n) {
        std::future<bool> gone = hungUp[n].get_future();
        return gone.wait_for(std::chrono::seconds(60)) == std::future_status::ready && gone.get();
    };
    directory::LdapConfig c;
    c.uri = QStringLiteral("ldap://127.0.0.1:%1").arg(slow.port());
    c.baseDN = QStringLiteral("dc=test");
    c.timeoutSeconds = 600;
    c.deadlineSeconds = 600;
    OneLdapSource source(c);
    directory::setDirectory(&source);
    QElapsedTimer t;
    t.start();
    modal->then("frmAuth", [&](QDialog& d) {
        admin::frmAuth& a = authDialog(d);
        clickBox(a.optAuth1);
        pick(a.cboDomains, QStringLiteral("corp"));
        EXPECT_TRUE(a.listing()->running());
        EXPECT_FALSE(a.cmdSave->isEnabled()) << "Save waits for the accounts";
        // Clicks are answered at once.
        clickBox(a.optAuth0);
        EXPECT_TRUE(a.optAuth0->isChecked());
        EXPECT_FALSE(a.cboDomains->isEnabled());
        EXPECT_TRUE(a.cmdSave->isEnabled());
        EXPECT_TRUE(hangUp(0));
        clickBox(a.optAuth1);
        pick(a.cboDomains, QStringLiteral("corp"));
        EXPECT_TRUE(a.listing()->running());
        user::click(a.cmdClose);
    });
    choose({"Edit", "Authentication Settings"});
    EXPECT_TRUE(hangUp(1));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(ui::PeerTask::runningCount(), 0);
    if (test::kMemoryMeasured) { EXPECT_LT(slow.peakRssGrowth(), 64 << 20); }
    std::printf("[ peak     ] a trickling directory, left twice: ended in %.1f s, memory grew %.1f MB at most\n",
                t.elapsed() / 1000.0, double(slow.peakRssGrowth()) / (1 << 20));
}

// Accounts of a directory that lists what it should not (the fake one
// here lists as it is told): names that hide what they are or do not fit a
// user name are not imported and the box names them; full names and
// descriptions are stored as plain text that fits its column.
TEST_P(Auth, TheImportTakesOnlyNamesThatReadAsWhatTheyAre) {
    const QString zeroWidth = QStringLiteral("admin") + QChar(0x200B);
    dir.addUser(QStringLiteral("odd"), QStringLiteral("admin"));
    dir.addUser(QStringLiteral("odd"), zeroWidth);
    dir.addUser(QStringLiteral("odd"), QStringLiteral("x") + QChar(0x202E) + QStringLiteral("gnp"));
    dir.addUser(QStringLiteral("odd"), QString(25, QLatin1Char('n')));
    dir.addUser(QStringLiteral("odd"), QStringLiteral("plain"), QStringLiteral("Pl\x1b[2Jain\r\nName"),
                QString(120, QLatin1Char('d')) + QStringLiteral("\r\n"));
    const QString box = importEveryListed(QStringLiteral("odd"));
    EXPECT_TRUE(box.contains(directory::spelledOut(zeroWidth))) << box.toStdString();
    // What does not show is only spelled out: the override cannot turn the box's line around.
    EXPECT_FALSE(box.contains(QChar(0x202E)));
    EXPECT_TRUE(box.contains(QString(25, QLatin1Char('n'))));
    EXPECT_FALSE(box.contains(QStringLiteral("plain")));
    EXPECT_EQ(rows(QStringLiteral("select username, fullname, userdesc from tbluser where authsrc = 'odd' "
                                  "order by username")),
              (QStringList{QStringLiteral("admin||"),
                           QStringLiteral("plain|Pl [2Jain Name|") + QString(100, QLatin1Char('d'))}));
}

// A directory that lists what a listing should have left out (the fake one
// here lists as it is told), beside a local "admin": the import holds every
// name to the whole rule, and its box says why each is not imported.
TEST_P(Auth, NamesThatPassForAnotherAccountAreNotImported) {
    addUser(conn(), QStringLiteral("admin"), QStringLiteral("Local Admin"), QStringLiteral("pw"), 0, 1);
    const QString admin = QStringLiteral("admin");
    const QString invisible = QStringLiteral(", a character that does not show");
    const QString looksLikeAdmin = QStringLiteral("looks like the account \"admin\"");
    const struct {
        QString name;
        QString why; // empty: not refused
    } cases[] = {
        {admin + QChar(0x034F), QStringLiteral("holds <U+034F>") + invisible},
        {admin + QChar(0x3164), QStringLiteral("holds <U+3164>") + invisible},
        {admin + QChar(0x2800), QStringLiteral("holds <U+2800>") + invisible},
        {admin + QChar(0xFFFC), QStringLiteral("holds <U+FFFC>") + invisible},
        {admin + QString::fromUcs4(U"\U000E0100", 1), QStringLiteral("holds <U+E0100>") + invisible},
        {QStringLiteral("\u0430dmin"), QStringLiteral("holds <U+0430>, a Cyrillic letter among Latin ones")},
        {QStringLiteral("\u1D00\u1D05\u1D0D\u026A\u0274"), QStringLiteral("holds <U+1D00>, which stands for \"A\"")},
        {QStringLiteral("\uFF41\uFF44\uFF4D\uFF49\uFF4E"), QStringLiteral("holds <U+FF41>, which stands for \"a\"")},
        {QStringLiteral("adm\u0131n"), looksLikeAdmin}, // dotless i
        {QStringLiteral("\u0301\u0308"), QStringLiteral("begins with the combining mark <U+0301>")},
        {QStringLiteral("e\u0301\u0301"), QStringLiteral("holds <U+0301> twice over one letter, where the second "
                                                          "does not show")},
        {QStringLiteral("user1\uFF12"), QStringLiteral("holds digits of two kinds, <U+0031> and <U+FF12>")},
        {QStringLiteral("Jos\u00E9"), {}}, // imported
    };
    for (const auto& c : cases)
        dir.addUser(QStringLiteral("odd"), c.name);
    const QStringList box = importEveryListed(QStringLiteral("odd")).split(QLatin1Char('\n'));
    for (const auto& c : cases) {
        const QString line = directory::refusalText(c.name, c.why);
        EXPECT_EQ(box.contains(line), !c.why.isEmpty()) << line.toStdString();
    }
    EXPECT_EQ(box.size(), 1 + 12);
    EXPECT_EQ(rows(QStringLiteral("select username from tbluser where authsrc = 'odd'")),
              QStringList{QStringLiteral("Jos\u00E9")});
    EXPECT_EQ(rows(QStringLiteral("select fullname from tbluser where username = 'admin'")),
              QStringList{QStringLiteral("Local Admin")});
}

// An import that another station stops part-way: it holds the accounts
// once the import's first two batches are in (five accounts each, by a
// clock the test drives), longer than the import waits. The box says how
// many went in, that an import again skips them, and which were left out
// before; an import again brings in the rest.
TEST_P(Auth, AnImportStoppedPartWayTellsWhatItKeptAndWhatItLeftOut) {
    const LockWait bound(300);
    const QString tooLong(25, QLatin1Char('n'));
    for (int i = 0; i < 20; ++i) {
        dir.addUser(QStringLiteral("many"), QStringLiteral("user%1").arg(i, 2, 10, QLatin1Char('0')));
        if (i == 1) dir.addUser(QStringLiteral("many"), QStringLiteral("USER01"));
        if (i == 6) dir.addUser(QStringLiteral("many"), tooLong);
    }
    std::optional<db::Transaction> held;
    qint64 now = 0;
    int batches = 0;
    const Seams seams(
        [&](const char* step) {
            const std::string at(step);
            if (at == "account imported") now += 100;
            if (at == "import batch committed" && ++batches == 2)
                held.emplace(conn(), QStringLiteral("tblUser"));
        },
        [&now] { return now; });
    const QString leftOut =
        QStringLiteral("These accounts were not imported:\nUSER01 differs only in letter case "
                       "from the account \"user01\"\n") +
        tooLong + QStringLiteral(" is longer than the 20 characters a user name holds");
    modal->then("frmAuth", [&](QDialog& d) {
        admin::frmAuth& a = authDialog(d);
        clickBox(a.optAuth1);
        chooseSource(a, QStringLiteral("many"));
        tick(a.lvwAD, listed(a.lvwAD));
        // The other station lets go once the box is read.
        prompt->answer(ui::vbOK, QStringLiteral("AddUser: "), [&] { held.reset(); });
        user::click(a.cmdSave);
        EXPECT_EQ(a.result(), QDialog::Accepted);
    });
    choose({"Edit", "Authentication Settings"});
    ASSERT_FALSE(prompt->boxes().isEmpty());
    const QStringList box = prompt->boxes().last().text.split(QStringLiteral("\n\n"));
    ASSERT_EQ(box.size(), 2) << prompt->boxes().last().text.toStdString();
    EXPECT_TRUE(box[0].startsWith(QStringLiteral("AddUser: ")));
    EXPECT_TRUE(box[0].endsWith(QStringLiteral(" - ") + accounts::kAccountsBusy)) << box[0].toStdString();
    EXPECT_EQ(box[1], QStringLiteral(
                          "The import stopped after 10 of the 22 accounts ticked were imported (2 refused, "
                          "named below); they are kept, and importing again skips them and goes on with the "
                          "10 not come to.\n") +
                          leftOut);
    const QString imported = QStringLiteral("select count(*) from tbluser where authsrc = 'many'");
    EXPECT_EQ(conn().scalar(imported).toInt(), 10);
    // The mode was saved all the same.
    EXPECT_EQ(conn().scalar(QStringLiteral("select authmode from tblauth")).toInt(), 2);

    EXPECT_EQ(importEveryListed(QStringLiteral("many")), leftOut);
    EXPECT_EQ(conn().scalar(imported).toInt(), 20);
}

// An import from the OpenLDAP server (ou=import: imp01 to imp12) that a
// database failure stops in its first batch, then half-way (five accounts
// a batch, by a clock the test drives): the box's counts add up to the
// accounts ticked and it names every account refused, those of the batch
// that failed too. Accounts differing only in letter case are there before.
TEST_P(Auth, AnImportFromADirectoryStoppedInAnyBatchTellsItTrue) {
    const QString uri = qEnvironmentVariable("MIRL_TEST_LDAP");
    if (uri.isEmpty()) {
        if (runningUnderCi()) FAIL() << "MIRL_TEST_LDAP is not set: the OpenLDAP test server did not start";
        GTEST_SKIP() << "MIRL_TEST_LDAP is not set (scripts/test starts an OpenLDAP server)";
    }
    directory::LdapConfig config;
    config.uri = uri;
    config.baseDN = QStringLiteral("ou=import,") + qEnvironmentVariable("MIRL_TEST_LDAP_BASE");
    config.bindDN = QStringLiteral("cn=reader,") + qEnvironmentVariable("MIRL_TEST_LDAP_BASE");
    config.bindPassword = QStringLiteral("reader-pw");
    OneLdapSource source(config);
    directory::setDirectory(&source);
    qint64 now = 0;
    const Seams seams(
        [&](const char* step) {
            if (std::string(step) == "account imported") now += 100;
        },
        [&now] { return now; });
    // The database refuses one name's row.
    const auto failOn = [&](const QString& name) {
        if (isPostgres()) {
            conn().exec(
                QStringLiteral("create or replace function refuse_name() returns trigger as $$ begin if "
                               "new.username = '%1' then raise exception 'No room for %1'; end if; return "
                               "new; end $$ language plpgsql")
                    .arg(name));
            conn().exec(QStringLiteral("drop trigger if exists refuse_name on tbluser"));
            conn().exec(
                QStringLiteral("create trigger refuse_name before insert on tbluser for each row execute "
                               "function refuse_name()"));
        } else {
            conn().exec(QStringLiteral("drop trigger if exists refuse_name"));
            conn().exec(
                QStringLiteral("create trigger refuse_name before insert on tbluser when new.username = "
                               "'%1' begin select raise(abort, 'No room for %1'); end")
                    .arg(name));
        }
    };
    const auto caseOnly = [](const QString& name) {
        return directory::refusalText(name, directory::sameNameText(name, name.toUpper()));
    };
    const QString imported =
        QStringLiteral("select username from tbluser where authsrc = 'corp' order by username");
    for (const char* local : {"IMP02", "IMP03", "IMP08"})
        addUser(conn(), QLatin1String(local), QStringLiteral("Here before"), QStringLiteral("pw"), 0, 1);
    const struct {
        const char* failing;
        QString told;
        QStringList in;
    } rounds[] = {
        // imp01 goes in, imp02 and imp03 are refused, imp04 fails.
        {"imp04",
         QStringLiteral(
             "The import stopped before any of the 12 accounts ticked was imported (2 refused, named "
             "below); nothing of it is kept, and importing again starts with the 10 not come to.\n"
             "These accounts were not imported:\n") +
             caseOnly(QStringLiteral("imp02")) + QLatin1Char('\n') + caseOnly(QStringLiteral("imp03")),
         {}},
        // imp01, imp04 to imp07 are in when the first batch commits; imp08
        // is refused in the second, imp09 goes in and imp10 fails.
        {"imp10",
         QStringLiteral(
             "The import stopped after 5 of the 12 accounts ticked were imported (3 refused, named "
             "below); they are kept, and importing again skips them and goes on with the 4 not come "
             "to.\nThese accounts were not imported:\n") +
             caseOnly(QStringLiteral("imp02")) + QLatin1Char('\n') + caseOnly(QStringLiteral("imp03")) +
             QLatin1Char('\n') + caseOnly(QStringLiteral("imp08")),
         {"imp01", "imp04", "imp05", "imp06", "imp07"}},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.failing);
        failOn(QLatin1String(round.failing));
        now = 0;
        modal->then("frmAuth", [&](QDialog& d) {
            admin::frmAuth& a = authDialog(d);
            clickBox(a.optAuth1);
            chooseSource(a, QStringLiteral("corp"));
            ASSERT_EQ(listed(a.lvwAD).size(), 12);
            tick(a.lvwAD, listed(a.lvwAD));
            prompt->answer(ui::vbOK, QStringLiteral("AddUser: "));
            user::click(a.cmdSave);
        });
        choose({"Edit", "Authentication Settings"});
        ASSERT_FALSE(prompt->boxes().isEmpty());
        const QStringList box = prompt->boxes().last().text.split(QStringLiteral("\n\n"));
        ASSERT_EQ(box.size(), 2) << prompt->boxes().last().text.toStdString();
        EXPECT_TRUE(box[0].startsWith(QStringLiteral("AddUser: "))) << box[0].toStdString();
        EXPECT_TRUE(box[0].contains(QStringLiteral("No room for ") + QLatin1String(round.failing)))
            << box[0].toStdString();
        EXPECT_EQ(box[1], round.told);
        EXPECT_EQ(rows(imported), round.in);
    }
}

TEST_P(Auth, TextsFit) {
    expectTextsFit([&] { return new admin::frmAuth(session(), nullptr); });
}

MIRL_DB_TEST_SUITE(Auth);

} // namespace mirl::test
