/*
 * Shared behaviour of the storage-backed sessions, databases, folders and documents. Objects are
 * named by identifiers of the form server:database:kind plus number, which makeId builds and
 * parseId reads back, so a folder or document can be found again from its text alone. A session
 * logs in by password or by operating-system account and then hands out databases. A database
 * checks a new document's profile against its catalog and users before calling store, and folders
 * read and write through their database. Errors are thrown as MirlError through fail.
 */
#include "imserver/ServerBase.h"

#include "platform/base/Account.h"
#include "platform/base/MirlError.h"

#include <QFileInfo>
#include <QRegularExpression>


namespace mirl::imanage::detail {

// makeId("S", "MAIN", 'F', 7) gives "S:MAIN:F7", and parseId reads that back.
QString makeId(const QString& server, const QString& database, QChar kind, qint64 number) {
    return server + QLatin1Char(':') + database + QLatin1Char(':') + kind + QString::number(number);
}

std::optional<ObjectKey> parseId(const QString& id) {
    const QStringList parts = id.split(QLatin1Char(':'));
    // Needs exactly three parts and, in the last part, a kind letter followed by a number.
    // "S:MAIN:D12" gives D and 12, while "S:MAIN:D", "S:MAIN:X3" and "S:MAIN:D-4" give nothing. A
    // colon inside a name would add a part, and validName admits none.
    if (parts.size() != 3 || parts[2].size() < 2)
        return std::nullopt;
    ObjectKey key{parts[0], parts[1], parts[2].at(0), 0};
    bool ok = false;
    key.number = parts[2].mid(1).toLongLong(&ok);
    if (!ok || key.number < 0 || (key.kind != QLatin1Char('F') && key.kind != QLatin1Char('D')))
        return std::nullopt;
    return key;
}

bool validName(const QString& name) {
    // Accepts 1 to 64 characters. The first may not be a space or a dot, and no character may be a
    // colon or a slash.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_\\-][A-Za-z0-9 ._\\-]{0,63}$"));
    return re.match(name).hasMatch();
}

// Every error these objects raise goes through here with the source "iManage"; it never returns.
void fail(long number, const QString& description) {
    throw MirlError(number, QStringLiteral("iManage"), description);
}

QString currentAccount() {
    return account::current();
}

// ---- documents -------------------------------------------------------------

namespace {

// A document before its import: the attributes set so far.
class PendingDocument final : public Document {
public:
    explicit PendingDocument(std::shared_ptr<StorageDatabase> db) : db_(std::move(db)) {}
    // A number of 0 and an empty identifier mark a document that is not yet imported; the empty
    // identifier fails parseId, so addDocument refuses to file it.
    qint64 number() const override { return 0; }
    QString objectId() const override { return {}; }
    void setAttribute(int attribute, const QString& value) override { attributes_[attribute] = value; }
    QString attribute(int attribute) const override { return attributes_.value(attribute); }
    // The import returns a new imported document; this pending one keeps its attributes and can be
    // imported again.
    std::shared_ptr<Document> importFile(const QString& path) override {
        return db_->importDocument(attributes_, path);
    }

private:
    std::shared_ptr<StorageDatabase> db_;
    QMap<int, QString> attributes_;
};

// An imported document: its profile as stored.
class ImportedDocument final : public Document {
public:
    // Keeps its own copy of the stored row, so its attributes are the profile as it was when the
    // row was read.
    ImportedDocument(QString server, QString database, StoredDocument row)
        : server_(std::move(server)), database_(std::move(database)), row_(std::move(row)) {}
    qint64 number() const override { return row_.number; }
    QString objectId() const override { return makeId(server_, database_, QLatin1Char('D'), row_.number); }
    // The profile is fixed once the document is imported, so both of these methods throw.
    void setAttribute(int, const QString&) override {
        fail(imerr::ProfileRefused, QStringLiteral("The profile of an imported document cannot be changed."));
    }
    QString attribute(int attribute) const override { return row_.attributes.value(attribute); }
    std::shared_ptr<Document> importFile(const QString&) override {
        fail(imerr::FileFailed, QStringLiteral("The document %1 is already imported.").arg(row_.number));
    }

private:
    QString server_;
    QString database_;
    StoredDocument row_;
};

// Wraps a copy of a class definition; each search builds new objects for the matching subclasses,
// one level down.
class DefinedClass final : public DocumentClass {
public:
    explicit DefinedClass(ClassDefinition content) : def_(std::move(content)) {}
    QString name() const override { return def_.name; }
    QString description() const override { return def_.description; }
    int defaultSecurity() const override { return def_.defaultSecurity; }
    bool subclassRequired() const override { return def_.subclassRequired; }
    RequiredFields requiredFields() const override { return RequiredFields{def_.required}; }
    QList<std::shared_ptr<DocumentClass>> searchSubclasses(const QString& pattern) override {
        QList<std::shared_ptr<DocumentClass>> out;
        for (const ClassDefinition& sub : def_.subclasses)
            if (matchesPattern(sub.name, pattern))
                out.append(std::make_shared<DefinedClass>(sub));
        return out;
    }

private:
    ClassDefinition def_;
};

// Returns the first match, compared without case; the pointer points into list and is valid only
// while that list exists.
const ClassDefinition* findClass(const QList<ClassDefinition>& list, const QString& name) {
    for (const ClassDefinition& c : list)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Uses the first field with a matching id and a non-empty display name, so an error message shows
// the database's own caption; otherwise it returns the fallback.
QString fieldCaption(const QList<FieldInfo>& fields, const QString& id, const QString& fallback) {
    for (const FieldInfo& f : fields)
        if (f.id.compare(id, Qt::CaseInsensitive) == 0 && !f.displayName.isEmpty())
            return f.displayName;
    return fallback;
}

// Maps an attribute to the field id the catalog uses for it. Only the custom numbers listed get a
// CUSTOM id, and any other attribute becomes ATTRIBUTE followed by its number.
QString attributeId(int attribute) {
    switch (attribute) {
    case attr::Author:
        return QStringLiteral("AUTHOR");
    case attr::Class:
        return QStringLiteral("CLASS");
    case attr::SubClass:
        return QStringLiteral("SUBCLASS");
    case attr::Type:
        return QStringLiteral("TYPE");
    case attr::Description:
        return QStringLiteral("DESCRIPTION");
    case attr::Comments:
        return QStringLiteral("COMMENTS");
    default:
        for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 29, 30})
            if (attr::custom(n) == attribute)
                return QStringLiteral("CUSTOM%1").arg(n);
        return QStringLiteral("ATTRIBUTE%1").arg(attribute);
    }
}

} // namespace

// ---- folders ---------------------------------------------------------------

StorageFolder::StorageFolder(std::shared_ptr<StorageDatabase> db, qint64 id, QString name, QString description)
    : db_(std::move(db)), id_(id), name_(std::move(name)), description_(std::move(description)) {}

QString StorageFolder::objectId() const {
    return makeId(db_->server(), db_->name(), QLatin1Char('F'), id_);
}

QList<std::shared_ptr<Folder>> StorageFolder::subFolders() {
    db_->checkpoint("subFolders");
    QList<std::shared_ptr<Folder>> out;
    for (const StorageDatabase::FolderRow& r : db_->childFolders(id_))
        out.append(std::make_shared<StorageFolder>(db_, r.id, r.name, r.description));
    return out;
}

std::shared_ptr<Folder> StorageFolder::addNewFolder(const QString& name, const QString& description,
                                                    int securityCode) {
    db_->checkpoint("addNewFolder");
    // A name made only of spaces is refused. A sibling with the same name blocks the new folder
    // only when the names are identical, case included.
    if (name.trimmed().isEmpty())
        fail(imerr::FolderFailed, QStringLiteral("A folder needs a name."));
    for (const StorageDatabase::FolderRow& r : db_->childFolders(id_))
        if (r.name == name)
            fail(imerr::FolderFailed, QStringLiteral("The folder \"%1\" already holds a folder named \"%2\".")
                                          .arg(name_, name));
    const StorageDatabase::FolderRow r = db_->createFolder(id_, name, description, securityCode);
    return std::make_shared<StorageFolder>(db_, r.id, r.name, r.description);
}

void StorageFolder::addDocument(const Document& doc) {
    db_->checkpoint("addDocument");
    // Id 0 is the top of the database, which holds folders but not documents.
    if (id_ == 0)
        fail(imerr::FolderFailed, QStringLiteral("Documents are filed in folders, not at the top of a database."));
    // The document must come from this same server and database, compared without case; fail
    // throws, so key is set whenever it is used below.
    const auto key = parseId(doc.objectId());
    if (!key || key->kind != QLatin1Char('D') || key->database.compare(db_->name(), Qt::CaseInsensitive) != 0 ||
        key->server.compare(db_->server(), Qt::CaseInsensitive) != 0)
        fail(imerr::FolderFailed,
             QStringLiteral("Only a document imported into %1 can be filed in its folders.").arg(db_->name()));
    db_->fileDocument(id_, key->number);
}

// ---- databases -------------------------------------------------------------

StorageDatabase::StorageDatabase(QString server, QString name) : server_(std::move(server)), name_(std::move(name)) {}

void StorageDatabase::checkpoint(const char*) {}

// The top folder is made without a lookup, named after the database and with no description; any
// other id must exist.
std::shared_ptr<Folder> StorageDatabase::folder(qint64 id) {
    if (id == 0)
        return std::make_shared<StorageFolder>(shared_from_this(), 0, name_, QString());
    const auto row = folderRow(id);
    if (!row)
        fail(imerr::ObjectNotFound, QStringLiteral("The folder %1 does not exist in %2.").arg(id).arg(name_));
    return std::make_shared<StorageFolder>(shared_from_this(), row->id, row->name, row->description);
}

std::shared_ptr<Document> StorageDatabase::newDocument() {
    checkpoint("newDocument");
    return std::make_shared<PendingDocument>(shared_from_this());
}

std::shared_ptr<Document> StorageDatabase::importDocument(const QMap<int, QString>& a, const QString& path) {
    checkpoint("importFile");
    // The catalog is read once. The checks that follow run in a fixed order and throw at the first
    // failure, and the file is checked only after the profile, so store runs only when all of them
    // pass.
    const DatabaseContent cat = catalog();
    auto refuse = [&](const QString& text) { fail(imerr::ProfileRefused, text); };
    auto caption = [&](int attribute, const QString& fallback) {
        return fieldCaption(cat.fields, attributeId(attribute), fallback);
    };

    // Values are trimmed only for the checks; store receives the attributes exactly as given.
    const QString author = a.value(attr::Author).trimmed();
    if (author.isEmpty())
        refuse(QStringLiteral("%1 is required.").arg(caption(attr::Author, QStringLiteral("Author"))));
    bool known = false;
    // The author must name a user of this database, compared without case.
    for (const UserAccount& u : users())
        known = known || u.id.compare(author, Qt::CaseInsensitive) == 0;
    if (!known)
        refuse(QStringLiteral("\"%1\" is not a user of %2.").arg(author, name_));

    const QString type = a.value(attr::Type).trimmed();
    if (type.isEmpty())
        refuse(QStringLiteral("%1 is required.").arg(caption(attr::Type, QStringLiteral("Type"))));
    known = false;
    for (const DocumentType& t : cat.types)
        known = known || t.name.compare(type, Qt::CaseInsensitive) == 0;
    if (!known)
        refuse(QStringLiteral("\"%1\" is not a document type of %2.").arg(type, name_));

    const QString className = a.value(attr::Class).trimmed();
    if (className.isEmpty())
        refuse(QStringLiteral("%1 is required.").arg(caption(attr::Class, QStringLiteral("Class"))));
    const ClassDefinition* cls = findClass(cat.classes, className);
    if (!cls)
        refuse(QStringLiteral("\"%1\" is not a document class of %2.").arg(className, name_));

    // The required fields are the class's own plus those of the subclass, if one is given.
    QSet<int> required = cls->required;
    const QString subName = a.value(attr::SubClass).trimmed();
    if (!subName.isEmpty()) {
        const ClassDefinition* sub = findClass(cls->subclasses, subName);
        if (!sub)
            refuse(QStringLiteral("\"%1\" is not a subclass of %2.").arg(subName, cls->name));
        required.unite(sub->required);
    } else if (cls->subclassRequired) {
        refuse(QStringLiteral("The class %1 requires a subclass.").arg(cls->name));
    }
    // Sorting makes the error name the missing field with the lowest attribute number. With class
    // fields {5, 2} and subclass fields {2, 9}, and 5 and 9 empty, the error names 5.
    QList<int> sorted(required.begin(), required.end());
    std::sort(sorted.begin(), sorted.end());
    for (int attribute : sorted)
        if (a.value(attribute).trimmed().isEmpty())
            refuse(QStringLiteral("%1 is required by the class %2.")
                       .arg(caption(attribute, attributeId(attribute)), cls->name));

    // The class's default security applies unless a non-blank setting is given, and fromText
    // returning 0 means the text is not a setting.
    int code = cls->defaultSecurity;
    if (a.contains(attr::Security) && !a.value(attr::Security).trimmed().isEmpty()) {
        code = security::fromText(a.value(attr::Security));
        if (code == 0)
            refuse(QStringLiteral("\"%1\" is not a security setting.").arg(a.value(attr::Security)));
    }

    const QFileInfo info(path);
    // An empty path, a directory or an unreadable file is refused with FileFailed rather than
    // ProfileRefused.
    if (path.isEmpty() || !info.isFile() || !info.isReadable())
        fail(imerr::FileFailed, QStringLiteral("The file \"%1\" cannot be read.").arg(path));

    StoredDocument row = store(a, code, path);
    return std::make_shared<ImportedDocument>(server_, name_, std::move(row));
}

// Each match pairs the user's id with the user's full name.
QList<Entry> StorageDatabase::searchUsers(const QString& pattern) {
    checkpoint("searchUsers");
    QList<Entry> out;
    for (const UserAccount& u : users())
        if (matchesPattern(u.id, pattern))
            out.append(Entry{u.id, u.fullName});
    return out;
}

QList<std::shared_ptr<DocumentClass>> StorageDatabase::searchClasses(const QString& pattern) {
    checkpoint("searchClasses");
    QList<std::shared_ptr<DocumentClass>> out;
    for (const ClassDefinition& c : catalog().classes)
        if (matchesPattern(c.name, pattern))
            out.append(std::make_shared<DefinedClass>(c));
    return out;
}

QList<DocumentType> StorageDatabase::searchTypes(const QString& pattern) {
    checkpoint("searchTypes");
    QList<DocumentType> out;
    for (const DocumentType& t : catalog().types)
        if (matchesPattern(t.name, pattern))
            out.append(t);
    return out;
}

// Only values belonging to the asked attribute are considered.
QList<Entry> StorageDatabase::searchCustoms(const QString& pattern, int attribute) {
    checkpoint("searchCustoms");
    QList<Entry> out;
    for (const CustomValue& c : catalog().customs)
        if (c.attribute == attribute && matchesPattern(c.value.name, pattern))
            out.append(c.value);
    return out;
}

QList<FieldInfo> StorageDatabase::fieldList() {
    checkpoint("fieldList");
    return catalog().fields;
}

std::shared_ptr<Folder> StorageDatabase::topFolder() {
    checkpoint("topFolder");
    return folder(0);
}

// The suffix is the text after the last dot, so "report.final.PDF" gives "PDF". It is compared
// without case against each type's extension, and the first match wins; a name without a dot gives
// nothing.
std::optional<DocumentType> StorageDatabase::documentTypeFromPath(const QString& path) {
    checkpoint("documentTypeFromPath");
    const QString ext = QFileInfo(path).suffix();
    if (ext.isEmpty())
        return std::nullopt;
    for (const DocumentType& t : catalog().types)
        if (t.extension.compare(ext, Qt::CaseInsensitive) == 0)
            return t;
    return std::nullopt;
}

// ---- sessions --------------------------------------------------------------

void StorageSession::checkpoint(const char*) {}

// An invalid name is refused before serverExists is asked, with the same error as a missing
// server.
void StorageSession::requireServer() {
    if (!validName(serverName_) || !serverExists())
        fail(imerr::ServerNotFound, QStringLiteral("The server \"%1\" cannot be found.").arg(serverName_));
}

QList<std::shared_ptr<Database>> StorageSession::databases() {
    checkpoint("databases");
    if (!connected_)
        fail(imerr::NotConnected, QStringLiteral("The session of %1 is not logged in.").arg(serverName_));
    return openDatabases();
}

// Logging out first means a failed attempt leaves the session logged out. The user id matches
// without case, the stored spelling is kept, and connected_ takes whatever connectAfterLogin
// reports.
void StorageSession::login(const QString& user, const QString& password) {
    checkpoint("login");
    logout();
    requireServer();
    for (const UserAccount& u : serverUsers()) {
        if (u.id.compare(user, Qt::CaseInsensitive) == 0 && passwordMatches(u, password)) {
            userId_ = u.id;
            connected_ = connectAfterLogin();
            return;
        }
    }
    fail(imerr::LoginFailed, QStringLiteral("The user name or password is not right for %1.").arg(serverName_));
}

void StorageSession::trustedLogin() {
    checkpoint("trustedLogin");
    logout();
    requireServer();
    // The account is compared exactly with each user's account. An empty account never logs in,
    // not even as a user who has none.
    const QString account = osAccount();
    if (!account.isEmpty()) {
        for (const UserAccount& u : serverUsers()) {
            if (u.osAccount == account) {
                userId_ = u.id;
                connected_ = connectAfterLogin();
                return;
            }
        }
    }
    fail(imerr::LoginFailed,
         QStringLiteral("The account \"%1\" is not a user of %2.").arg(account, serverName_));
}

void StorageSession::logout() {
    userId_.clear();
    connected_ = false;
}

// ---- session list and manager ------------------------------------------------

std::shared_ptr<Session> SessionList::item(int position) const {
    // Positions run from 1 to count().
    if (position < 1 || position > count())
        fail(imerr::BadPosition, QStringLiteral("There is no session at position %1.").arg(position));
    return list_[size_t(position - 1)];
}

// Returns the 1-based position of the first session for that name, compared without case, or 0
// when there is none.
int SessionList::indexOf(const QString& serverName) const {
    for (size_t i = 0; i < list_.size(); ++i)
        if (list_[i]->serverName().compare(serverName, Qt::CaseInsensitive) == 0)
            return int(i) + 1;
    return 0;
}

std::shared_ptr<Session> SessionList::find(const QString& serverName) const {
    const int i = indexOf(serverName);
    return i ? list_[size_t(i - 1)] : nullptr;
}

// Does not look for an existing session of the same name, so find returns the earliest one.
std::shared_ptr<Session> SessionList::add(const QString& serverName) {
    std::shared_ptr<Session> s = make_(serverName);
    list_.push_back(s);
    return s;
}

void SessionList::remove(int position) {
    if (position < 1 || position > count())
        fail(imerr::BadPosition, QStringLiteral("There is no session at position %1.").arg(position));
    // Sessions after the removed one move down one position.
    list_.erase(list_.begin() + (position - 1));
}

void SessionList::clear() {
    list_.clear();
}

void StorageSessionManager::checkpoint(const char*) {}

std::shared_ptr<Folder> StorageSessionManager::objectById(const QString& id) {
    checkpoint("objectById");
    const auto key = parseId(id);
    // Only folder identifiers resolve here. They resolve only through sessions logged in to the
    // named server, and only through databases that are StorageDatabase objects.
    if (!key || key->kind != QLatin1Char('F'))
        fail(imerr::ObjectNotFound, QStringLiteral("\"%1\" is not a folder identifier.").arg(id));
    for (const auto& s : sessions_.all()) {
        if (!s->connected() || s->serverName().compare(key->server, Qt::CaseInsensitive) != 0)
            continue;
        for (const auto& db : s->databases()) {
            if (db->name().compare(key->database, Qt::CaseInsensitive) != 0)
                continue;
            if (auto storage = std::dynamic_pointer_cast<StorageDatabase>(db))
                return storage->folder(key->number);
        }
    }
    fail(imerr::ObjectNotFound,
         QStringLiteral("The folder \"%1\" is not in a database of a logged-in session.").arg(id));
}

// Storage sessions are logged out before the list drops them.
void StorageSessionManager::close() {
    for (const auto& s : sessions_.all())
        if (auto storage = std::dynamic_pointer_cast<StorageSession>(s))
            storage->logout();
    sessions_.clear();
}

} // namespace mirl::imanage::detail
