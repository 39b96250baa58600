/*
 * Builds BER-encoded LDAP messages and runs a fake directory's script over a peer. Incoming bytes
 * are framed into whole requests, each bind request gets a success reply, and the first search
 * request is handed to the test's callback, after which the script returns.
 */
#include "tests/support/directory/FakeLdap.h"

namespace mirl::test::ldap {

QByteArray tlv(uchar tag, const QByteArray& value) {
    QByteArray out(1, char(tag));
    const qint64 n = value.size();
    // Short form below 128; otherwise 0x80 plus the count of big-endian length bytes, e.g. 300
    // bytes gives 0x82 0x01 0x2C.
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
    // A set high bit would read as negative, so a zero byte goes in front: 200 becomes 00 C8,
    // while 0 stays one zero byte from the do-while.
    if (uchar(b[0]) & 0x80) b.prepend('\0');
    return tlv(0x02, b);
}

QByteArray message(int id, const QByteArray& op) {
    return tlv(0x30, integer(id) + op);
}

QByteArray result(uchar tag) {
    // Result code 0 as an enumerated value, then an empty matched name and an empty message.
    return tlv(tag, tlv(0x0a, QByteArray(1, '\0')) + tlv(0x04, {}) + tlv(0x04, {}));
}

QByteArray entry(int id, const QByteArray& uid, const QByteArray& description, const QByteArray& displayName) {
    const auto attribute = [](const QByteArray& type, const QByteArray& value) {
        return tlv(0x30, tlv(0x04, type) + tlv(0x31, tlv(0x04, value)));
    };
    QByteArray attributes = attribute("uid", uid) + attribute("description", description);
    if (!displayName.isEmpty()) attributes += attribute("displayName", displayName);
    return message(id, tlv(0x64, tlv(0x04, "uid=" + uid.toHex() + ",dc=test") + tlv(0x30, attributes)));
}

namespace {

// The message id of the first whole request in `in`, and its operation's
// tag; removes it from `in`. 0 when no whole request is there yet.
int takeRequest(QByteArray& in, uchar* op) {
    // Only a SEQUENCE with its whole length and body already buffered is taken; otherwise `in` is
    // left untouched for the next read.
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
    // body[0] is the message id's INTEGER tag and body[1] its length; the id bytes follow, and the
    // byte after them is the operation's tag.
    for (int i = 0; i < uchar(body[1]); ++i)
        id = (id << 8) | uchar(body[2 + i]);
    *op = uchar(body[2 + uchar(body[1])]);
    return id;
}

} // namespace

FakeServer::Script directory(std::function<void(Peer&, int)> answer) {
    return [=](Peer& p) {
        QByteArray in;
        while (true) {
            uchar op = 0;
            int id = 0;
            // Reads until a whole request is buffered; an empty read ends the script.
            while ((id = takeRequest(in, &op)) == 0) {
                const QByteArray more = p.readSome();
                if (more.isEmpty()) return;
                in += more;
            }
            // A bind request (0x60) gets a bind response (0x61); any other operation but a search
            // is read and ignored.
            if (op == 0x60 && !p.send(message(id, result(0x61)))) return;
            if (op == 0x63) {
                answer(p, id);
                return;
            }
        }
    };
}

} // namespace mirl::test::ldap
