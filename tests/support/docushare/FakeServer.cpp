/*
 * Implements the document Server interface in memory. Items sit in a number-ordered map, with
 * their parents and contents in separate tables, and every builder and client operation adds
 * through one helper that assigns the number and handle. Each operation here records itself in
 * `calls` first, then answers a forced code if the test set one, then checks the logon, and only
 * then reads or changes the store. Delete has two forced codes, one before its checks and one
 * after the item is found.
 */
#include "tests/support/docushare/FakeServer.h"

#include <QFile>
#include <QFileInfo>

namespace mirl::docushare {

FakeServer::FakeServer() = default;

void FakeServer::setAccount(const QString& user, const QString& password) {
    user_ = user;
    password_ = password;
}

// `code` is written only when a code is forced for `op`.
bool FakeServer::forcedCode(Op op, int* code) const {
    const auto it = forced_.constFind(op);
    if (it == forced_.constEnd()) return false;
    *code = *it;
    return true;
}

qint64 FakeServer::add(qint64 parent, Item item) {
    // Numbers start at 1 and only grow, so a number freed by Delete is never handed out again.
    item.number = next_++;
    item.handle = handleOf(item.type, item.number);
    // Blank file name and unset creation time get defaults, so builders and uploads need not set
    // them.
    if (item.validatedFileName.isEmpty()) item.validatedFileName = item.name;
    if (!item.created.isValid()) item.created = QDateTime::currentDateTime();
    items_.insert(item.number, item);
    parents_.insert(item.number, parent);
    return item.number;
}

qint64 FakeServer::addCollection(qint64 parent, const QString& title, const QString& summary,
                                 const QString& owner) {
    Item it;
    it.type = TypeCollection;
    it.title = title;
    it.summary = summary;
    it.owner = owner;
    return add(parent, it);
}

qint64 FakeServer::addDocument(qint64 parent, const QString& title, const QString& summary,
                               const QString& owner, const QByteArray& content, const QString& name) {
    Item it;
    it.type = TypeDocument;
    it.title = title;
    it.summary = summary;
    it.owner = owner;
    it.name = name;
    it.size = content.size();
    const qint64 n = add(parent, it);
    contents_.insert(n, content);
    return n;
}

const Item* FakeServer::item(qint64 number) const {
    const auto it = items_.constFind(number);
    return it == items_.constEnd() ? nullptr : &*it;
}

QList<qint64> FakeServer::childrenOf(qint64 parent) const {
    QList<qint64> out;
    // Scans every item, so children come back in number order; items whose parent is 0 are the
    // root's.
    for (auto it = items_.cbegin(); it != items_.cend(); ++it)
        if (parents_.value(it.key()) == parent) out << it.key();
    return out;
}

int FakeServer::Logon(const LogonParams& params) {
    calls << QStringLiteral("Logon");
    lastLogon_ = params;
    // Cleared before any check, so a forced or rejected logon also leaves the client logged out.
    loggedOn_ = false;
    int code = 0;
    if (forcedCode(Op::Logon, &code)) return code;
    // Wrong credentials give 401 rather than a result:: constant.
    if (params.userName != user_ || params.password != password_) return 401;
    loggedOn_ = true;
    return result::Ok;
}

int FakeServer::LoadChildren(const QString& handle, QList<Item>& children) {
    calls << QStringLiteral("LoadChildren ") + handle;
    int code = 0;
    if (forcedCode(Op::LoadChildren, &code)) return code;
    if (!loggedOn_) return result::NotLoggedOn;
    const HandleParts h = parseHandle(handle);
    if (h.type == TypeDocument) return result::NothingToLoad;
    // Type 0 or a missing collection is unknown; any other type falls through and lists the
    // children of h.number unchecked.
    if (h.type == 0 || (h.type == TypeCollection && !items_.contains(h.number))) return result::UnknownItem;
    // Cleared only on success; on any error `children` keeps what the caller passed.
    children.clear();
    for (qint64 n : childrenOf(h.number))
        children << items_.value(n);
    return result::Ok;
}

int FakeServer::LoadProps(const QString& handle, Item& item) {
    calls << QStringLiteral("LoadProps ") + handle;
    int code = 0;
    if (forcedCode(Op::LoadProps, &code)) return code;
    if (!loggedOn_) return result::NotLoggedOn;
    const HandleParts h = parseHandle(handle);
    // The server's handle gets a bare item of type server without touching the store.
    if (h.type == TypeServer) {
        item = Item{};
        item.type = TypeServer;
        item.handle = QString::fromLatin1(kServerHandle);
        return result::Ok;
    }
    // The stored type must match the handle's, so a document's number under a collection handle is
    // unknown.
    if (!items_.contains(h.number) || items_.value(h.number).type != h.type) return result::UnknownItem;
    item = items_.value(h.number);
    return result::Ok;
}

int FakeServer::CreateCollection(qint64 parent, const Properties& props, Item& created) {
    calls << QStringLiteral("CreateCollection %1").arg(parent);
    int code = 0;
    if (forcedCode(Op::CreateCollection, &code)) return code;
    if (!loggedOn_) return result::NotLoggedOn;
    // Parent 0 is the root; any other parent must exist and be a collection.
    if (parent != 0 && (!items_.contains(parent) || items_.value(parent).type != TypeCollection))
        return result::UnknownItem;
    Item it;
    it.type = TypeCollection;
    it.title = props.title;
    it.summary = props.summary;
    it.description = props.description;
    it.keywords = props.keywords;
    // The owner is whoever logged on last, whatever the props say.
    it.owner = lastLogon_.userName;
    created = items_.value(add(parent, it));
    return result::Ok;
}

int FakeServer::Upload(qint64 parent, const QString& localFile, const Properties& props, Item& created) {
    calls << QStringLiteral("Upload %1 ").arg(parent) + QFileInfo(localFile).fileName();
    int code = 0;
    if (forcedCode(Op::Upload, &code)) return code;
    if (!loggedOn_) return result::NotLoggedOn;
    if (parent != 0 && (!items_.contains(parent) || items_.value(parent).type != TypeCollection))
        return result::UnknownItem;
    QFile f(localFile);
    // An unreadable local file ends with LocalFile before anything is added.
    if (!f.open(QIODevice::ReadOnly)) return result::LocalFile;
    Item it;
    it.type = TypeDocument;
    it.title = props.title;
    it.summary = props.summary;
    it.description = props.description;
    it.keywords = props.keywords;
    it.owner = lastLogon_.userName;
    it.name = QFileInfo(localFile).fileName();
    const QByteArray content = f.readAll();
    it.size = content.size();
    const qint64 n = add(parent, it);
    contents_.insert(n, content);
    created = items_.value(n);
    return result::Ok;
}

int FakeServer::Download(const QString& handle, const QString& localPath) {
    calls << QStringLiteral("Download ") + handle;
    int code = 0;
    if (forcedCode(Op::Download, &code)) return code;
    if (!loggedOn_) return result::NotLoggedOn;
    const HandleParts h = parseHandle(handle);
    if (h.type != TypeDocument || !items_.contains(h.number)) return result::UnknownItem;
    // A transfer the test holds; a cancelled one ends as a client's does.
    if (!downloads.pass()) return result::NetworkBase + 5;
    QFile f(localPath);
    // Truncate, so no bytes of an earlier, longer file remain after the content.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return result::LocalFile;
    f.write(contents_.value(h.number));
    return result::Ok;
}

int FakeServer::Search(const SearchCriteria& c, QList<Item>& found) {
    calls << QStringLiteral("Search");
    int code = 0;
    if (forcedCode(Op::Search, &code)) return code;
    if (!loggedOn_) return result::NotLoggedOn;
    found.clear();
    // An empty criterion matches every item; a given one is a case-free substring match.
    const auto has = [](const QString& v, const QString& w) {
        return w.isEmpty() || v.contains(w, Qt::CaseInsensitive);
    };
    for (const Item& it : items_) {
        if (it.type != TypeDocument) continue;
        // The content type must equal the criterion ignoring case, not merely contain it.
        if (!c.contentType.isEmpty() && it.contentType.compare(c.contentType, Qt::CaseInsensitive) != 0)
            continue;
        if (!has(it.title, c.title) || !has(it.summary, c.summary) || !has(it.description, c.description) ||
            !has(it.keywords, c.keywords))
            continue;
        const QDate day = it.created.date();
        // Both bounds are inclusive and compare the creation date only, not its time.
        if ((c.createdFrom && day < *c.createdFrom) || (c.createdTo && day > *c.createdTo)) continue;
        found << it;
    }
    // No match answers NoResults, with `found` already cleared.
    return found.isEmpty() ? result::NoResults : result::Ok;
}

DeleteResult FakeServer::Delete(qint64 number) {
    calls << QStringLiteral("Delete %1").arg(number);
    DeleteResult r;
    // A forced start returns before the logon and item checks, with completion left at its
    // default.
    if (forcedCode(Op::Initiate, &r.initiate)) return r;
    if (!loggedOn_) {
        r.initiate = result::NotLoggedOn;
        return r;
    }
    if (!items_.contains(number)) {
        r.initiate = result::UnknownItem;
        return r;
    }
    // A forced completion comes after the item is found and leaves the store unchanged.
    if (forcedCode(Op::Completion, &r.completion)) return r;
    QList<qint64> gone{number};
    // The list grows while walked, collecting every descendant: deleting 1, whose child 2 holds 3,
    // gives {1, 2, 3}.
    for (int i = 0; i < gone.size(); ++i)
        gone << childrenOf(gone[i]);
    for (qint64 n : gone) {
        items_.remove(n);
        parents_.remove(n);
        contents_.remove(n);
    }
    return r;
}

} // namespace mirl::docushare
