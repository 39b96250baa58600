/*
 * Holds store logic that is not tied to any one back end: an item type from a folder's name, a
 * default folder tree built from topFolders and subFolders, a list row filled from a parsed
 * header, the Inbox lookup, and the store found by the prefix of an ID. folderTree walks level by
 * level, so parents come before their children. A set of IDs already seen keeps a folder that is
 * reached twice from being listed twice.
 */
#include "platform/mail/MailStore.h"

#include "platform/base/MirlError.h"
#include "platform/mail/ListText.h"
#include "platform/mail/MailLog.h"

#include <QSet>

Q_LOGGING_CATEGORY(lcMail, "mirl.mail")

namespace mirl::mail {

MailStore::~MailStore() = default;

int itemTypeForName(const QString& name) {
    // Names match exactly and with case; any other name, "Inbox" included, holds mail.
    static const QList<std::pair<QString, int>> types{
        {QStringLiteral("Calendar"), AppointmentItem}, {QStringLiteral("Contacts"), ContactItem},
        {QStringLiteral("Tasks"), TaskItem},           {QStringLiteral("Journal"), JournalItem},
        {QStringLiteral("Notes"), NoteItem},
    };
    for (const auto& [n, t] : types)
        if (n == name) return t;
    return MailItem;
}

QList<FolderNode> MailStore::folderTree(const TreeRequest& request) {
    // Level by level, each folder once: a store that names a folder below
    // itself lists it once and no deeper than the limit.
    QList<FolderNode> out;
    QSet<QString> seen;
    bool cut = false;
    QList<FolderNode> level;
    for (const FolderInfo& f : topFolders())
        level.append({f, QString()});
    for (int depth = 1; !level.isEmpty(); ++depth) {
        QList<FolderNode> next;
        for (const FolderNode& n : level) {
            // The repeat check comes before the limit, so a repeated folder uses up none of
            // maxFolders.
            if (seen.contains(n.info.entryId)) continue;
            // When the tree is full, the rest of this level is dropped; children already gathered
            // still form the next level, which stops at this same check.
            if (out.size() >= request.maxFolders) {
                cut = true;
                break;
            }
            seen.insert(n.info.entryId);
            out << n;
            // A folder that descend rejects is still listed, but its children are never asked for.
            if (request.descend && !request.descend(n.info)) continue;
            // With maxDepth 32, folders on level 32 are listed without their children.
            if (depth >= request.maxDepth) {
                cut = true;
                continue;
            }
            for (const FolderInfo& child : subFolders(n.info.entryId))
                next.append({child, n.info.entryId});
        }
        level = next;
    }
    if (cut)
        qCWarning(lcMail).noquote()
            << QStringLiteral("The folder tree of %1 goes past %2 levels or %3 folders; the rest is not shown.")
                   .arg(displayName())
                   .arg(request.maxDepth)
                   .arg(request.maxFolders);
    return out; // level by level: parents before their children
}

void takeHeader(MessageSummary& s, const MimeMessage& m) {
    // No more than a list shows: a row of a long Subject costs its cut.
    s.subject = listText(m.subject);
    s.senderName = listText(m.senderName);
    // The first recipient's display name, else its address.
    if (!m.to.isEmpty())
        s.recipientName = listText(m.to.first().name.isEmpty() ? m.to.first().address : m.to.first().name);
    s.timeSent = m.timeSent;
    // An invalid received time leaves the summary's own value.
    if (m.timeReceived.isValid()) s.timeReceived = m.timeReceived;
    s.importance = m.importance;
}

QString inboxId(MailStore& store) {
    for (const FolderInfo& f : store.topFolders())
        if (f.name == QLatin1String("Inbox")) return f.entryId;
    throw MirlError(err::NotFound, QStringLiteral("MailStore"), QStringLiteral("The store has no Inbox."));
}

std::shared_ptr<MailStore> MailNamespace::sharedStoreOf(const QString& entryId) const {
    for (const auto& s : stores_) {
        const QString id = s->storeId();
        // Matching the ID plus the separator keeps store "a" from claiming "ab|..."; the first
        // store in order that matches wins.
        if (entryId == id || entryId.startsWith(id + kIdSeparator)) return s;
    }
    throw MirlError(err::NotFound, QStringLiteral("MailNamespace"),
                    QStringLiteral("The object could not be found."));
}

MailStore& MailNamespace::storeOf(const QString& entryId) const {
    return *sharedStoreOf(entryId);
}

} // namespace mirl::mail
