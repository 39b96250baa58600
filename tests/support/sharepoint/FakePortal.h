#pragma once
// An in-memory portal for tests: one site with its "/Documents" root,
// folders and documents with their properties and content, one account,
// and an error number a test forces on any operation to walk the callers'
// error paths. Addresses compare without regard to letter case, as the
// portal's do. Every call is recorded.

#include "sharepoint/Portal.h"
#include "tests/support/PeerGate.h"

#include <QByteArray>
#include <QHash>

namespace mirl::sharepoint {

class FakePortal final : public Portal {
public:
    enum class Op { Open, CreateFolder, CreateDocument, SaveProperties, AddVersion, Download };

    struct Entry {
        QString address;
        QString parent; // "" for the root
        bool folder = false;
        QString contentClass;
        QString expectedContentClass;
        QStringList contentClasses;
        QString title;
        QString author;
        QByteArray content;
        int versions = 0;
    };

    // A site at `location` ("http://portal.test/sites/legal" by default).
    explicit FakePortal(const QString& location = QStringLiteral("http://portal.test/sites/legal"));

    QString location() const { return location_; }
    QString root() const { return documentsRoot(location_); }

    // The account openFolder accepts ("CORP\jdoe" / "secret" unless changed).
    void setAccount(const QString& user, const QString& password);
    // Every later call of `op` throws MirlError `number` (and changes nothing).
    void force(Op op, long number) { forced_[op] = number; }
    void clearForced() { forced_.clear(); }

    // Builders; they return the new item's address.
    QString addFolder(const QString& parent, const QString& name);
    QString addDocument(const QString& parent, const QString& fileName, const QByteArray& content = "content",
                        const QString& title = QString(), const QString& author = QString());

    // The item at `address`, nullptr when none.
    const Entry* entry(const QString& address) const;
    // Addresses of the children of `folder`, in creation order.
    QStringList childrenOf(const QString& folder) const;

    // "Open <address>", "CreateDocument <address>", ... in call order.
    QStringList calls;
    // Downloads wait here while the test holds it closed.
    test::PeerGate downloads;

    PortalFolder openFolder(const QString& address, const QString& user, const QString& password) override;
    void createFolder(const QString& address, const QString& contentClass, const QString& expectedContentClass,
                      const QStringList& contentClasses) override;
    void createDocument(const QString& address, const QString& localFile, const QString& contentClass) override;
    void saveProperties(const QString& address, const QString& title, const QString& author) override;
    void addVersion(const QString& address) override;
    void download(const QString& address, const QString& localPath) override;

private:
    void check(Op op, const QString& address) const;
    void requireSession(const QString& address) const;
    Entry* find(const QString& address);
    Entry& add(const QString& address, bool folder);

    QString location_;
    QList<Entry> entries_; // in creation order
    QHash<Op, long> forced_;
    QString user_ = QStringLiteral("CORP\\jdoe");
    QString password_ = QStringLiteral("secret");
    bool session_ = false;
};

} // namespace mirl::sharepoint
