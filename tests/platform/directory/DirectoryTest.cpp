// The directory back-ends against real sources: the name service under
// nss_wrapper (with a passwd file of our own), and an OpenLDAP server that
// scripts/test starts on 127.0.0.1 with a small directory.

#include "platform/base/MirlError.h"
#include "platform/base/Sanitized.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/directory/AccountName.h"
#include "tests/support/DbFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/directory/FakeDirectory.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace mirl::test {
namespace {

using directory::Account;
using directory::Lookup;

QStringList describe(const QList<Account>& accounts) {
    QStringList out;
    for (const Account& a : accounts)
        out << a.name + QLatin1Char('|') + a.fullName + QLatin1Char('|') + a.description + QLatin1Char('|') +
                   (a.disabled ? QLatin1String("disabled") : QLatin1String("enabled"));
    return out;
}

// The helper's output lines, run with the name service and the user numbers
// of the fixture (or the passwd file given); the exit code in *code, what it
// wrote to stderr in *errors.
QStringList underWrappers(const QStringList& args, int* code, const QString& passwd = {},
                          QString* errors = nullptr, const QString& alsoPreload = {},
                          const QString& ldapBase = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!ldapBase.isEmpty()) env.insert(QStringLiteral("MIRL_HELPER_LDAP_BASE"), ldapBase);
    QString preload = QStringLiteral(MIRL_UID_WRAPPER ":" MIRL_NSS_WRAPPER);
    if (!alsoPreload.isEmpty()) preload += QLatin1Char(':') + alsoPreload;
    env.insert(QStringLiteral("LD_PRELOAD"), preload);
    env.insert(QStringLiteral("UID_WRAPPER"), QStringLiteral("1"));
    env.insert(QStringLiteral("UID_WRAPPER_ROOT"), QStringLiteral("1"));
    // The sanitizers refuse the C library the wrappers open bound deep.
    if (MIRL_ADDRESS_SANITIZED) {
        env.insert(QStringLiteral("UID_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
        env.insert(QStringLiteral("NSS_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
    }
    env.insert(QStringLiteral("NSS_WRAPPER_PASSWD"),
               passwd.isEmpty() ? fixture(QStringLiteral("nss/passwd")) : passwd);
    env.insert(QStringLiteral("NSS_WRAPPER_GROUP"), fixture(QStringLiteral("nss/group")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(MIRL_NSS_HELPER), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    *code = p.exitCode();
    if (errors) *errors = QString::fromUtf8(p.readAllStandardError());

    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A passwd file of `lines` in a fresh folder named `folder`.
QString passwdFile(const QString& folder, const QByteArray& lines) {
    const QString passwd = freshDir(folder) + QStringLiteral("/passwd");
    QFile file(passwd);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(lines);
    return passwd;
}

} // namespace

TEST(NssDirectory, ListsThePeoplesAccountsOfTheNameService) {
    int code = -1;
    EXPECT_EQ(underWrappers({QStringLiteral("list")}, &code),
              (QStringList{"ann|Ann Archer|Room 12, 555-0101, Records|enabled", "ben|Ben Baker||disabled",
                           "cy|||disabled", "dana|Dana Dyer||enabled"}));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(underWrappers({QStringLiteral("find"), QStringLiteral("ben")}, &code),
              QStringList{"ben|Ben Baker||disabled"});
    underWrappers({QStringLiteral("find"), QStringLiteral("nobody-here")}, &code);
    EXPECT_EQ(code, 4);
    // The session's account is read from the name service by user number.
    EXPECT_EQ(underWrappers({QStringLiteral("whoami"), QStringLiteral("1004")}, &code), QStringList{"dana"});
}

// An account of the system whose name is "zorro" behind a byte-order mark,
// beside the real zorro: listed as what it is and left out, never imported,
// and its log-in without a password refused with the character named; the
// real zorro's is his own.
TEST(NssDirectory, AnAccountWhoseNameHoldsAByteOrderMarkPassesForNoOther) {
    const QString passwd = passwdFile(QStringLiteral("nss-bom"), "\xEF\xBB\xBFzorro:x:1010:1001:Not Zorro:/home/nz:/bin/sh\n"
                                                                "zorro:x:1011:1001:Zorro:/home/zorro:/bin/sh\n");
    const QString bom = QStringLiteral("<U+FEFF>zorro");
    const QString why = QStringLiteral("holds <U+FEFF>, a character that does not show");
    int code = -1;
    EXPECT_EQ(underWrappers({QStringLiteral("list")}, &code, passwd),
              (QStringList{"zorro|Zorro||enabled", "left|" + bom + "|" + why}));
    EXPECT_EQ(code, 0);
    const QString db = QFileInfo(passwd).absolutePath() + QStringLiteral("/Mirl.db");
    EXPECT_EQ(underWrappers({QStringLiteral("import"), db}, &code, passwd),
              (QStringList{"account|mirluser|", "account|zorro|local"}));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(underWrappers({QStringLiteral("signon"), db, QStringLiteral("1010")}, &code, passwd),
              QStringList{"refused|" + bom + " " + why + ". This account cannot log in by its name."});
    EXPECT_EQ(underWrappers({QStringLiteral("signon"), db, QStringLiteral("1011")}, &code, passwd),
              QStringList{QStringLiteral("signed on|zorro")});
    // Asked for by its name, the system's zorro is the real one alone.
    EXPECT_EQ(underWrappers({QStringLiteral("find"), QStringLiteral("zorro")}, &code, passwd),
              QStringList{QStringLiteral("zorro|Zorro||enabled")});
    EXPECT_TRUE(underWrappers({QStringLiteral("whoami"), QStringLiteral("1010")}, &code, passwd).isEmpty());
    // The program's own account is read as the system holds it, the mark too.
    EXPECT_EQ(underWrappers({QStringLiteral("account"), QStringLiteral("1010")}, &code, passwd), QStringList{bom});
}

// A name service that lists more than a listing may keep is cut off where
// an LDAP listing is, with the same words, and lists nothing. The cap is
// lowered to 1 MB so that a small passwd file shows it.
TEST(NssDirectory, AListingStopsAtItsSizeInMegabytes) {
    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += "user" + QByteArray::number(i) + ":x:" + QByteArray::number(1100 + i) + ":1001:" +
                 QByteArray(50000, 'g') + ":/home/u:/bin/sh\n";
    const QString passwd = passwdFile(QStringLiteral("nss-big"), lines);
    int code = -1;
    QString errors;
    EXPECT_TRUE(
        underWrappers({QStringLiteral("list"), QStringLiteral("1")}, &code, passwd, &errors).isEmpty());
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(errors.startsWith(directory::listingTooLarge(1) + QLatin1Char('\n'))) << errors.toStdString();
    std::printf("[ peak     ] 40 accounts of 100 kB under a 1 MB cap: %s\n",
                qPrintable(errors.section(QLatin1Char('\n'), 1, 1)));
    // The whole listing fits the usual cap.
    underWrappers({QStringLiteral("list")}, &code, passwd);
    EXPECT_EQ(code, 0);
}

// Without ICU's data (its data library replaced by one holding none) no
// name is judged by less: the listing fails with the words the user is
// told and lists nothing, and a name typed or imported is neither taken nor
// refused.
TEST(NssDirectory, WithoutIcusDataNoNameIsJudged) {
    const QString told = QStringLiteral("The Unicode tables that account names are checked by cannot be loaded "
                                        "(ICU: U_INVALID_FORMAT_ERROR); no account name is taken or refused "
                                        "without them.");
    int code = -1;
    QString errors;
    EXPECT_TRUE(underWrappers({QStringLiteral("list")}, &code, {}, &errors, QStringLiteral(MIRL_NO_ICU_DATA)).isEmpty());
    EXPECT_EQ(code, 3);
    EXPECT_TRUE(errors.startsWith(told + QLatin1Char('\n'))) << errors.toStdString();
    underWrappers({QStringLiteral("judge"), QStringLiteral("admin")}, &code, {}, &errors,
                  QStringLiteral(MIRL_NO_ICU_DATA));
    EXPECT_EQ(code, 6);
    EXPECT_EQ(errors, QString::number(err::CantCreateObject) + QLatin1Char(' ') + told + QLatin1Char('\n'));
    // With the data, the same name is judged.
    EXPECT_EQ(underWrappers({QStringLiteral("judge"), QStringLiteral("\u0430dmin")}, &code),
              QStringList{QStringLiteral("holds <U+0430>, a Cyrillic letter among Latin ones")});
    EXPECT_EQ(code, 0);
}

// Accounts of the system whose names count as one with another's ("Admin"
// beside "admin"), listed by the name service and by the LDAP server, on
// both database kinds: the import takes the first of each and tells every
// other, and each account of the system signs on as itself only; the
// others sign on as nobody, each told why.
class SignOn : public DbTest {};

TEST_P(SignOn, AnAccountOfTheSystemSignsOnOnlyAsItself) {
    buildSchema();
    const QString passwd = passwdFile(QStringLiteral("nss-signon"),
                                      "admin:x:1201:1001:::/bin/sh\nAdmin:x:1202:1001:::/bin/sh\n"
                                      "ADMIN:x:1203:1001:::/bin/sh\nadm\xC4\xB0n:x:1204:1001:::/bin/sh\n"
                                      "stra\xC3\x9F"
                                      "e:x:1205:1001:::/bin/sh\n"
                                      "STRA\xE1\xBA\x9E"
                                      "E:x:1206:1001:::/bin/sh\n"
                                      "bob:x:1207:1001:::/bin/sh\nBOB:x:1208:1001:::/bin/sh\n");
    const QString admin = QStringLiteral("admin"), strasse = QStringLiteral("stra\u00DFe"),
                  bob = QStringLiteral("bob");
    const QString same = QStringLiteral("differs only in letter case from the account %1");
    const QString likeAdmin = QStringLiteral("looks like the account \"admin\"");
    const struct {
        const char* uid;
        QString name, why; // why empty: signs on as itself
        QString beside;    // the account it counts as one with
    } cases[] = {
        {"1201", admin, {}, {}},
        {"1202", QStringLiteral("Admin"), same, admin},
        {"1203", QStringLiteral("ADMIN"), same, admin},
        {"1204", QStringLiteral("adm\u0130n"), likeAdmin, admin},
        {"1205", strasse, {}, {}},
        {"1206", QStringLiteral("STRA\u1E9EE"), same, strasse},
        {"1207", bob, {}, {}},
        {"1208", QStringLiteral("BOB"), same, bob},
    };
    const auto whyOf = [](const QString& why, const QString& beside) {
        return why.contains(QLatin1String("%1")) ? why.arg(directory::quotedName(beside)) : why;
    };
    QString ldap;
    if (!qEnvironmentVariableIsEmpty("MIRL_TEST_LDAP"))
        ldap = QStringLiteral("ou=signon,") + qEnvironmentVariable("MIRL_TEST_LDAP_BASE");
    else if (runningUnderCi())
        FAIL() << "MIRL_TEST_LDAP is not set: the OpenLDAP test server did not start";
    for (const QString& base : {QString(), ldap}) {
        SCOPED_TRACE(base.isEmpty() ? "the name service" : "the LDAP server");
        conn().exec(QStringLiteral("delete from tbluser where authsrc = 'local'"));
        int code = -1;
        QStringList expected;
        // Names of printable ASCII are imported first.
        for (const bool ascii : {true, false})
            for (const auto& c : cases)
                if (!c.why.isEmpty() && directory::printableAscii(c.name) == ascii)
                    expected << QStringLiteral("refused|") + directory::spelledOut(c.name) + QLatin1Char('|') +
                                whyOf(c.why, c.beside);
        expected << QStringLiteral("account|mirluser|") << QStringLiteral("account|admin|local")
                 << QStringLiteral("account|bob|local") << QStringLiteral("account|stra<U+00DF>e|local");
        EXPECT_EQ(underWrappers({QStringLiteral("import"), connectionString()}, &code, passwd, nullptr, {}, base),
                  expected);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.uid);
            const QString said =
                c.why.isEmpty() ? QStringLiteral("signed on|") + directory::spelledOut(c.name)
                                : QStringLiteral("refused|") + directory::refusalText(c.name, whyOf(c.why, c.beside)) +
                                      QStringLiteral(". This account cannot log in by its name.");
            EXPECT_EQ(underWrappers({QStringLiteral("signon"), connectionString(), QLatin1String(c.uid)}, &code,
                                    passwd, nullptr, {}, base),
                      QStringList{said});
        }
        if (ldap.isEmpty()) break;
    }
}

MIRL_DB_TEST_SUITE(SignOn);

TEST(FakeDirectory, OffersItsDomainsAndTheirAccounts) {
    directory::FakeDirectory d;
    d.addUser(QStringLiteral("corp"), QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("desk"));
    d.addUser(QStringLiteral("lab"), QStringLiteral("bo"), QString(), QString(), true);
    EXPECT_EQ(d.domains(), (QStringList{"corp", "lab"}));
    EXPECT_EQ(describe(d.listUsers(QStringLiteral("CORP")).accounts), QStringList{"ann|Ann|desk|enabled"});
    EXPECT_EQ(d.listUsers(QStringLiteral("none")).status, Lookup::NotFound);
    d.failWith(Lookup::Unreachable, 51);
    EXPECT_EQ(d.listUsers(QStringLiteral("corp")).status, Lookup::Unreachable);
}

// What a box says of a name beside the account it counts as one with:
// what they differ in, the account's name between quotes and its
// spelled-out form after them.
TEST(AccountName, SaysWhatNamesThatCountAsOneDifferIn) {
    const QString strasse = QStringLiteral("stra\u00DFe");
    const QString ss =
        QStringLiteral("\"ss\" where the account \"stra\u00DFe\" (stra<U+00DF>e) writes \"\u00DF\" "
                       "(<U+00DF>), which count as one once letter case is set aside");
    const struct {
        QString name, other, why;
    } cases[] = {
        {QStringLiteral("Admin"), QStringLiteral("admin"),
         QStringLiteral("differs only in letter case from the account \"admin\"")},
        {QStringLiteral("STRA\u1E9EE"), strasse,
         QStringLiteral("differs only in letter case from the account \"stra\u00DFe\" (stra<U+00DF>e)")},
        {QStringLiteral("strasse"), strasse, QStringLiteral("writes ") + ss},
        {QStringLiteral("STRASSE"), strasse,
         QStringLiteral("writes \"SS\"") + ss.mid(4) +
             QStringLiteral(", and otherwise differs from it only in letter case")},
        {QStringLiteral("jo\u0308rg"), QStringLiteral("j\u00F6rg"),
         QStringLiteral("is the account \"j\u00F6rg\" (j<U+00F6>rg) written in another form")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(directory::spelledOut(c.name).toStdString());
        EXPECT_EQ(directory::meet(c.name, c.other).kind, directory::NameVerdict::Same);
        EXPECT_EQ(directory::sameNameText(c.name, c.other), c.why);
    }
    // What does not show is only spelled out, between the quotes.
    EXPECT_EQ(directory::quotedName(QStringLiteral("admin\u200B")), QStringLiteral("\"admin<U+200B>\""));
}

class LdapDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        uri = qEnvironmentVariable("MIRL_TEST_LDAP");
        if (uri.isEmpty()) {
            if (runningUnderCi())
                FAIL() << "MIRL_TEST_LDAP is not set: the OpenLDAP test server did not start";
            GTEST_SKIP() << "MIRL_TEST_LDAP is not set (scripts/test starts an OpenLDAP server)";
        }
        config.uri = uri;
        const QString base = qEnvironmentVariable("MIRL_TEST_LDAP_BASE");
        config.baseDN = QStringLiteral("ou=people,") + base;
        config.bindDN = QStringLiteral("cn=reader,") + base;
        config.bindPassword = QStringLiteral("reader-pw");
    }
    QString uri;
    directory::LdapConfig config;
};

TEST_F(LdapDirectoryTest, ListsEveryAccountWithItsStateInPages) {
    const QStringList expected{
        "alice|Alice Archer|Records office|enabled", "bob|Bob Baker|Left in May|disabled",
        "carol|Carol O'Brien, \"CJ\"||enabled",       "dave|Dave Dyer|Account switched off|disabled",
        "eve|Eve Ellis (IT)||enabled"};
    for (int pageSize : {500, 2}) {
        SCOPED_TRACE(pageSize);
        config.pageSize = pageSize;
        const directory::Listing l = directory::LdapDirectory(config).listUsers(QStringLiteral("corp"));
        ASSERT_EQ(l.status, Lookup::Found) << l.errorDescription.toStdString();
        EXPECT_EQ(describe(l.accounts), expected);
    }
}

// A directory that pages on and on, or lists more than anyone has, is cut
// off with a clear failure instead of filling memory.
TEST_F(LdapDirectoryTest, ListingsPastTheirLimitsFailClearly) {
    const struct {
        int pageSize, maxPages, maxEntries;
        const char* expected;
    } cases[] = {{1, 3, 100, "more than 3 pages"}, {500, 1000, 4, "more than 4 accounts"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        config.pageSize = c.pageSize;
        config.maxPages = c.maxPages;
        config.maxEntries = c.maxEntries;
        const directory::Listing l = directory::LdapDirectory(config).listUsers(QStringLiteral("corp"));
        EXPECT_EQ(l.status, Lookup::Failed);
        EXPECT_TRUE(l.errorDescription.contains(QLatin1String(c.expected))) << l.errorDescription.toStdString();
        EXPECT_TRUE(l.accounts.isEmpty());
    }
}

TEST_F(LdapDirectoryTest, FindsOneAccountAndNeverLetsANameChangeTheSearch) {
    const directory::LdapDirectory byUid(config);
    EXPECT_EQ(byUid.findUser(QString(), QStringLiteral("alice")).status, Lookup::Found);
    for (const char* name : {"*", "alice)(uid=*", "al*", "dave"})
        EXPECT_EQ(byUid.findUser(QString(), QLatin1String(name)).status, Lookup::NotFound) << name;
    config.nameAttribute = QStringLiteral("sAMAccountName");
    const Lookup dave = directory::LdapDirectory(config).findUser(QString(), QStringLiteral("dave"));
    ASSERT_EQ(dave.status, Lookup::Found);
    EXPECT_TRUE(dave.account.disabled);
}

// Sixty-four entries that match "manager" when letter case is set aside,
// then the account "manager" itself: more than a look-up reads. It is
// refused, and told why, at the look-up and at the log-in by the system's
// account; one of those read is found.
TEST_F(LdapDirectoryTest, AnAccountPastTheEntriesOfItsNameThatAreReadIsRefusedInWords) {
    const QString crowd = QStringLiteral("ou=crowd,") + qEnvironmentVariable("MIRL_TEST_LDAP_BASE");
    config.baseDN = crowd;
    const QString why = QStringLiteral("Access Denied. The directory holds 64 accounts or more whose names "
                                       "match \"manager\" when letter case is "
                                       "set aside, and this account is not among the first 64 it gives, so "
                                       "it cannot log in by its name. Please "
                                       "ask your Administrator for an assistant.");
    const Lookup manager = directory::LdapDirectory(config).findUser(QString(), QStringLiteral("manager"));
    EXPECT_EQ(manager.status, Lookup::Undecided);
    EXPECT_EQ(manager.errorDescription, why);
    EXPECT_EQ(directory::LdapDirectory(config).findUser(QString(), QStringLiteral("mAnager")).status,
              Lookup::Found);

    const QString passwd = passwdFile(QStringLiteral("nss-crowd"), "manager:x:1301:1001:::/bin/sh\n");
    const QString db = QFileInfo(passwd).absolutePath() + QStringLiteral("/Mirl.db");
    int code = -1;
    underWrappers({QStringLiteral("import"), db}, &code, passwd, nullptr, {}, crowd);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(underWrappers({QStringLiteral("signon"), db, QStringLiteral("1301")}, &code, passwd, nullptr,
                            {}, crowd),
              QStringList{QStringLiteral("refused|") + why});
}

TEST_F(LdapDirectoryTest, RefusalsAndAnUnreachableServerAreTold) {
    config.bindPassword = QStringLiteral("wrong");
    const directory::Listing refused = directory::LdapDirectory(config).listUsers(QString());
    EXPECT_EQ(refused.status, Lookup::Failed);
    EXPECT_EQ(refused.errorNumber, 49); // invalid credentials
    EXPECT_TRUE(refused.accounts.isEmpty());

    // Without the reader's rights the directory shows nothing.
    config.bindDN.clear();
    config.bindPassword.clear();
    EXPECT_NE(directory::LdapDirectory(config).listUsers(QString()).status, Lookup::Found);

    config.uri = QStringLiteral("ldap://127.0.0.1:1");
    config.timeoutSeconds = 2;
    EXPECT_EQ(directory::LdapDirectory(config).findUser(QString(), QStringLiteral("alice")).status,
              Lookup::Unreachable);
}

} // namespace mirl::test
