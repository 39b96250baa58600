#pragma once
// An in-memory document server for tests: collections and documents with
// their texts, the content of each document, accounts, and a result code
// that a test forces on any operation to walk the windows' error paths.
// Every call is recorded.

#include "platform/docushare/DsServer.h"
#include "tests/support/PeerGate.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QStringList>

namespace mirl::docushare {

class FakeServer final : public Server {
public:
    enum class Op {
        Logon,
        LoadChildren,
        LoadProps,
        CreateCollection,
        Upload,
        Download,
        Search,
        Initiate,
        Completion
    };

    FakeServer();

    // The account Logon accepts ("user"/"secret" unless changed).
    void setAccount(const QString& user, const QString& password);
    // Every later call of `op` answers `code` (and changes nothing).
    void force(Op op, int code) { forced_[op] = code; }
    void clearForced() { forced_.clear(); }

    // Builders: a collection or document inside `parent` (0: the root); its number.
    qint64 addCollection(qint64 parent, const QString& title, const QString& summary = QString(),
                         const QString& owner = QStringLiteral("owner"));
    qint64 addDocument(qint64 parent, const QString& title, const QString& summary = QString(),
                       const QString& owner = QStringLiteral("owner"), const QByteArray& content = "content",
                       const QString& name = QStringLiteral("file.txt"));
    // Reads what the client wrote.
    const Item* item(qint64 number) const;
    // The stored item itself, to change what the server holds (nullptr when none).
    Item* edit(qint64 number) { return items_.contains(number) ? &items_[number] : nullptr; }
    qint64 parentOf(qint64 number) const { return parents_.value(number, -1); }
    QByteArray content(qint64 number) const { return contents_.value(number); }
    QList<qint64> childrenOf(qint64 parent) const;

    const LogonParams& lastLogon() const { return lastLogon_; }
    // Downloads wait here while the test holds it closed.
    test::PeerGate downloads;
    // "Logon", "LoadChildren Collection-3", ... in call order.
    QStringList calls;

    int Logon(const LogonParams& params) override;
    bool IsLoggedOn() const override { return loggedOn_; }
    int LoadChildren(const QString& handle, QList<Item>& children) override;
    int LoadProps(const QString& handle, Item& item) override;
    int CreateCollection(qint64 parent, const Properties& props, Item& created) override;
    int Upload(qint64 parent, const QString& localFile, const Properties& props, Item& created) override;
    int Download(const QString& handle, const QString& localPath) override;
    int Search(const SearchCriteria& criteria, QList<Item>& found) override;
    DeleteResult Delete(qint64 number) override;

private:
    bool forcedCode(Op op, int* code) const;
    qint64 add(qint64 parent, Item item);

    QMap<qint64, Item> items_; // by number, in creation order
    QHash<qint64, qint64> parents_;
    QHash<qint64, QByteArray> contents_;
    QHash<Op, int> forced_;
    QString user_ = QStringLiteral("user");
    QString password_ = QStringLiteral("secret");
    LogonParams lastLogon_;
    bool loggedOn_ = false;
    qint64 next_ = 1;
};

} // namespace mirl::docushare
