#include "platform/mail/ImapStore.h"

#include "platform/base/MirlError.h"
#include "platform/mail/ImapWire.h"

#include <QDeadlineTimer>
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

// The reader over the account's socket: every wait ends at the command's
// deadline, and a server that sends nothing for the stall time is given up.
class SocketReader final : public ImapReader {
public:
    SocketReader(QSslSocket& sock, const ImapAccount& a) : ImapReader(a.limits), sock_(sock), a_(a) {}

    void startCommand() { deadline_ = QDeadlineTimer(a_.deadlineMs); }

    // Waits for the socket with `wait` (a QAbstractSocket waitFor... call).
    template <class Wait> void waitFor(Wait wait) {
        if (deadline_.hasExpired()) tooSlow();
        const int ms = int(std::min<qint64>(a_.timeoutMs, deadline_.remainingTime()));
        if (!wait(ms)) {
            if (deadline_.hasExpired()) tooSlow();
            failed(QStringLiteral("The mail server does not answer."));
        }
    }

protected:
    qint64 receive(char* into, qint64 max) override {
        if (sock_.bytesAvailable() == 0)
            waitFor([this](int ms) {
                if (sock_.waitForReadyRead(ms)) return true;
                if (sock_.state() != QAbstractSocket::ConnectedState)
                    failed(QStringLiteral("The mail server closed the connection."));
                return false;
            });
        return sock_.read(into, std::min(sock_.bytesAvailable(), max));
    }

private:
    [[noreturn]] void tooSlow() {
        failed(QStringLiteral("The mail server did not finish its answer within %1 seconds.")
                   .arg(a_.deadlineMs / 1000.0));
    }

    QSslSocket& sock_;
    const ImapAccount& a_;
    QDeadlineTimer deadline_{QDeadlineTimer::Forever};
};

class Connection {
public:
    explicit Connection(const ImapAccount& a) : a_(a), reader_(sock_, a) {
        reader_.startCommand();
        if (a.security == ImapAccount::Security::Tls)
            sock_.connectToHostEncrypted(a.host, a.port);
        else
            sock_.connectToHost(a.host, a.port);
        try {
            if (a.security == ImapAccount::Security::Tls)
                reader_.waitFor([this](int ms) { return sock_.waitForEncrypted(ms); });
            else
                reader_.waitFor([this](int ms) { return sock_.waitForConnected(ms); });
        } catch (const MirlError&) {
            failed(QStringLiteral("Cannot reach the mail server %1:%2: %3")
                       .arg(a.host).arg(a.port).arg(sock_.errorString()));
        }
        qint64 budget = a.limits.maxResponse;
        const QByteArray greeting = reader_.readResponse(budget);
        if (!greeting.startsWith("* OK") && !greeting.startsWith("* PREAUTH"))
            failed(QStringLiteral("The mail server refused the connection."));
        if (a.security == ImapAccount::Security::StartTls) {
            run("STARTTLS");
            sock_.startClientEncryption();
            try {
                reader_.waitFor([this](int ms) { return sock_.waitForEncrypted(ms); });
            } catch (const MirlError&) {
                failed(QStringLiteral("No secure connection to the mail server: ") + sock_.errorString());
            }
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

    int maxDepth() const { return a_.limits.maxDepth; }

    // Runs a command; throws when the server answers NO or BAD, breaks a
    // limit or does not finish by the deadline.
    ImapReply run(const QByteArray& command, const QByteArray* literal = nullptr) {
        reader_.startCommand();
        const QByteArray tag = 'A' + QByteArray::number(++tag_);
        write(tag + ' ' + command + "\r\n");
        if (literal) {
            qint64 budget = a_.limits.maxResponse;
            const QByteArray cont = reader_.readResponse(budget);
            if (!cont.startsWith('+'))
                failed(QStringLiteral("The mail server refused: ") + QString::fromUtf8(cont.left(200)));
            write(*literal + "\r\n");
        }
        return reader_.readReply(tag);
    }

    QString delimiter() {
        if (delim_.isNull()) delim_ = imap::delimiter(run("LIST \"\" \"\""), maxDepth());
        return delim_;
    }

    // Mailbox names and whether they can be selected, for a LIST pattern.
    QList<std::pair<QString, bool>> list(const QString& pattern) {
        return imap::mailboxes(run("LIST \"\" " + quoted(pattern)), maxDepth());
    }

    int unseen(const QString& mailbox) { return imap::unseen(run("STATUS " + quoted(mailbox) + " (UNSEEN)")); }

    // EXAMINE; returns UIDVALIDITY.
    QByteArray examine(const QString& mailbox) {
        ImapReply r;
        try {
            r = run("EXAMINE " + quoted(mailbox));
        } catch (const MirlError&) {
            notFound();
        }
        return imap::uidValidity(r);
    }

private:
    void write(const QByteArray& data) {
        sock_.write(data);
        while (sock_.bytesToWrite() > 0)
            reader_.waitFor([this](int ms) { return sock_.waitForBytesWritten(ms); });
    }

    const ImapAccount& a_;
    QSslSocket sock_;
    SocketReader reader_;
    int tag_ = 0;
    QString delim_;
};

QString leafName(const QString& mailbox, const QString& delim) {
    if (mailbox.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0) return QStringLiteral("Inbox");
    return delim.isEmpty() ? mailbox : mailbox.section(delim, -1);
}

// UID FETCH of `uids` in `mailbox` (already examined).
QHash<QByteArray, imap::Fetched> fetch(Connection& c, const QList<QByteArray>& uids) {
    if (uids.isEmpty()) return {};
    return imap::fetched(c.run("UID FETCH " + uids.join(',') + " (UID FLAGS INTERNALDATE BODY.PEEK[])"),
                         c.maxDepth());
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
    const QList<qint64> uids = imap::searchUids(c.run("UID SEARCH ALL"));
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
    QHash<QString, QHash<QByteArray, imap::Fetched>> byFolder;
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
    const ImapReply r = c.run(cmd, &raw);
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
