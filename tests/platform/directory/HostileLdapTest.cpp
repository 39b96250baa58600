// The LDAP account listing against a directory of our own on 127.0.0.1
// that speaks just enough LDAP (bind, then one search answered as a broken
// or malicious server would): the listing ends with a clear failure within
// its cap, its time and a bounded memory, and names that are no valid text
// are never listed. Each case prints the peak memory it measured.

#include "platform/directory/LdapDirectory.h"
#include "tests/support/FakePeer.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace mirl;
using test::FakeServer;
using test::Peer;

namespace {

constexpr qint64 MB = 1 << 20;

// BER: tag, definite length, value.
QByteArray tlv(uchar tag, const QByteArray& value) {
    QByteArray out(1, char(tag));
    const qint64 n = value.size();
    if (n < 128) {
        out += char(n);
    } else {
        QByteArray len;
        for (qint64 v = n; v > 0; v >>= 8)
            len.prepend(char(v & 0xff));
        out += char(0x80 | len.size());
        out += len;
    }
    return out + value;
}

QByteArray integer(int v) {
    QByteArray b;
    do {
        b.prepend(char(v & 0xff));
        v >>= 8;
    } while (v > 0);
    if (uchar(b[0]) & 0x80) b.prepend('\0');
    return tlv(0x02, b);
}

QByteArray message(int id, const QByteArray& op) {
    return tlv(0x30, integer(id) + op);
}

QByteArray result(uchar tag) {
    return tlv(tag, tlv(0x0a, QByteArray(1, '\0')) + tlv(0x04, {}) + tlv(0x04, {}));
}

QByteArray entry(int id, const QByteArray& uid, const QByteArray& description = "x") {
    const auto attribute = [](const QByteArray& type, const QByteArray& value) {
        return tlv(0x30, tlv(0x04, type) + tlv(0x31, tlv(0x04, value)));
    };
    return message(id, tlv(0x64, tlv(0x04, "uid=" + uid.toHex() + ",dc=test") +
                                     tlv(0x30, attribute("uid", uid) + attribute("description", description))));
}

// The message id of the first whole request in `in`, and its operation's
// tag; removes it from `in`. 0 when no whole request is there yet.
int takeRequest(QByteArray& in, uchar* op) {
    if (in.size() < 2 || uchar(in[0]) != 0x30) return 0;
    qint64 length = uchar(in[1]);
    int at = 2;
    if (length & 0x80) {
        const int n = int(length & 0x7f);
        if (in.size() < 2 + n) return 0;
        length = 0;
        for (int i = 0; i < n; ++i)
            length = (length << 8) | uchar(in[2 + i]);
        at += n;
    }
    if (in.size() < at + length) return 0;
    const QByteArray body = in.mid(at, qsizetype(length));
    in.remove(0, at + qsizetype(length));
    int id = 0;
    for (int i = 0; i < uchar(body[1]); ++i)
        id = (id << 8) | uchar(body[2 + i]);
    *op = uchar(body[2 + uchar(body[1])]);
    return id;
}

// Accepts any bind and answers the search through `answer` (its message id).
FakeServer::Script directory(std::function<void(Peer&, int)> answer) {
    return [=](Peer& p) {
        QByteArray in;
        while (true) {
            uchar op = 0;
            int id = 0;
            while ((id = takeRequest(in, &op)) == 0) {
                const QByteArray more = p.readSome();
                if (more.isEmpty()) return;
                in += more;
            }
            if (op == 0x60 && !p.send(message(id, result(0x61)))) return;
            if (op == 0x63) {
                answer(p, id);
                return;
            }
        }
    };
}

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
        EXPECT_NE(l.status, directory::Lookup::Found);
        EXPECT_TRUE(l.errorDescription.contains(QLatin1String(c.expected))) << l.errorDescription.toStdString();
        EXPECT_TRUE(l.accounts.isEmpty());
        EXPECT_LT(server.peakRssGrowth(), 200 * MB);
        std::printf("[ peak     ] %s: %.1f s, memory grew %.1f MB at most\n", c.name, t.elapsed() / 1000.0,
                    double(server.peakRssGrowth()) / MB);
    }
}

TEST(HostileLdapServer, NamesThatAreNoValidTextAreNotListed) {
    FakeServer server(directory([](Peer& p, int id) {
        QByteArray all;
        for (const QByteArray& name : {QByteArray("ann"), QByteArray("b\0ob", 4), QByteArray("c\x01y"),
                                       QByteArray("d\xff\xfe"), QByteArray("tab\there"), QByteArray("Zo\xc3\xab"),
                                       QByteArray("\xc3\x28")})
            all += entry(id, name);
        p.send(all + message(id, result(0x65)));
    }));
    const directory::Listing l = directory::LdapDirectory(configFor(server)).listUsers(QString());
    ASSERT_EQ(l.status, directory::Lookup::Found) << l.errorDescription.toStdString();
    QStringList names;
    for (const directory::Account& a : l.accounts)
        names << a.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("ann"), QString::fromUtf8("Zo\xc3\xab")}));
    EXPECT_EQ(l.refused, 5);
}

} // namespace
