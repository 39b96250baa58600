#pragma once
// A local Maildir++ mailbox: the root folder is the Inbox, every ".Name"
// folder beside it a folder of the store, ".Parent.Child" a folder below
// Parent. Read means the S flag. A message's ID carries its unique name
// without the ":2,flags" part, so it holds when the message is read or moves
// from new/ to cur/.

#include "platform/mail/MailStore.h"

#include <QDeadlineTimer>
#include <QHash>

namespace mirl::mail {

class MaildirStore : public MailStore {
public:
    // `root` is created (with cur, new, tmp) when missing.
    MaildirStore(QString root, QString displayName);

    // One user action (MailAction) reading its messages ends this long
    // after it started, as a server's does.
    void setDeadlineMs(int ms) { deadlineMs_ = ms; }

    QString storeId() const override { return id_; }
    QString displayName() const override { return name_; }
    QList<FolderInfo> topFolders() override;
    QList<FolderInfo> subFolders(const QString& folderId) override;
    FolderInfo folder(const QString& folderId) override;
    QStringList itemIds(const QString& folderId) override;
    QList<MessageSummary> summaries(const QStringList& entryIds) override;
    MimeMessage open(const QString& entryId) override;
    QString append(const QString& folderId, const QByteArray& raw, bool seen) override;
    QString createFolder(const QString& parentId, const QString& name) override;

private:
    struct Found {
        QString path;
        bool seen = false;
    };
    QString pathOf(const QString& folder) const; // "Inbox" or "Inbox.Sub" -> directory
    QString folderOf(const QString& folderId) const;
    FolderInfo info(const QString& folder);
    QList<FolderInfo> children(const QString& prefix);
    Found find(const QString& entryId, QString* folderId = nullptr) const;
    // Every message file of a folder by its unique name, one listing of it.
    QHash<QString, Found> files(const QString& folder) const;
    QDeadlineTimer deadline() const;

    QString root_;
    QString name_;
    QString id_;
    int deadlineMs_ = 300000;
};

} // namespace mirl::mail
