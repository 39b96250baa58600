#include "platform/mail/ImapStore.h"

#include "platform/base/MirlError.h"
#include "platform/mail/ImapText.h"
#include "platform/mail/ImapWire.h"
#include "platform/mail/MailAction.h"
#include "platform/mail/MailLog.h"
#include "platform/mail/MessageReader.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSslSocket>

#include <algorithm>
#include <map>
#include <memory>

namespace mirl::mail {

namespace {

using imaptext::failed;
using imaptext::kImapTextSource;

[[noreturn]] void imapNotFound() {
    throw MirlError(err::NotFound, kImapTextSource, QStringLiteral("The object could not be found."));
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

// How often a wait looks whether its action was cancelled.
constexpr int kCancelCheckMs = 200;
// What the socket reads ahead of the reader.
constexpr qint64 kSocketAhead = 1 << 20;

// The reader over the account's socket: every wait ends at the action's
// deadline or soon after it is cancelled, and a server that sends nothing
// for the stall time is given up.
class SocketReader final : public ImapReader {
public:
    SocketReader(QSslSocket& sock, const ImapAccount& a)
        : ImapReader(a.limits), sock_(sock), a_(a), action_(MailAction::current()),
          deadline_(action_ ? action_->deadline(a.deadlineMs) : QDeadlineTimer(a.deadlineMs)) {}

    // Throws when the action was cancelled or its time is up.
    void checkAction() {
        if (action_ && action_->cancelled())
            throw MirlError(mirl::err::DialogCancelled, kImapTextSource,
                            QStringLiteral("The user cancelled."));
        if (deadline_.hasExpired()) tooSlow();
    }

    // Waits for the socket with `wait` (a QAbstractSocket waitFor... call).
    // A socket that has failed or closed ends the wait at once: its wait
    // calls would return at once too, again and again.
    template <class Wait> void waitFor(Wait wait) {
        const QDeadlineTimer stall(a_.timeoutMs);
        while (true) {
            checkAction();
            if (stall.hasExpired()) failed(QStringLiteral("The mail server does not answer."));
            const qint64 ms =
                std::min({stall.remainingTime(), deadline_.remainingTime(), qint64(kCancelCheckMs)});
            if (wait(int(std::max<qint64>(ms, 0)))) return;
            if (sock_.state() == QAbstractSocket::UnconnectedState) {
                if (sock_.error() == QAbstractSocket::RemoteHostClosedError)
                    failed(QStringLiteral("The mail server closed the connection."));
                failed(sock_.errorString());
            }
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
    MailAction* action_;
    QDeadlineTimer deadline_;
};

class Connection {
public:
    explicit Connection(const ImapAccount& a) : a_(a), reader_(sock_, a) {
        reader_.checkAction();
        // The socket takes no more than this ahead of the reader: what a
        // fast server sends to a slow station waits in the kernel, not here.
        sock_.setReadBufferSize(kSocketAhead);
        if (a.security == ImapAccount::Security::Tls)
            sock_.connectToHostEncrypted(a.host, a.port);
        else
            sock_.connectToHost(a.host, a.port);
        try {
            if (a.security == ImapAccount::Security::Tls)
                reader_.waitFor([this](int ms) { return sock_.waitForEncrypted(ms); });
            else
                reader_.waitFor([this](int ms) { return sock_.waitForConnected(ms); });
        } catch (const MirlError& e) {
            if (e.number() == mirl::err::DialogCancelled) throw;
            if (!sock_.sslHandshakeErrors().isEmpty()) notTrusted();
            failed(QStringLiteral("Cannot reach the mail server %1:%2: %3")
                       .arg(a.host)
                       .arg(a.port)
                       .arg(sock_.errorString()));
        }
        ImapReader::Budget budget = reader_.freshBudget();
        const QByteArray greeting = reader_.readResponse(budget).text;
        if (greeting.startsWith("* BYE")) failed(imap::sessionEnded(greeting.mid(5)));
        if (!greeting.startsWith("* OK") && !greeting.startsWith("* PREAUTH"))
            failed(QStringLiteral("The mail server refused the connection."));
        if (a.security == ImapAccount::Security::StartTls) {
            run("STARTTLS");
            // Whatever came after the server's OK came in clear, where anyone
            // on the way could have written it: none may be read as if it
            // came over the secure connection.
            if (reader_.buffered() > 0 || sock_.bytesAvailable() > 0)
                failed(QStringLiteral(
                           "The mail server %1 sent data in clear after agreeing to STARTTLS, before the "
                           "secure connection was set up; the connection is refused.")
                           .arg(a.host));
            sock_.startClientEncryption();
            try {
                reader_.waitFor([this](int ms) { return sock_.waitForEncrypted(ms); });
            } catch (const MirlError& e) {
                if (e.number() == mirl::err::DialogCancelled) throw;
                if (!sock_.sslHandshakeErrors().isEmpty()) notTrusted();
                failed(QStringLiteral("No secure connection to the mail server: ") + sock_.errorString());
            }
        }
        const ImapReply login = run("LOGIN " + quoted(a.user) + ' ' + quoted(a.password), {}, nullptr, true);
        if (!login.ok()) failed(QStringLiteral("The mail server refused the log-in of %1.").arg(a.user));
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

    const ImapLimits& limits() const { return a_.limits; }
    bool limitBroken() const { return reader_.limitBroken(); }

    // Runs a command; throws when the server ends the session, breaks a
    // limit or does not finish by the deadline, and (unless `allowNo`) when
    // it answers NO or BAD.
    ImapReply run(const QByteArray& command, const ImapWanted& wanted = {},
                  const QByteArray* literal = nullptr, bool allowNo = false) {
        const QByteArray tag = 'A' + QByteArray::number(++tag_);
        write(tag + ' ' + command + "\r\n");
        if (literal) {
            ImapReader::Budget budget = reader_.freshBudget();
            const QByteArray cont = reader_.readResponse(budget).text;
            if (!cont.startsWith('+'))
                failed(QStringLiteral("The mail server refused: ") + imap::serverText(cont));
            write(*literal + "\r\n");
        }
        ImapReply r = reader_.readReply(tag, wanted);
        if (!allowNo && !r.ok())
            failed(QStringLiteral("The mail server answered: ") + imap::serverText(r.tagged));
        return r;
    }

    QString delimiter() {
        if (delim_.isNull()) delim_ = imap::delimiter(run("LIST \"\" \"\"", {"LIST", {}}), limits());
        return delim_;
    }

    // Mailbox names and whether they can be selected, for a LIST pattern.
    QList<std::pair<QString, bool>> list(const QString& pattern) {
        return imap::mailboxes(run("LIST \"\" " + quoted(pattern), {"LIST", {}}), limits());
    }

    int unseen(const QString& mailbox) {
        return imap::unseen(run("STATUS " + quoted(mailbox) + " (UNSEEN)", {"STATUS", {}}));
    }

    // EXAMINE; returns UIDVALIDITY. A mailbox the server refuses is not found.
    QByteArray examine(const QString& mailbox) {
        // Its response codes come as untagged OKs ("* OK [UIDVALIDITY 7]").
        const ImapReply r = run("EXAMINE " + quoted(mailbox), {"OK", {}}, nullptr, true);
        if (!r.ok()) imapNotFound();
        return imap::uidValidity(r);
    }

private:
    // Why the server's certificate was refused, in the socket's words.
    [[noreturn]] void notTrusted() {
        QStringList why;
        for (const QSslError& e : sock_.sslHandshakeErrors())
            if (!why.contains(e.errorString())) why << e.errorString();
        failed(QStringLiteral("The certificate of the mail server %1 is not trusted: %2")
                   .arg(a_.host, why.join(QStringLiteral("; "))));
    }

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

// One UID FETCH of `items` for `uids` in the mailbox examined last, each
// literal kept up to `keepAtMost` bytes (-1: whole). An answer of NO is
// the caller's to judge: the server may have answered for some.
imap::FetchedRange fetchOnce(Connection& c, const QList<QByteArray>& uids, const QByteArray& items,
                             qint64 keepAtMost = -1) {
    ImapWanted wanted{"FETCH", uids, keepAtMost, imap::itemNames(items)};
    const ImapReply r = c.run("UID FETCH " + uids.join(',') + " (" + items + ')', wanted, nullptr, true);
    return {imap::fetched(r, wanted, c.limits()), r.ok(), r.tagged};
}

// A listing asks this many messages at a time: one message's answer costs
// the others of its range a second fetch at worst, and the command stays
// short for any server.
constexpr qsizetype kListRange = 50;

// What a list shows of a message's header: each field asked for apart, and
// no more of it than a header value keeps, so that a long one neither hides
// the others nor costs more than that.
constexpr qint64 kSummaryField = kMaxHeaderValue + 1024;

QByteArray summaryItems() {
    const QByteArray most = '<' + QByteArray::number(0) + '.' + QByteArray::number(kSummaryField) + '>';
    QByteArray items = "UID FLAGS INTERNALDATE BODYSTRUCTURE";
    for (const char* fields :
         {"SUBJECT", "FROM", "TO", "DATE", "RECEIVED IMPORTANCE X-PRIORITY X-MESSAGE-CLASS CONTENT-CLASS"})
        items += " BODY.PEEK[HEADER.FIELDS (" + QByteArray(fields) + ")]" + most;
    return items;
}

// What a list shows of a message from its answer: the header fields asked
// for, read as one header, and what its structure tells. A message that
// cannot be read is a row that says why.
MessageSummary listedRow(const imap::Fetched& f) {
    MessageSummary s;
    s.messageClass = QStringLiteral("IPM.Note");
    s.timeReceived =
        QDateTime::fromString(QString::fromLatin1(f.internalDate), QStringLiteral("dd-MMM-yyyy HH:mm:ss t"));
    s.unread = !f.flags.toLower().contains("\\seen");
    s.unreadable = f.refused;
    if (!s.unreadable.isEmpty()) return s;
    try {
        // The fields as one header, ended as a header is (none of them may be there).
        const MimeMessage m = MimeMessage::parse(f.body + "\r\n", ParseDepth::Summary);
        s.messageClass = messageClassOf(m, f.structure.report, f.structure.meeting);
        takeHeader(s, m);
        s.attachmentCount = f.structure.attachments;
    } catch (const MirlError& e) {
        if (e.number() == mirl::err::DialogCancelled) throw;
        s.unreadable = e.description();
    }
    return s;
}

FolderInfo folderInfo(const QString& storeId, const QString& box, const QString& delim) {
    FolderInfo f{storeId + kIdSeparator + box, storeId, leafName(box, delim), 0, MailItem};
    f.defaultItemType = itemTypeForName(f.name);
    return f;
}

} // namespace

ImapStore::ImapStore(ImapAccount account)
    : account_(std::move(account)),
      id_(QStringLiteral("imap:%1@%2:%3").arg(account_.user, account_.host).arg(account_.port)) {}

QString ImapStore::displayName() const {
    return QStringLiteral("Mailbox - ") + account_.user;
}

QString ImapStore::mailboxOf(const QString& folderId) const {
    if (!folderId.startsWith(id_ + kIdSeparator)) imapNotFound();
    const QString name = folderId.mid(id_.size() + 1);
    if (name.isEmpty()) imapNotFound();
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
        FolderInfo f = folderInfo(id_, box, delim);
        if (selectable) f.unreadCount = c.unseen(box);
        out << f;
    }
    return out;
}

QList<FolderInfo> ImapStore::subFolders(const QString& folderId) {
    const QString box = mailboxOf(folderId);
    Connection c(account_);
    const QString delim = c.delimiter();
    if (delim.isEmpty()) return {}; // a flat namespace: no folder has children
    QList<std::pair<QString, bool>> boxes = c.list(box + delim + QLatin1Char('%'));
    std::sort(boxes.begin(), boxes.end(),
              [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    QList<FolderInfo> out;
    const QString prefix = box + delim;
    for (const auto& [child, selectable] : boxes) {
        // Only the folder's own children: a server may name others, the
        // folder itself among them.
        const QString rest = child.mid(prefix.size());
        if (!child.startsWith(prefix) || rest.isEmpty() || rest.contains(delim)) continue;
        FolderInfo f = folderInfo(id_, child, delim);
        if (selectable) f.unreadCount = c.unseen(child);
        out << f;
    }
    return out;
}

QList<FolderNode> ImapStore::folderTree(const TreeRequest& request) {
    // One LIST of every mailbox; the tree is made here from the names, so
    // what the server says about parents and children can neither loop nor
    // go deeper than the limits.
    Connection c(account_);
    const QString delim = c.delimiter();
    bool cut = false;
    const QList<imap::TreeBox> boxes = imap::mailboxTree(
        c.list(QStringLiteral("*")), delim, std::min(request.maxDepth, account_.limits.maxTreeDepth),
        std::min(request.maxFolders, account_.limits.maxFolders), &cut);
    if (cut)
        qCWarning(lcMail).noquote() << QStringLiteral("The mail server %1 lists folders deeper than %2 "
                                                      "levels or more than %3; the rest is not shown.")
                                           .arg(account_.host)
                                           .arg(std::min(request.maxDepth, account_.limits.maxTreeDepth))
                                           .arg(std::min(request.maxFolders, account_.limits.maxFolders));
    QList<FolderNode> out;
    QList<int> shown(boxes.size(), -1); // index in `out`, -1 when left out
    for (int i = 0; i < boxes.size(); ++i) {
        const imap::TreeBox& b = boxes[i];
        if (b.parent >= 0) {
            const int parent = shown[b.parent];
            if (parent < 0 || (request.descend && !request.descend(out[parent].info))) continue;
        }
        FolderNode n{folderInfo(id_, b.mailbox, delim),
                     b.parent < 0 ? QString() : out[shown[b.parent]].info.entryId};
        if (request.unreadCounts && b.selectable) n.info.unreadCount = c.unseen(b.mailbox);
        shown[i] = int(out.size());
        out << n;
    }
    return out;
}

FolderInfo ImapStore::folder(const QString& folderId) {
    const QString box = mailboxOf(folderId);
    Connection c(account_);
    const auto found = c.list(box);
    if (found.isEmpty()) imapNotFound();
    FolderInfo f = folderInfo(id_, box, c.delimiter());
    f.entryId = folderId;
    if (found.first().second) f.unreadCount = c.unseen(box);
    return f;
}

QStringList ImapStore::itemIds(const QString& folderId) {
    const QString box = mailboxOf(folderId);
    Connection c(account_);
    const QByteArray validity = c.examine(box);
    ImapReply r;
    try {
        r = c.run("UID SEARCH ALL", {"SEARCH", {}});
    } catch (const MirlError& e) {
        // A list past the limits: the folder is too big to show, and why.
        if (c.limitBroken())
            failed(QStringLiteral("The folder's messages cannot be listed: ") + e.description());
        throw;
    }
    const QList<qint64> uids = imap::searchUids(r, account_.limits.maxSearch);
    QStringList ids;
    ids.reserve(uids.size());
    for (const qint64 uid : uids)
        ids << folderId + kIdSeparator + QString::fromLatin1(validity) + QLatin1Char('.') +
                   QString::number(uid);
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
        if (cut < 0) imapNotFound();
        const QString tail = id.mid(cut + 1);
        refs.append({id.left(cut), tail.section(QLatin1Char('.'), 0, 0).toLatin1(),
                     tail.section(QLatin1Char('.'), 1).toLatin1()});
        mailboxOf(refs.last().folderId);
    }
    // The header fields and the structure tell all a list shows: the
    // messages themselves (a big attachment, say) stay on the server. Each
    // message's row is made as its range arrives, and only the row is kept.
    auto c = std::make_unique<Connection>(account_);
    const QByteArray items = summaryItems();
    QHash<QString, QHash<QByteArray, MessageSummary>> byFolder; // rows, by UID
    for (const Ref& r : refs) {
        if (byFolder.contains(r.folderId)) continue;
        const QString box = mailboxOf(r.folderId);
        const QByteArray validity = c->examine(box);
        QList<QByteArray> uids;
        for (const Ref& o : refs)
            if (o.folderId == r.folderId && o.validity == validity) uids << o.uid;
        QHash<QByteArray, MessageSummary> rows;
        imap::fetchInRanges(
            uids, kListRange,
            [&](const QList<QByteArray>& some) { return fetchOnce(*c, some, items, kSummaryField); },
            [&] {
                // The last answer was left mid-way: a connection of its own for the rest.
                c.reset();
                c = std::make_unique<Connection>(account_);
                if (c->examine(box) != validity) imapNotFound();
            },
            [&](const QByteArray& uid, imap::Fetched&& f) { rows.insert(uid, listedRow(f)); });
        byFolder.insert(r.folderId, std::move(rows));
    }
    c.reset();
    QList<MessageSummary> out;
    for (int i = 0; i < refs.size(); ++i) {
        const QHash<QByteArray, MessageSummary>& rows = byFolder[refs[i].folderId];
        MessageSummary s;
        if (const auto it = rows.constFind(refs[i].uid); it != rows.constEnd()) {
            s = *it;
        } else {
            // Of a folder whose UIDs were renumbered since they were found.
            s.messageClass = QStringLiteral("IPM.Note");
            s.unreadable = imap::noLongerThere();
        }
        s.entryId = entryIds[i];
        s.storeId = id_;
        out << s;
    }
    return out;
}

MimeMessage ImapStore::open(const QString& entryId) {
    const int cut = entryId.lastIndexOf(kIdSeparator);
    if (cut < 0) imapNotFound();
    const QString folderId = entryId.left(cut);
    const QString tail = entryId.mid(cut + 1);
    const QByteArray validity = tail.section(QLatin1Char('.'), 0, 0).toLatin1();
    const QByteArray uid = tail.section(QLatin1Char('.'), 1).toLatin1();
    QByteArray raw;
    {
        Connection c(account_);
        if (c.examine(mailboxOf(folderId)) != validity) imapNotFound();
        imap::FetchedRange got = fetchOnce(c, {uid}, "UID FLAGS INTERNALDATE BODY.PEEK[]");
        if (!got.messages.contains(uid)) {
            if (got.ok) imapNotFound();
            failed(QStringLiteral("The mail server answered: ") + imap::serverText(got.tagged));
        }
        imap::Fetched f = got.messages.take(uid);
        if (!f.refused.isEmpty()) failed(f.refused);
        raw = std::move(f.body);
    }
    // Read in a reader of its own, within the action's deadline.
    const MailAction* action = MailAction::current();
    return readMessageBytes(
        std::move(raw), QStringLiteral("UID %1 in \"%2\"").arg(QString::fromLatin1(uid), mailboxOf(folderId)),
        action ? action->deadline(account_.deadlineMs) : QDeadlineTimer(account_.deadlineMs));
}

QString ImapStore::append(const QString& folderId, const QByteArray& raw, bool seen) {
    const QString box = mailboxOf(folderId);
    Connection c(account_);
    const QByteArray cmd =
        "APPEND " + quoted(box) + (seen ? " (\\Seen)" : " ()") + " {" + QByteArray::number(raw.size()) + '}';
    const ImapReply r = c.run(cmd, {}, &raw);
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
