#pragma once
// An IMAP account as a mail store. Each call opens its own connection (so a
// worker thread may list while the window thread waits), logs in, does its
// work and logs out. Folder names are the server's; "INBOX" shows as "Inbox".
// A message's ID carries its folder, the folder's UIDVALIDITY and its UID.
// The server's answers are read within the account's limits and deadlines
// (see ImapWire.h): a server that breaks them is a StoreFailure. A list of
// messages reads their headers and structure only, some messages at a time,
// and a message whose answer cannot be read, or that is no longer there,
// lists as unreadable, with the reason, beside the others; a message is
// read whole, alone, when it is opened.

#include "platform/mail/ImapWire.h"
#include "platform/mail/MailStore.h"

namespace mirl::mail {

struct ImapAccount {
    QString host;
    quint16 port = 143;
    QString user;
    QString password;
    enum class Security { None, StartTls, Tls } security = Security::StartTls;
    int timeoutMs = 30000; // the server may stay silent this long
    // One user action (a folder's listing, a message, a folder tree: see
    // MailAction) ends this long after it started, whatever it asks.
    int deadlineMs = 300000;
    ImapLimits limits;
};

class ImapStore : public MailStore {
public:
    explicit ImapStore(ImapAccount account);

    QString storeId() const override { return id_; }
    QString displayName() const override;
    QList<FolderInfo> topFolders() override;
    QList<FolderInfo> subFolders(const QString& folderId) override;
    FolderInfo folder(const QString& folderId) override;
    QList<FolderNode> folderTree(const TreeRequest& request) override;
    QStringList itemIds(const QString& folderId) override;
    QList<MessageSummary> summaries(const QStringList& entryIds) override;
    MimeMessage open(const QString& entryId) override;
    QString append(const QString& folderId, const QByteArray& raw, bool seen) override;
    QString createFolder(const QString& parentId, const QString& name) override;

private:
    QString mailboxOf(const QString& folderId) const;

    ImapAccount account_;
    QString id_;
};

} // namespace mirl::mail
