// The LDAP account listing against a directory of our own on 127.0.0.1
// that speaks just enough LDAP (bind, then one search answered as a broken
// or malicious server would): the listing ends with a clear failure within
// its cap, its time and a bounded memory, and names that are no valid text
// are never listed. Each case prints the peak memory it measured.

#include "platform/directory/AccountName.h"
#include "platform/directory/LdapDirectory.h"
#include "tests/support/FakePeer.h"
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

TEST(HostileLdapServer, ListingsEndClearlyWithinTheirCapTimeAndMemory) {
    const struct {
        const char* name;
        std::function<void(Peer&, int)> answer;
        const char* expected;
        int silence = 5; // seconds the listing waits for the next message
    } cases[] = {
        {"one page of 4 million entries, the page size ignored",
         [](Peer& p, int id) {
             QByteArray thousand;
             for (int i = 0; i < 1000; ++i)
                 thousand += entry(id, "user" + QByteArray::number(i), QByteArray(200, 'd'));
             p.sendRepeated(thousand, thousand.size() * qint64(4000));
         },
         "more than 100000 accounts"},
        {"an entry of 6 MB",
         [](Peer& p, int id) {
             if (p.send(entry(id, "ann") + entry(id, "big", QByteArray(6 * MB, 'd'))))
                 p.send(message(id, result(0x65)));
         },
         "entry larger than 4 MB"},
        {"silence after the first entry",
         [](Peer& p, int id) {
             if (p.send(entry(id, "ann"))) p.wait(4000);
         },
         "stopped answering for 1 seconds", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServer server(directory(c.answer));
        directory::LdapConfig config = configFor(server);
        config.timeoutSeconds = c.silence;
        QElapsedTimer t;
        t.start();
        const directory::Listing l = directory::LdapDirectory(config).listUsers(QString());
        EXPECT_NE(l.status, directory::Lookup::Found);
        EXPECT_TRUE(l.errorDescription.contains(QLatin1String(c.expected))) << l.errorDescription.toStdString();
        EXPECT_TRUE(l.accounts.isEmpty());
        // The reason above shows which bound ended it; the whole listing stays
        // within the listing's own deadline, however loaded the machine.
        EXPECT_LT(t.elapsed(), config.deadlineSeconds * 1000);
        EXPECT_LT(server.peakRssGrowth(), 200 * MB);
        std::printf("[ peak     ] %s: %.1f s, memory grew %.1f MB at most\n", c.name, t.elapsed() / 1000.0,
                    double(server.peakRssGrowth()) / MB);
    }
}

// Names that are no valid text, or that hide what they are (controls,
// direction and invisible characters, separators, noncharacters, a length
// no account has), are left out; full names and descriptions are listed as
// plain text.
TEST(HostileLdapServer, NamesThatAreNoValidTextAreNotListed) {
    FakeServer server(directory([](Peer& p, int id) {
        QByteArray all = entry(id, "ann", QByteArray("line\r\nnext\0\x1b[31mred", 19), "Ann\x07 Lee");
        for (const QByteArray& name :
             {QByteArray("b\0ob", 4), QByteArray("c\x01y"), QByteArray("d\xff\xfe"), QByteArray("tab\there"),
              QByteArray("Zo\xc3\xab"), QByteArray("\xc3\x28"), QByteArray("evil\xe2\x80\xaegnp.exe"),
              QByteArray("admin\xe2\x80\x8b"), QByteArray("two\xe2\x80\xa8lines"), QByteArray("\xef\xbb\xbf" "bom"),
              QByteArray("non\xef\xbf\xbf"), QByteArray("sp ace"), QByteArray(100000, 'a'),
              QByteArray(directory::kMaxAccountName, 'm')})
            all += entry(id, name);
        p.send(all + message(id, result(0x65)));
    }));
    const directory::Listing l = directory::LdapDirectory(configFor(server)).listUsers(QString());
    ASSERT_EQ(l.status, directory::Lookup::Found) << l.errorDescription.toStdString();
    QStringList names;
    for (const directory::Account& a : l.accounts)
        names << a.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("ann"), QString::fromUtf8("Zo\xc3\xab"),
                                  QString(directory::kMaxAccountName, QLatin1Char('m'))}));
    EXPECT_EQ(l.refused, 12);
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
    EXPECT_LT(server.peakRssGrowth(), 3 * qint64(config.maxMegabytes) * MB);
    std::printf("[ peak     ] 400 entries of 3.9 MB: %.1f s, memory grew %.1f MB at most\n", t.elapsed() / 1000.0,
                double(server.peakRssGrowth()) / MB);
}

} // namespace
