/*
 * Maps a Maildir++ directory tree onto the MailStore interface: a folder ID is the store ID, the
 * separator and a dotted folder name, and a message ID adds the separator and the file's unique
 * name. folderOf checks and resolves a folder ID, pathOf turns the name into a directory, and
 * find, files and itemIds list its cur and new subdirectories to reach message files. Parsing is
 * handed to readMessageFile and readSummaries with a deadline from the current MailAction, and
 * append writes through tmp before renaming into new or cur. Nothing is cached between calls, so
 * every lookup lists the disk again.
 */
#include "platform/mail/MaildirStore.h"

#include "platform/base/MirlError.h"
#include "platform/mail/MailAction.h"
#include "platform/mail/MessageReader.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <climits>

namespace mirl::mail {

namespace {

// The root directory's own folder name: pathOf maps it to root_ itself, and children skips a
// top-level ".Inbox" directory so it is not listed twice.
const QString kInbox = QStringLiteral("Inbox");

// Used for every ID that does not resolve, whether it is malformed or names a folder or message
// that is no longer on disk.
[[noreturn]] void notFound() {
    throw MirlError(err::NotFound, QStringLiteral("MaildirStore"),
                    QStringLiteral("The object could not be found."));
}

[[noreturn]] void maildirFailed(const QString& what) {
    throw MirlError(err::StoreFailure, QStringLiteral("MaildirStore"), what);
}

// "1700000000.M1P2.host:2,S" -> unique name and flags.
QString uniqueOf(const QString& fileName, QString* flags = nullptr) {
    // Everything from the first ":2," on is the info part; a name without one, as files in new/
    // usually are, is its own unique name and has empty flags.
    const int colon = fileName.indexOf(QLatin1String(":2,"));
    if (flags) *flags = colon < 0 ? QString() : fileName.mid(colon + 3);
    return colon < 0 ? fileName : fileName.left(colon);
}

// mkpath also makes missing parents and succeeds on a directory that already exists, so this can
// be called again safely; the && stops at the first failure.
bool makeMaildir(const QString& dir) {
    QDir d;
    return d.mkpath(dir + QStringLiteral("/cur")) && d.mkpath(dir + QStringLiteral("/new")) &&
           d.mkpath(dir + QStringLiteral("/tmp"));
}

// A dot would make the name a parent and child under Maildir++ naming, a slash would make a
// directory path, and the separator would break how folderOf splits IDs.
bool validName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('.')) &&
           !name.contains(kIdSeparator) && name != QLatin1String("..");
}

} // namespace

// The root is made absolute and cleaned so one directory always gives one store ID; makeMaildir's
// result is not checked, so if cur cannot be made, folderOf later reports Inbox as not found.
MaildirStore::MaildirStore(QString root, QString displayName)
    : root_(QDir::cleanPath(QDir(root).absolutePath())), name_(std::move(displayName)),
      id_(QStringLiteral("maildir:") + root_) {
    makeMaildir(root_);
}

// Any other folder lives in a dot directory beside cur, new and tmp, e.g. "Work.Drafts" becomes
// root_ + "/.Work.Drafts".
QString MaildirStore::pathOf(const QString& folder) const {
    if (folder == kInbox) return root_;
    return root_ + QStringLiteral("/.") + folder;
}

QString MaildirStore::folderOf(const QString& folderId) const {
    // The rest after id_ must be one non-empty name without the separator or a slash whose
    // directory has a cur subdirectory; mid(id_.size() + 1) skips a separator of one character.
    if (!folderId.startsWith(id_ + kIdSeparator)) notFound();
    const QString folder = folderId.mid(id_.size() + 1);
    if (folder.isEmpty() || folder.contains(kIdSeparator) || folder.contains(QLatin1Char('/')) ||
        !QFileInfo(pathOf(folder) + QStringLiteral("/cur")).isDir())
        notFound();
    return folder;
}

FolderInfo MaildirStore::info(const QString& folder) {
    FolderInfo f;
    f.storeId = id_;
    f.entryId = id_ + kIdSeparator + folder;
    // The shown name is the last dotted part, so "Work.Drafts" shows as "Drafts" and "Inbox" stays
    // "Inbox".
    f.name = folder.section(QLatin1Char('.'), -1);
    f.defaultItemType = itemTypeForName(f.name);
    const QString dir = pathOf(folder);
    // Every file in new/ counts as unread, and a file in cur/ counts unless its flags hold S.
    f.unreadCount = int(QDir(dir + QStringLiteral("/new")).entryList(QDir::Files).size());
    for (const QString& n : QDir(dir + QStringLiteral("/cur")).entryList(QDir::Files)) {
        QString flags;
        uniqueOf(n, &flags);
        if (!flags.contains(QLatin1Char('S'))) ++f.unreadCount;
    }
    return f;
}

QList<FolderInfo> MaildirStore::children(const QString& prefix) {
    // Folders ".<prefix>Name" with no further dot; for the top, prefix "".
    QStringList names;
    // QDir::Hidden is needed because every Maildir++ folder directory starts with a dot.
    for (const QString& d : QDir(root_).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!d.startsWith(QLatin1Char('.'))) continue;
        const QString folder = d.mid(1);
        if (!folder.startsWith(prefix)) continue;
        const QString rest = folder.mid(prefix.size());
        // A further dot means a deeper level, listed only under its own parent: with prefix
        // "Work.", ".Work.Drafts" is kept and ".Work.Drafts.Old" skipped.
        if (rest.isEmpty() || rest.contains(QLatin1Char('.'))) continue;
        // The root already stands for Inbox, so a ".Inbox" directory is not offered as a second
        // top folder.
        if (prefix.isEmpty() && rest == kInbox) continue;
        names << folder;
    }
    names.sort(Qt::CaseInsensitive);
    QList<FolderInfo> out;
    for (const QString& n : names)
        out << info(n);
    return out;
}

QList<FolderInfo> MaildirStore::topFolders() {
    // Inbox comes first, ahead of the case-insensitively sorted top folders.
    QList<FolderInfo> out{info(kInbox)};
    out << children(QString());
    return out;
}

QList<FolderInfo> MaildirStore::subFolders(const QString& folderId) {
    // The trailing dot makes the prefix "Work.", so a sibling such as "Workshop" is not taken for
    // a child of "Work".
    return children(folderOf(folderId) + QLatin1Char('.'));
}

FolderInfo MaildirStore::folder(const QString& folderId) {
    return info(folderOf(folderId));
}

QStringList MaildirStore::itemIds(const QString& folderId) {
    const QString folder = folderOf(folderId);
    const QString dir = pathOf(folder);
    struct Entry {
        qint64 time;
        QString unique;
    };
    QList<Entry> entries;
    for (const char* sub : {"/cur", "/new"}) {
        for (const QString& n : QDir(dir + QLatin1String(sub)).entryList(QDir::Files)) {
            const QString unique = uniqueOf(n);
            bool ok = false;
            // Delivery names start with seconds since the epoch before their first dot; when that
            // part is not a number, the file's modification time is used instead.
            qint64 t = unique.section(QLatin1Char('.'), 0, 0).toLongLong(&ok);
            if (!ok)
                t = QFileInfo(dir + QLatin1String(sub) + QLatin1Char('/') + n)
                        .lastModified()
                        .toSecsSinceEpoch();
            entries.append({t, unique});
        }
    }
    // Equal times fall back to comparing unique names, so the order is the same on every call;
    // append's zero-padded milliseconds and counter then sort names from one second in the order
    // they were put in.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.time != b.time ? a.time < b.time : a.unique < b.unique;
    });
    QStringList ids;
    for (const Entry& e : entries)
        ids << folderId + kIdSeparator + e.unique;
    return ids;
}

MaildirStore::Found MaildirStore::find(const QString& entryId, QString* folderIdOut) const {
    const int cut = entryId.lastIndexOf(kIdSeparator);
    // The cut must lie past id_, so the folder part holds more than the store ID; folderOf then
    // checks that part fully.
    if (cut <= id_.size()) notFound();
    const QString folderId = entryId.left(cut);
    const QString unique = entryId.mid(cut + 1);
    if (unique.isEmpty() || unique.contains(QLatin1Char('/'))) notFound();
    const QString dir = pathOf(folderOf(folderId));
    if (folderIdOut) *folderIdOut = folderId;
    for (const char* sub : {"/cur", "/new"}) {
        const QDir d(dir + QLatin1String(sub));
        // The glob narrows the listing to names starting with the unique name, and the exact
        // comparison drops longer ones, e.g. "1700.M12" when "1700.M1" is asked for; cur is
        // searched before new.
        for (const QString& n : d.entryList({unique + QLatin1Char('*')}, QDir::Files)) {
            QString flags;
            if (uniqueOf(n, &flags) != unique) continue;
            return {d.filePath(n), flags.contains(QLatin1Char('S'))};
        }
    }
    notFound();
}

namespace {

// How a refusal names a message: its unique name and folder.
QString messageName(const QString& entryId, const QString& folder) {
    // E.g. "\"1700.M1P2.host\" in Work.Drafts", using the part of the ID after its last separator.
    return QStringLiteral("\"%1\" in %2").arg(entryId.section(kIdSeparator, -1), folder);
}

} // namespace

QDeadlineTimer MaildirStore::deadline() const {
    const MailAction* action = MailAction::current();
    // Inside a MailAction the action's deadline(deadlineMs_) is used; outside one the timer starts
    // now and runs deadlineMs_, 300000 ms unless setDeadlineMs changed it.
    return action ? action->deadline(deadlineMs_) : QDeadlineTimer(deadlineMs_);
}

QHash<QString, MaildirStore::Found> MaildirStore::files(const QString& folder) const {
    QHash<QString, Found> out;
    const QString dir = pathOf(folder);
    for (const char* sub : {"/cur", "/new"}) {
        const QDir d(dir + QLatin1String(sub));
        for (const QString& n : d.entryList(QDir::Files)) {
            QString flags;
            const QString unique = uniqueOf(n, &flags);
            // A unique name found in both directories keeps its cur entry, the same one find would
            // return.
            if (!out.contains(unique)) out.insert(unique, {d.filePath(n), flags.contains(QLatin1Char('S'))});
        }
    }
    return out;
}

MimeMessage MaildirStore::open(const QString& entryId) {
    QString folderId;
    // find resolves and checks the folder before anything is read, so a bad ID throws notFound
    // rather than a reader error.
    const Found f = find(entryId, &folderId);
    // Read in a reader of its own, as it is parsed: never held whole here.
    return readMessageFile(f.path, messageName(entryId, folderOf(folderId)), deadline());
}

QList<MessageSummary> MaildirStore::summaries(const QStringList& entryIds) {
    // Each folder is listed once, however many of its messages are asked for.
    struct Listed {
        QString folder;
        QHash<QString, Found> files;
    };
    QHash<QString, Listed> byFolder;
    QList<Found> found;
    QList<ListedFile> listed;
    found.reserve(entryIds.size());
    listed.reserve(entryIds.size());
    for (const QString& id : entryIds) {
        const int cut = id.lastIndexOf(kIdSeparator);
        // IDs are split as find splits them; the first ID that does not resolve throws for the
        // whole call before any reader starts.
        if (cut <= id_.size()) notFound();
        const QString folderId = id.left(cut);
        auto folder = byFolder.find(folderId);
        if (folder == byFolder.end()) {
            const QString name = folderOf(folderId);
            // A folder is listed and checked only on its first ID; later IDs of it look up that
            // listing.
            folder = byFolder.insert(folderId, {name, files(name)});
        }
        const auto file = folder->files.constFind(id.mid(cut + 1));
        if (file == folder->files.constEnd()) notFound();
        found << *file;
        listed << ListedFile{file->path, messageName(id, folder->folder)};
    }
    // The listings are dropped before reading; found and listed hold what each row needs, in the
    // order of entryIds.
    byFolder.clear();
    // Each row is made as its message's answer comes; only the row is kept.
    QList<MessageSummary> out;
    out.reserve(entryIds.size());
    // The index i passed back is the position in listed, which was built in entryIds' order, so
    // found[i] and entryIds[i] belong to the same message.
    readSummaries(listed, deadline(), [&](qsizetype i, SummaryRead&& read) {
        const Found& f = found[i];
        MessageSummary s;
        s.entryId = entryIds[i];
        s.storeId = id_;
        s.unread = !f.seen;
        // The received time is the file's modification time, not a header of the message.
        s.timeReceived = QFileInfo(f.path).lastModified();
        if (!read.message) {
            // A row that could not be read still gets a class and its read state, with the refusal
            // text in unreadable.
            s.messageClass = QStringLiteral("IPM.Note");
            s.unreadable = read.refused;
        } else {
            const MimeMessage& m = *read.message;
            s.messageClass = m.messageClass;
            takeHeader(s, m);
            // The count is clamped so a huge attachmentCount fits the row's int field.
            s.attachmentCount = int(std::min<qint64>(m.attachmentCount, INT_MAX));
        }
        out << s;
    });
    return out;
}

QString MaildirStore::append(const QString& folderId, const QByteArray& raw, bool seen) {
    const QString dir = pathOf(folderOf(folderId));
    // Zero-padded so that messages put in within one second keep their order.
    static QAtomicInt counter;
    // E.g. at 1700000000123 ms with counter 5 the name is "1700000000.M123Q000005R" followed by
    // the UUID and ".mirl"; the UUID keeps names distinct across processes that share the counter
    // value.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const QString unique = QStringLiteral("%1.M%2Q%3R%4.mirl")
                               .arg(ms / 1000)
                               .arg(ms % 1000, 3, 10, QLatin1Char('0'))
                               .arg(counter.fetchAndAddRelaxed(1) % 1000000, 6, 10, QLatin1Char('0'))
                               .arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString tmp = dir + QStringLiteral("/tmp/") + unique;
    // QSaveFile only gives the file its name in tmp/ on commit, and the rename to new/ or cur/
    // follows, so a partly written message never appears in either.
    QSaveFile out(tmp);
    if (!out.open(QIODevice::WriteOnly) || out.write(raw) != raw.size() || !out.commit())
        maildirFailed(QStringLiteral("Cannot write ") + tmp);
    // A seen message goes straight to cur/ with the S flag; an unseen one goes to new/ with no
    // info part.
    const QString target = seen ? dir + QStringLiteral("/cur/") + unique + QStringLiteral(":2,S")
                                : dir + QStringLiteral("/new/") + unique;
    // On a failed rename the tmp copy is removed before throwing.
    if (!QFile::rename(tmp, target)) {
        QFile::remove(tmp);
        maildirFailed(QStringLiteral("Cannot write ") + target);
    }
    return folderId + kIdSeparator + unique;
}

QString MaildirStore::createFolder(const QString& parentId, const QString& name) {
    if (!validName(name)) maildirFailed(QStringLiteral("Invalid folder name: ") + name);
    // An empty parent ID makes a top-level folder; otherwise the parent's dotted name is extended,
    // e.g. "Work" and "Drafts" give "Work.Drafts".
    const QString folder = parentId.isEmpty() ? name : folderOf(parentId) + QLatin1Char('.') + name;
    if (!makeMaildir(pathOf(folder))) maildirFailed(QStringLiteral("Cannot make folder ") + name);
    return id_ + kIdSeparator + folder;
}

} // namespace mirl::mail
