#include "tests/support/FakeImap.h"

#include <QProcess>

#include <algorithm>

namespace mirl::test {

FakeServer::Script imapScript(ImapAnswer answer) {
    return [answer = std::move(answer)](Peer& p) {
        if (!p.send("* OK fake server ready\r\n")) return;
        while (true) {
            const QByteArray line = p.readLine();
            if (line.isEmpty()) return;
            const QByteArray tag = line.left(line.indexOf(' '));
            const QByteArray command = line.mid(tag.size() + 1);
            const QByteArray upper = command.toUpper();
            if (upper.startsWith("LOGOUT")) return;
            ImapReply r = ImapReply::Plain;
            if (!upper.startsWith("LOGIN")) r = answer(p, tag, command);
            if (r == ImapReply::HangUp) return;
            if (r == ImapReply::Sent) continue;
            QByteArray reply;
            if (upper.startsWith("EXAMINE")) reply = "* OK [UIDVALIDITY 7] fine\r\n";
            else if (upper.startsWith("LIST \"\" \"\"")) reply = "* LIST (\\Noselect) \".\" \"\"\r\n";
            if (!p.send(reply + tag + " OK done\r\n")) return;
        }
    };
}

mail::ImapAccount fakeImapAccount(const FakeServer& server) {
    mail::ImapAccount a;
    a.host = QStringLiteral("127.0.0.1");
    a.port = server.port();
    a.user = QStringLiteral("mallory");
    a.password = QStringLiteral("pw");
    a.security = mail::ImapAccount::Security::None;
    a.timeoutMs = 5000;
    a.deadlineMs = 20000;
    return a;
}

QString fakeMessageId(const mail::ImapStore& store) {
    return store.storeId() + mail::kIdSeparator + QStringLiteral("INBOX") + mail::kIdSeparator +
           QStringLiteral("7.5");
}

ImapReply loopingFolders(Peer& p, const QByteArray& tag, const QByteArray& command) {
    const QByteArray upper = command.toUpper();
    if (upper.startsWith("STATUS"))
        return p.send("* STATUS x (UNSEEN 1)\r\n" + tag + " OK\r\n") ? ImapReply::Sent : ImapReply::HangUp;
    if (!upper.startsWith("LIST") || upper.startsWith("LIST \"\" \"\"")) return ImapReply::Plain;
    QByteArray answer = "* LIST () \".\" INBOX\r\n* LIST () \".\" inbox\r\n* LIST () \".\" Archive\r\n";
    QByteArray name = "INBOX";
    for (int i = 0; i < 1000; ++i) {
        name += ".Inbox";
        answer += "* LIST () \".\" \"" + name + "\"\r\n";
    }
    return p.send(answer + tag + " OK\r\n") ? ImapReply::Sent : ImapReply::HangUp;
}

QByteArray fetchAnswer(const QByteArray& tag, const QByteArray& message) {
    return "* 1 FETCH (UID 5 FLAGS () BODY[] {" + QByteArray::number(message.size()) + "}\r\n" + message +
           ")\r\n" + tag + " OK done\r\n";
}

namespace {

// Raw bytes per block: 57 make one 76-character base64 line, 251 make the
// pattern repeat, so every block is encoded alike.
constexpr qint64 kBlock = 57 * 251;

QByteArray bigHead() {
    return "From: Big <big@example.org>\r\nTo: x@example.org\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
           "see attached\r\n--b\r\nContent-Type: application/octet-stream\r\n"
           "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"big.bin\"\r\n\r\n";
}

QByteArray bigBlock() {
    QByteArray raw(kBlock, Qt::Uninitialized);
    for (qint64 i = 0; i < kBlock; ++i)
        raw[i] = char(i % 251);
    const QByteArray b64 = raw.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + "\r\n";
    return out;
}

const QByteArray kTail = "--b--\r\n";

} // namespace

BigMessage bigMessage(qint64 messageBytes) {
    BigMessage m;
    const qint64 blocks = std::max<qint64>(1, (messageBytes - bigHead().size() - kTail.size()) / bigBlock().size());
    m.attachment = blocks * kBlock;
    m.message = bigHead().size() + blocks * bigBlock().size() + kTail.size();
    return m;
}

FakeServer::Script bigMessageServer(const BigMessage& m) {
    return imapScript([m](Peer& p, const QByteArray& tag, const QByteArray& command) {
        if (!command.toUpper().startsWith("UID FETCH")) return ImapReply::Plain;
        const QByteArray block = bigBlock();
        const qint64 blocks = m.attachment / kBlock;
        const bool sent = p.send("* 1 FETCH (UID 5 FLAGS () BODY[] {" + QByteArray::number(m.message) + "}\r\n" +
                                 bigHead()) &&
                          p.sendRepeated(block.repeated(64), blocks / 64 * 64 * block.size()) &&
                          p.sendRepeated(block, blocks % 64 * block.size()) &&
                          p.send(kTail + ")\r\n" + tag + " OK done\r\n");
        return sent ? ImapReply::Sent : ImapReply::HangUp;
    });
}

Peak measurePeak(const QString& probe, quint16 port, const BigMessage& m) {
    QProcess p;
    p.start(probe, {QString::number(port), QString::number(m.attachment)});
    Peak out;
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        out.error = QStringLiteral("the probe did not finish");
        return out;
    }
    const QByteArray said = p.readAllStandardOutput().trimmed();
    if (p.exitCode() != 0 || !said.startsWith("peak ")) {
        out.error = QString::fromUtf8(said + ' ' + p.readAllStandardError());
        return out;
    }
    out.growth = said.mid(5).toLongLong();
    return out;
}

} // namespace mirl::test
