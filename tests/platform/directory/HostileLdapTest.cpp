// The LDAP account listing against a directory of our own on 127.0.0.1
// that speaks just enough LDAP (bind, then one search answered as a broken
// or malicious server would): the listing ends with a clear failure within
// its cap, its time and a bounded memory, and names that are not valid text
// are never listed. Each case prints the peak memory it measured.

#include "platform/directory/AccountName.h"
#include "platform/directory/LdapDirectory.h"
#include "tests/support/FakePeer.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/directory/FakeLdap.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace mirl;
using test::FakeServer;
using test::Peer;

namespace {

using test::ldap::directory;
using test::ldap::entry;
using test::ldap::message;
using test::ldap::result;

constexpr qint64 MB = 1 << 20;

directory::LdapConfig configFor(const FakeServer& server) {
    directory::LdapConfig c;
    c.uri = QStringLiteral("ldap://127.0.0.1:%1").arg(server.port());
    c.baseDN = QStringLiteral("dc=test");
    c.bindDN = QStringLiteral("cn=reader,dc=test");
    c.bindPassword = QStringLiteral("pw");
    c.timeoutSeconds = 5;
    c.deadlineSeconds = 20;
    return c;
}

// Each case leaves the client one bound that can end it (the others far
// off), so whatever the machine's load, the listing ends by that bound and
// says so.
TEST(HostileLdapServer, ListingsEndClearlyWithinTheirCapTimeAndMemory) {
    constexpr int kFarOff = 3600; // seconds: a bound no case comes near
    const struct {
        const char* name;
        std::function<void(Peer&, int)> answer;
        std::function<void(directory::LdapConfig&)> bound;
        const char* expected;
    } cases[] = {
        {"one page of 4 million entries, the page size ignored",
         [](Peer& p, int id) {
             QByteArray thousand;
             for (int i = 0; i < 1000; ++i)
                 thousand += entry(id, "user" + QByteArray::number(i), QByteArray(200, 'd'));
             p.sendRepeated(thousand, thousand.size() * qint64(4000));
         },
         [](directory::LdapConfig& c) { c.maxEntries = 5000; }, "more than 5000 accounts"},
        {"an entry of 6 MB",
         [](Peer& p, int id) {
             if (p.send(entry(id, "ann") + entry(id, "big", QByteArray(6 * MB, 'd'))))
                 p.send(message(id, result(0x65)));
         },
         {},
         "entry larger than 4 MB"},
        {"silence after the first entry, until the client gives up",
         [](Peer& p, int id) {
             if (p.send(entry(id, "ann")))
                 while (p.wait(100)) {
                 }
         },
         [](directory::LdapConfig& c) { c.timeoutSeconds = 1; }, "stopped answering for 1 seconds"},
        {"an entry every 50 ms, never the end",
         [](Peer& p, int id) {
             for (int i = 0; p.send(entry(id, "user" + QByteArray::number(i))) && p.wait(50); ++i) {
             }
         },
         [](directory::LdapConfig& c) { c.deadlineSeconds = 1; },
         "did not finish its answer within 1 seconds"},
        // libldap hands over a message of any tag, read as a number that
        // may be negative: no network failure, and nothing kept.
        {"a message of an unknown kind after the first entry",
         [](Peer& p, int id) { p.send(entry(id, "ann") + message(id, test::ldap::tlv(0x42, {}))); },
         {},
         "message of unknown kind (tag 0x42)"},
        {"a message whose tag reads as a negative number",
         [](Peer& p, int id) { p.send(message(id, QByteArray("\xbf\xff\xff\x7f\x00", 5))); },
         {},
         "message of unknown kind (tag 0xbfffff7f)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(directory(c.answer));
        directory::LdapConfig config = configFor(server);
        config.timeoutSeconds = kFarOff;
        config.deadlineSeconds = kFarOff;
        if (c.bound) c.bound(config);
        QElapsedTimer t;
        t.start();
        const directory::Listing l = directory::LdapDirectory(config).listUsers(QString());
        // The directory was there: none of these is told as out of reach.
        EXPECT_EQ(l.status, directory::Lookup::Failed);
        EXPECT_TRUE(l.errorDescription.contains(QLatin1String(c.expected))) << l.errorDescription.toStdString();
        EXPECT_TRUE(l.accounts.isEmpty());
        if (test::kMemoryMeasured) { EXPECT_LT(server.peakRssGrowth(), 200 * MB); }
        std::printf("[ peak     ] %s: %.1f s, memory grew %.1f MB at most\n", c.name, t.elapsed() / 1000.0,
                    double(server.peakRssGrowth()) / MB);
    }
}

// A directory that takes the connection but never answers the bind is slow,
// not out of reach, and is told so.
TEST(HostileLdapServer, ADirectoryThatDoesNotAnswerTheBindIsToldAsSlow) {
    FakeServer server([](Peer& p) {
        while (p.wait(100)) {
        }
    });
    directory::LdapConfig config = configFor(server);
    config.timeoutSeconds = 1;
    config.deadlineSeconds = 3600;
    const directory::Lookup r = directory::LdapDirectory(config).findUser(QString(), QStringLiteral("ann"));
    EXPECT_EQ(r.status, directory::Lookup::Failed);
    EXPECT_EQ(r.errorDescription, QStringLiteral("The directory did not answer within 1 seconds."));
}

// Names that are not valid text, or that hide what they are (controls,
// direction and invisible characters, fillers, separators, noncharacters,
// a leading combining mark, a length no account has), are left out and
// told; full names and descriptions are listed as plain text.
TEST(HostileLdapServer, NamesThatAreNotValidTextAreNotListed) {
    FakeServer server(directory([](Peer& p, int id) {
        QByteArray all = entry(id, "ann", QByteArray("line\r\nnext\0\x1b[31mred", 19), "Ann\x07 Lee");
        for (const QByteArray& name :
             {QByteArray("b\0ob", 4), QByteArray("c\x01y"), QByteArray("d\xff\xfe"), QByteArray("tab\there"),
              QByteArray("Zo\xc3\xab"), QByteArray("\xc3\x28"), QByteArray("evil\xe2\x80\xaegnp.exe"),
              QByteArray("admin\xe2\x80\x8b"), QByteArray("two\xe2\x80\xa8lines"), QByteArray("\xef\xbb\xbf" "bom"),
              QByteArray("non\xef\xbf\xbf"), QByteArray("sp ace"), QByteArray(100000, 'a'),
              QByteArray(directory::kMaxAccountName, 'm')})
            all += entry(id, name);
        // Names that show as "admin", and a name of marks alone.
        for (const char32_t hidden : {U'\u034F', U'\u3164', U'\u115F', U'\u1160', U'\uFFA0', U'\u2800',
                                      U'\u17B4', U'\uFE0F', U'\U000E0100'})
            all += entry(id, "admin" + QString::fromUcs4(&hidden, 1).toUtf8());
        all += entry(id, "\xcc\x81\xcc\x88");
        p.send(all + message(id, result(0x65)));
    }));
    const directory::Listing l = directory::LdapDirectory(configFor(server)).listUsers(QString());
    ASSERT_EQ(l.status, directory::Lookup::Found) << l.errorDescription.toStdString();
    QStringList names;
    for (const directory::Account& a : l.accounts)
        names << a.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("ann"), QString::fromUtf8("Zo\xc3\xab"),
                                  QString(directory::kMaxAccountName, QLatin1Char('m'))}));
    // Each left out is told with why.
    QStringList whys;
    for (const directory::LeftOut& out : l.leftOut)
        whys << out.why;
    EXPECT_EQ(whys.size(), 12 + 10);
    // The byte that is not UTF-8 is named.
    EXPECT_TRUE(whys.contains(QStringLiteral("holds the byte <0xFF>, which is not UTF-8 text")));
    EXPECT_TRUE(whys.contains(QStringLiteral("holds the byte <0xC3>, which is not UTF-8 text")));
    // A leading byte-order mark is named, and kept in the name the box shows.
    EXPECT_TRUE(whys.contains(QStringLiteral("holds <U+FEFF>, a character that does not show")));
    for (const directory::LeftOut& out : l.leftOut) {
        if (out.name.endsWith(QLatin1String("bom"))) {
            EXPECT_EQ(out.name, QStringLiteral("\uFEFFbom"));
        }
    }
    EXPECT_TRUE(whys.contains(QStringLiteral("holds <U+202E>, a character that does not show")));
    EXPECT_TRUE(whys.contains(QStringLiteral("is longer than 64 characters")));
    ASSERT_FALSE(l.accounts.isEmpty());
    EXPECT_EQ(l.accounts[0].fullName, QStringLiteral("Ann Lee"));
    EXPECT_EQ(l.accounts[0].description, QStringLiteral("line next [31mred"));
}

// Entries each under the entry cap, but many: the listing stops at the
// megabytes its accounts may take, long before it ends by itself. Its
// deadline and silence are far away, so only the size can end it.
TEST(HostileLdapServer, AListingIsHeldToItsSizeInMegabytes) {
    const QByteArray description(qsizetype(3.9 * MB), 'd');
    FakeServer server(directory([&](Peer& p, int id) {
        for (int i = 0; i < 400; ++i)
            if (!p.send(entry(id, "user" + QByteArray::number(i), description))) return;
        p.send(message(id, result(0x65)));
    }));
    directory::LdapConfig config = configFor(server);
    config.timeoutSeconds = 600;
    config.deadlineSeconds = 600;
    QElapsedTimer t;
    t.start();
    const directory::Listing l = directory::LdapDirectory(config).listUsers(QString());
    EXPECT_EQ(l.status, directory::Lookup::Failed);
    EXPECT_TRUE(l.errorDescription.contains(QStringLiteral("more than %1 MB").arg(config.maxMegabytes)))
        << l.errorDescription.toStdString();
    EXPECT_TRUE(l.accounts.isEmpty());
    if (test::kMemoryMeasured) { EXPECT_LT(server.peakRssGrowth(), 3 * qint64(config.maxMegabytes) * MB); }
    std::printf("[ peak     ] 400 entries of 3.9 MB: %.1f s, memory grew %.1f MB at most\n", t.elapsed() / 1000.0,
                double(server.peakRssGrowth()) / MB);
}

} // namespace
