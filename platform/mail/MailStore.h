#pragma once
// A mail store: one mailbox (a local Maildir or an IMAP account) with its
// folders and messages, and the namespace that shows several stores side by
// side the way a desktop mail client does.
//
// Identifiers are texts that name one object across all stores: a folder's
// entry ID starts with its store's ID, a message's with its folder's, so a
// namespace finds the store from the ID alone. A message's ID survives flag
// changes (read / unread).
//
// Every operation may throw MirlError: err::NotFound for an ID the store
// does not know, err::StoreFailure for a store that cannot be read, the
// parser's err::NotMail etc. Stores open their own connections per call, so
// one store may be used from a worker thread while the window thread waits.

#include "platform/mail/MimeMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace mirl::mail {

namespace err {
constexpr long NotFound = -2147221233;     // no object with that ID
constexpr long StoreFailure = -2147467259; // the store cannot be read or written
} // namespace err

// What a folder holds by default (0 = mail).
enum ItemType { MailItem = 0, AppointmentItem = 1, ContactItem = 2, TaskItem = 3, JournalItem = 4, NoteItem = 5 };

// A folder's default item type by its name: the calendar, contacts, tasks,
// journal and notes folders hold no mail.
int itemTypeForName(const QString& name);

struct FolderInfo {
    QString entryId;
    QString storeId;
    QString name;
    int unreadCount = 0;
    int defaultItemType = MailItem;
};

// One folder of a store's tree; `parentId` is "" for a top folder.
struct FolderNode {
    FolderInfo info;
    QString parentId;
};

// Which folders a tree holds: the top folders, and the children of those
// that `descend` accepts (of every folder when it is empty), at most
// `maxDepth` levels deep and `maxFolders` in all. Unread counts cost a
// question per folder; a tree that shows none asks none.
struct TreeRequest {
    std::function<bool(const FolderInfo&)> descend;
    bool unreadCounts = true;
    int maxDepth = 32;
    int maxFolders = 5000;
};

struct MessageSummary {
    QString entryId;
    QString storeId;
    QString messageClass;
    QString subject;
    QString senderName;
    QString recipientName; // the first recipient's name, else address
    QDateTime timeSent;
    QDateTime timeReceived;
    bool unread = false;
    int importance = 1; // 0 low, 1 normal, 2 high
    int attachmentCount = 0;
    // Why the message could not be read for the list, its other messages
    // being listed as usual; "" when it was. Only what the store knew
    // without reading it (its date, whether it was read) is filled in then.
    QString unreadable;
};

class MailStore {
public:
    virtual ~MailStore();

    virtual QString storeId() const = 0;
    // The store's name in a folder tree ("Mailbox - <user>", "Personal Folders").
    virtual QString displayName() const = 0;

    // The folders at the top of the store, "Inbox" first.
    virtual QList<FolderInfo> topFolders() = 0;
    virtual QList<FolderInfo> subFolders(const QString& folderId) = 0;
    virtual FolderInfo folder(const QString& folderId) = 0;
    // The folder tree in one listing (one connection for a server): parents
    // before their children, brothers in the store's order, each folder
    // once, however the store names them; deeper levels and folders past
    // the request's limits are left out (and logged).
    virtual QList<FolderNode> folderTree(const TreeRequest& request);
    // The folder's messages in the order they arrived, oldest first.
    virtual QStringList itemIds(const QString& folderId) = 0;
    virtual QList<MessageSummary> summaries(const QStringList& entryIds) = 0;
    virtual MimeMessage open(const QString& entryId) = 0;

    // Puts a whole RFC 5322 message into a folder; returns its entry ID.
    virtual QString append(const QString& folderId, const QByteArray& raw, bool seen) = 0;
    // Makes a folder below `parentId` ("" for the top); returns its entry ID.
    virtual QString createFolder(const QString& parentId, const QString& name) = 0;
};

// What a list row shows from a message's header: subject, sender, first
// recipient (each cut as a list shows it, ListText.h), dates and importance
// (the received time only where it has one).
void takeHeader(MessageSummary& s, const MimeMessage& m);

// The "Inbox" folder ID of a store.
QString inboxId(MailStore& store);

// Several stores shown together, found again by the IDs they gave out.
class MailNamespace {
public:
    MailNamespace() = default;
    MailNamespace(QString currentUser, QList<std::shared_ptr<MailStore>> stores)
        : currentUser_(std::move(currentUser)), stores_(std::move(stores)) {}

    const QString& currentUser() const { return currentUser_; }
    const QList<std::shared_ptr<MailStore>>& stores() const { return stores_; }
    bool isEmpty() const { return stores_.isEmpty(); }

    // The store that gave out `entryId` (a store, folder or message ID);
    // throws err::NotFound.
    MailStore& storeOf(const QString& entryId) const;
    std::shared_ptr<MailStore> sharedStoreOf(const QString& entryId) const;

    MimeMessage itemFromId(const QString& entryId) const { return storeOf(entryId).open(entryId); }

private:
    QString currentUser_;
    QList<std::shared_ptr<MailStore>> stores_;
};

// Separator between the parts of an ID.
inline constexpr QChar kIdSeparator = QLatin1Char('|');

} // namespace mirl::mail
