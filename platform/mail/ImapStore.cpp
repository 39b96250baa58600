#include "platform/mail/ImapStore.h"

#include "platform/base/MirlError.h"

#include <QHash>
#include <QRegularExpression>
#include <QSslSocket>

#include <algorithm>
#include <map>

namespace mirl::mail {

namespace {

const QString kSource = QStringLiteral("ImapStore");

[[noreturn]] void failed(const QString& what) {
    throw MirlError(err::StoreFailure, kSource, what);
}

[[noreturn]] void notFound() {
    throw MirlError(err::NotFound, kSource, QStringLiteral("The object could not be found."));
}

// One parsed element of a server response.
struct Value {
    enum Kind { Atom, String, List, Nil } kind = Atom;
    QByteArray text;
    QList<Value> items;
};

class Parser {
public:
    explicit Parser(const QByteArray& data, int pos = 0) : d_(data), p_(pos) {}

    bool atEnd() {
        skipSpace();
        return p_ >= d_.size();
    }

    Value next() {
        skipSpace();
        if (p_ >= d_.size()) failed(QStringLiteral("Unexpected end of the server's answer."));
        const char c = d_[p_];
        if (c == '(') {
            ++p_;
            Value v{Value::List, {}, {}};
            while (true) {
                skipSpace();
                if (p_ >= d_.size()) failed(QStringLiteral("Unclosed list in the server's answer."));
                if (d_[p_] == ')') {
                    ++p_;
                    return v;
                }
                v.items << next();
            }
        }
        if (c == '"') {
            ++p_;
            QByteArray s;
            while (p_ < d_.size() && d_[p_] != '"') {
                if (d_[p_] == '\\' && p_ + 1 < d_.size()) ++p_;
                s += d_[p_++];
            }
            ++p_;
            return {Value::String, s, {}};
        }
        if (c == '{') {
            const int close = d_.indexOf('}', p_);
            if (close < 0) failed(QStringLiteral("Bad literal in the server's answer."));
            bool ok = false;
            const int n = d_.mid(p_ + 1, close - p_ - 1).toInt(&ok);
            const int start = close + 3; // "}\r\n"
            if (!ok || n < 0 || start + n > d_.size()) failed(QStringLiteral("Bad literal in the server's answer."));
            p_ = start + n;
            return {Value::String, d_.mid(start, n), {}};
        }
        // An atom; BODY[...] keeps its brackets.
        const int start = p_;
        int depth = 0;
        while (p_ < d_.size()) {
            const char ch = d_[p_];
            if (ch == '[') ++depth;
            else if (ch == ']') --depth;
            else if (depth == 0 && (ch == ' ' || ch == '(' || ch == ')' || ch == '\r' || ch == '\n')) break;
            ++p_;
        }
        if (p_ == start) failed(QStringLiteral("Unexpected text in the server's answer."));
        const QByteArray atom = d_.mid(start, p_ - start);
        if (atom.compare("NIL", Qt::CaseInsensitive) == 0) return {Value::Nil, {}, {}};
        return {Value::Atom, atom, {}};
    }

private:
    void skipSpace() {
        while (p_ < d_.size() && (d_[p_] == ' ' || d_[p_] == '\r' || d_[p_] == '\n')) ++p_;
    }
    const QByteArray& d_;
    int p_;
};

QByteArray quoted(const QString& s) {
    if (s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')) || s.contains(QChar(0)))
        failed(QStringLiteral("Invalid name: ") + s);
    QByteArray out = "\"";
    for (const char c : s.toUtf8()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

struct Reply {
    QList<QByteArray> untagged; // without "* "
    QByteArray tagged;          // the tagged line's text after the tag
};

class Connection {
public:
    explicit Connection(const ImapAccount& a) : a_(a) {
        if (a.security == ImapAccount::Security::Tls)
            sock_.connectToHostEncrypted(a.host, a.port);
        else
            sock_.connectToHost(a.host, a.port);
        const bool up = a.security == ImapAccount::Security::Tls ? sock_.waitForEncrypted(a.timeoutMs)
                                                                 : sock_.waitForConnected(a.timeoutMs);
        if (!up) failed(QStringLiteral("Cannot reach the mail server %1:%2: %3")
                            .arg(a.host).arg(a.port).arg(sock_.errorString()));
        const QByteArray greeting = readResponse();
        if (!greeting.startsWith("* OK") && !greeting.startsWith("* PREAUTH"))
            failed(QStringLiteral("The mail server refused the connection."));
        if (a.security == ImapAccount::Security::StartTls) {
            run("STARTTLS");
            sock_.startClientEncryption();
            if (!sock_.waitForEncrypted(a.timeoutMs))
                failed(QStringLiteral("No secure connection to the mail server: ") + sock_.errorString());
        }
        try {
            run("LOGIN " + quoted(a.user) + ' ' + quoted(a.password));
        } catch (const MirlError&) {
            failed(QStringLiteral("The mail server refused the log-in of %1.").arg(a.user));
        }
    }

    ~Connection() {
        if (sock_.state() == QAbstractSocket::ConnectedState) {
            sock_.write("Z LOGOUT\r\n");
            sock_.waitForBytesWritten(1000);
            sock_.disconnectFromHost();
        }
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a command; throws when the server answers NO or BAD.
    Reply run(const QByteArray& command, const QByteArray* literal = nullptr) {
        const QByteArray tag = 'A' + QByteArray::number(++tag_);
        write(tag + ' ' + command + "\r\n");
        if (literal) {
            const QByteArray cont = readResponse();
            if (!cont.startsWith('+')) failed(QStringLiteral("The mail server refused: ") + QString::fromUtf8(cont));
            write(*literal + "\r\n");
        }
        Reply r;
        while (true) {
            const QByteArray resp = readResponse();
            if (resp.startsWith("* ")) {
                r.untagged << resp.mid(2);
            } else if (resp.startsWith(tag + ' ')) {
                r.tagged = resp.mid(tag.size() + 1).trimmed();
                if (!r.tagged.startsWith("OK"))
                    throw MirlError(err::StoreFailure, kSource,
                                    QStringLiteral("The mail server answered: ") + QString::fromUtf8(r.tagged));
                return r;
            }
        }
    }

    QString delimiter() {
        if (delim_.isNull()) {
            delim_ = QStringLiteral(".");
            for (const QByteArray& u : run("LIST \"\" \"\"").untagged) {
                Parser p(u);
                p.next(); // LIST
                p.next(); // flags
                const Value d = p.next();
                if (d.kind == Value::String) delim_ = QString::fromUtf8(d.text);
            }
        }
        return delim_;
    }

    // Mailbox names and whether they can be selected, for a LIST pattern.
    QList<std::pair<QString, bool>> list(const QString& pattern) {
        QList<std::pair<QString, bool>> out;
        for (const QByteArray& u : run("LIST \"\" " + quoted(pattern)).untagged) {
            Parser p(u);
            if (p.next().text.toUpper() != "LIST") continue;
            const Value flags = p.next();
            p.next();
            const Value name = p.next();
            bool selectable = true;
            for (const Value& f : flags.items)
                if (f.text.compare("\\Noselect", Qt::CaseInsensitive) == 0 ||
                    f.text.compare("\\NonExistent", Qt::CaseInsensitive) == 0)
                    selectable = false;
            out.append({QString::fromUtf8(name.text), selectable});
        }
        return out;
    }

    int unseen(const QString& mailbox) {
        for (const QByteArray& u : run("STATUS " + quoted(mailbox) + " (UNSEEN)").untagged) {
            static const QRegularExpression re(QStringLiteral("UNSEEN (\\d+)"));
            const auto m = re.match(QString::fromUtf8(u));
            if (m.hasMatch()) return m.captured(1).toInt();
        }
        return 0;
    }

    // EXAMINE; returns UIDVALIDITY.
    QByteArray examine(const QString& mailbox) {
        Reply r;
        try {
            r = run("EXAMINE " + quoted(mailbox));
        } catch (const MirlError&) {
            notFound();
        }
        static const QRegularExpression re(QStringLiteral("\\[UIDVALIDITY (\\d+)\\]"));
        for (const QByteArray& u : r.untagged) {
            const auto m = re.match(QString::fromUtf8(u));
            if (m.hasMatch()) return m.captured(1).toLatin1();
        }
        return "0";
    }

private:
    void write(const QByteArray& data) {
        sock_.write(data);
        while (sock_.bytesToWrite() > 0)
            if (!sock_.waitForBytesWritten(a_.timeoutMs)) failed(QStringLiteral("The mail server does not answer."));
    }

    QByteArray readLine() {
        while (!sock_.canReadLine())
            if (!sock_.waitForReadyRead(a_.timeoutMs)) failed(QStringLiteral("The mail server does not answer."));
        return sock_.readLine();
    }

    QByteArray readExact(qint64 n) {
        QByteArray out;
        while (out.size() < n) {
            if (sock_.bytesAvailable() == 0 && !sock_.waitForReadyRead(a_.timeoutMs))
                failed(QStringLiteral("The mail server does not answer."));
            out += sock_.read(n - out.size());
        }
        return out;
    }

    // One response: a line and every literal it announces, as sent.
    QByteArray readResponse() {
        static const QRegularExpression literal(QStringLiteral("\\{(\\d+)\\}\\r\\n$"));
        QByteArray all;
        while (true) {
            const QByteArray line = readLine();
            all += line;
            const auto m = literal.match(QString::fromLatin1(line.right(24)));
            if (!m.hasMatch()) return all;
            const qint64 n = m.captured(1).toLongLong();
            if (n > 512LL * 1024 * 1024) failed(QStringLiteral("A message on the mail server is too large."));
            all += readExact(n);
        }
    }

    const ImapAccount& a_;
    QSslSocket sock_;
    int tag_ = 0;
    QString delim_;
};

QString leafName(const QString& mailbox, const QString& delim) {
    if (mailbox.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0) return QStringLiteral("Inbox");
    return delim.isEmpty() ? mailbox : mailbox.section(delim, -1);
}

struct Fetched {
    QByteArray flags;
    QByteArray body;
    QByteArray internalDate;
};

// UID FETCH of `uids` in `mailbox` (already examined).
QHash<QByteArray, Fetched> fetch(Connection& c, const QList<QByteArray>& uids) {
    QHash<QByteArray, Fetched> out;
    if (uids.isEmpty()) return out;
    const Reply r = c.run("UID FETCH " + uids.join(',') + " (UID FLAGS INTERNALDATE BODY.PEEK[])");
    for (const QByteArray& u : r.untagged) {
        Parser p(u);
        p.next(); // sequence number
        if (p.next().text.toUpper() != "FETCH") continue;
        const Value items = p.next();
        Fetched f;
        QByteArray uid;
        for (int i = 0; i + 1 < items.items.size(); i += 2) {
            const QByteArray key = items.items[i].text.toUpper();
            const Value& v = items.items[i + 1];
            if (key == "UID") uid = v.text;
            else if (key == "FLAGS") {
                for (const Value& fl : v.items) f.flags += fl.text + ' ';
            } else if (key == "INTERNALDATE") f.internalDate = v.text;
            else if (key.startsWith("BODY[")) f.body = v.text;
        }
        if (!uid.isEmpty()) out.insert(uid, f);
    }
    return out;
}

} // namespace

ImapStore::ImapStore(ImapAccount account)
    : account_(std::move(account)),
      id_(QStringLiteral("imap:%1@%2:%3").arg(account_.user, account_.host).arg(account_.port)) {}

QString ImapStore::displayName() const {
    return QStringLiteral("Mailbox - ") + account_.user;
}

QString ImapStore::mailboxOf(const QString& folderId) const {
    if (!folderId.startsWith(id_ + kIdSeparator)) notFound();
    const QString name = folderId.mid(id_.size() + 1);
    if (name.isEmpty()) notFound();
    return name;
}

QList<FolderInfo> ImapStore::topFolders() {
    Connection c(account_);
    const QString delim = c.delimiter();
    QList<std::pair<QString, bool>> boxes = c.list(QStringLiteral("%"));
    std::stable_sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) {
        const bool ai = a.first.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0;
        const bool bi = b.first.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0;
        if (ai != bi) return ai;
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    QList<FolderInfo> out;
    for (const auto& [box, selectable] : boxes) {
        FolderInfo f{id_ + kIdSeparator + box, id_, leafName(box, delim), 0, MailItem};
        f.defaultItemType = itemTypeForName(f.name);
        if (selectable) f.unreadCount = c.unseen(box);
        out << f;
    }
    return out;
}

QList<FolderInfo> ImapStore::subFolders(const QString& folderId) {
    const QString box = mailboxOf(folderId);
    Connection c(account_);
    const QString delim = c.delimiter();
    QList<std::pair<QString, bool>> boxes = c.list(box + delim + QLatin1Char('%'));
    std::sort(boxes.begin(), boxes.end(),
              [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    QList<FolderInfo> out;
    for (const auto& [child, selectable] : boxes) {
        FolderInfo f{id_ + kIdSeparator + child, id_, leafName(child, delim), 0, MailItem};
        f.defaultItemType = itemTypeForName(f.name);
        if (selectable) f.unreadCount = c.unseen(child);
        out << f;
    }
    return out;
}

FolderInfo ImapStore::folder(const QString& folderId) {
    const QString box = mailboxOf(folderId);
    Connection c(account_);
    const auto found = c.list(box);
    if (found.isEmpty()) notFound();
    FolderInfo f{folderId, id_, leafName(box, c.delimiter()), 0, MailItem};
    f.defaultItemType = itemTypeForName(f.name);
    if (found.first().second) f.unreadCount = c.unseen(box);
    return f;
}

QStringList ImapStore::itemIds(const QString& folderId) {
    const QString box = mailboxOf(folderId);
    Connection c(account_);
    const QByteArray validity = c.examine(box);
    QList<qint64> uids;
    for (const QByteArray& u : c.run("UID SEARCH ALL").untagged) {
        const QList<QByteArray> parts = u.trimmed().split(' ');
        if (parts.isEmpty() || parts.first().toUpper() != "SEARCH") continue;
        for (int i = 1; i < parts.size(); ++i) uids << parts[i].toLongLong();
    }
    std::sort(uids.begin(), uids.end());
    QStringList ids;
    for (const qint64 uid : uids)
        ids << folderId + kIdSeparator + QString::fromLatin1(validity) + QLatin1Char('.') + QString::number(uid);
    return ids;
}

QList<MessageSummary> ImapStore::summaries(const QStringList& entryIds) {
    // Per folder, in the order the IDs were asked for.
    struct Ref {
        QString folderId;
        QByteArray validity;
        QByteArray uid;
    };
    QList<Ref> refs;
    for (const QString& id : entryIds) {
        const int cut = id.lastIndexOf(kIdSeparator);
        if (cut < 0) notFound();
        const QString tail = id.mid(cut + 1);
        refs.append({id.left(cut), tail.section(QLatin1Char('.'), 0, 0).toLatin1(),
                     tail.section(QLatin1Char('.'), 1).toLatin1()});
        mailboxOf(refs.last().folderId);
    }
    Connection c(account_);
    QHash<QString, QHash<QByteArray, Fetched>> byFolder;
    for (const Ref& r : refs) {
        if (byFolder.contains(r.folderId)) continue;
        const QByteArray validity = c.examine(mailboxOf(r.folderId));
        QList<QByteArray> uids;
        for (const Ref& o : refs)
            if (o.folderId == r.folderId && o.validity == validity) uids << o.uid;
        byFolder.insert(r.folderId, fetch(c, uids));
    }
    QList<MessageSummary> out;
    for (int i = 0; i < refs.size(); ++i) {
        const auto it = byFolder[refs[i].folderId].constFind(refs[i].uid);
        if (it == byFolder[refs[i].folderId].constEnd()) notFound();
        const MimeMessage m = MimeMessage::parse(it->body);
        MessageSummary s;
        s.entryId = entryIds[i];
        s.storeId = id_;
        s.messageClass = m.messageClass;
        s.subject = m.subject;
        s.senderName = m.senderName;
        s.recipientName = recipientName(m);
        s.timeSent = m.timeSent;
        s.timeReceived = m.timeReceived;
        if (!s.timeReceived.isValid())
            s.timeReceived = QDateTime::fromString(QString::fromLatin1(it->internalDate),
                                                   QStringLiteral("dd-MMM-yyyy HH:mm:ss t"));
        s.unread = !it->flags.toLower().contains("\\seen");
        s.importance = m.importance;
        s.attachmentCount = int(m.attachments.size());
        out << s;
    }
    return out;
}

MimeMessage ImapStore::open(const QString& entryId) {
    const int cut = entryId.lastIndexOf(kIdSeparator);
    if (cut < 0) notFound();
    const QString folderId = entryId.left(cut);
    const QString tail = entryId.mid(cut + 1);
    const QByteArray validity = tail.section(QLatin1Char('.'), 0, 0).toLatin1();
    const QByteArray uid = tail.section(QLatin1Char('.'), 1).toLatin1();
    Connection c(account_);
    if (c.examine(mailboxOf(folderId)) != validity) notFound();
    const auto got = fetch(c, {uid});
    if (!got.contains(uid)) notFound();
    return MimeMessage::parse(got.value(uid).body);
}

QString ImapStore::append(const QString& folderId, const QByteArray& raw, bool seen) {
    const QString box = mailboxOf(folderId);
    Connection c(account_);
    const QByteArray cmd = "APPEND " + quoted(box) + (seen ? " (\\Seen)" : " ()") + " {" +
                           QByteArray::number(raw.size()) + '}';
    const Reply r = c.run(cmd, &raw);
    static const QRegularExpression re(QStringLiteral("\\[APPENDUID (\\d+) (\\d+)\\]"));
    const auto m = re.match(QString::fromLatin1(r.tagged));
    if (!m.hasMatch()) return folderId;
    return folderId + kIdSeparator + m.captured(1) + QLatin1Char('.') + m.captured(2);
}

QString ImapStore::createFolder(const QString& parentId, const QString& name) {
    if (name.isEmpty() || name.contains(kIdSeparator)) failed(QStringLiteral("Invalid folder name: ") + name);
    Connection c(account_);
    const QString delim = c.delimiter();
    if (!delim.isEmpty() && name.contains(delim)) failed(QStringLiteral("Invalid folder name: ") + name);
    const QString box = parentId.isEmpty() ? name : mailboxOf(parentId) + delim + name;
    c.run("CREATE " + quoted(box));
    return id_ + kIdSeparator + box;
}

} // namespace mirl::mail
