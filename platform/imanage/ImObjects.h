#pragma once
// The document-management server client the iManage connector works
// through: a session manager holding sessions (one per server), each
// session's databases, and in a database its users, document classes (with
// subclasses), document types, custom value lists, field captions, folders
// and documents.
//
// Every failure throws mirl::MirlError with a number of `imerr` and a text
// the windows show as it stands. Collections are returned as lists in the
// server's order; "item N" of the object model is list[N - 1].
//
// Searches take a pattern and match it as a case-insensitive prefix of the
// entry's name; an empty pattern gives every entry (matchesPattern below).
//
// Implementations: the directory server of our own (imserver/DirServer.h:
// a directory per server, an SQLite file per database; the server sites
// without a document-management product run and tests use), which is also
// the connector's default (imserver/SessionManagers.h), and the tests'
// FakeImServer (tests/support/imanage: in memory, with failures forced per
// operation).

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace mirl::imanage {

// Profile attribute numbers.
namespace attr {
inline constexpr int Description = 3;
inline constexpr int Author = 5;
inline constexpr int Operator = 6; // the user who filed the document
inline constexpr int Type = 7;
inline constexpr int Class = 8;
inline constexpr int SubClass = 9;
inline constexpr int Security = 20; // a security code as text ("P", "V", "X", "I")
inline constexpr int Comments = 24;
inline constexpr int Custom29 = 53;
inline constexpr int Custom30 = 54;
// Custom field 1 to 12: 25 to 36; 29 and 30: 53 and 54; 0 for any other.
int custom(int n);
} // namespace attr

// Security codes: character codes.
namespace security {
inline constexpr int Inherit = 73; // 'I'
inline constexpr int Public = 80;  // 'P'
inline constexpr int View = 86;    // 'V'
inline constexpr int Private = 88; // 'X'
// "Inherit", "Public", "View", "Private" for the four codes, else "".
QString name(int code);
// The code of a name ("Private") or letter ("X"), any case; 0 for any other text.
int fromText(const QString& text);
} // namespace security

// Error numbers.
namespace imerr {
inline constexpr long ServerNotFound = -2147221000;  // no such server, or a bad server name
inline constexpr long LoginFailed = -2147221001;     // unknown user, wrong password, no mapped account
inline constexpr long NotConnected = -2147221002;    // an operation before a log-in
inline constexpr long ObjectNotFound = -2147221003;  // an identifier that names no folder or database
inline constexpr long BadPosition = -2147221004;     // item / remove outside 1..count
inline constexpr long ProfileRefused = -2147221005;  // import: a profile value the database does not know
inline constexpr long FileFailed = -2147221006;      // import: the file cannot be read or stored
inline constexpr long FolderFailed = -2147221007;    // folder name empty or taken, or filing refused
inline constexpr long ServerFailed = -2147221008;    // the server's own storage failed
} // namespace imerr

// The search rule: a case-insensitive prefix match; an empty pattern matches all.
bool matchesPattern(const QString& name, const QString& pattern);

// A user, a document type or a custom value: a name and its description.
struct Entry {
    QString name;
    QString description;
};

struct DocumentType {
    QString name;        // "WORD"
    QString description; // "Word document"
    QString extension;   // "DOC", without the dot
};

// A field of the database's field list: identifier ("AUTHOR", "CUSTOM2")
// and the caption the database gives it.
struct FieldInfo {
    QString id;
    QString displayName;
};

// The fields a class or subclass requires, by attribute number.
struct RequiredFields {
    QSet<int> attributes;
    int count() const { return int(attributes.size()); }
    bool isRequired(int attribute) const { return attributes.contains(attribute); }
};

class Document;

class Folder {
public:
    virtual ~Folder() = default;
    virtual QString name() const = 0;
    virtual QString description() const = 0;
    // Identifier the session manager's objectById finds the folder by.
    virtual QString objectId() const = 0;
    virtual QList<std::shared_ptr<Folder>> subFolders() = 0;
    // A new sub-folder at the end of the list. The top folder of a database
    // makes top-level folders. An empty name, or one a sibling already has
    // (case counts), throws FolderFailed.
    virtual std::shared_ptr<Folder> addNewFolder(const QString& name, const QString& description,
                                                 int securityCode = security::Inherit) = 0;
    // Files an imported document into this folder (again is harmless).
    // The top folder files nothing: FolderFailed.
    virtual void addDocument(const Document& doc) = 0;
};

class Document {
public:
    virtual ~Document() = default;
    // 0 until imported.
    virtual qint64 number() const = 0;
    virtual QString objectId() const = 0; // "" until imported
    virtual void setAttribute(int attribute, const QString& value) = 0;
    virtual QString attribute(int attribute) const = 0;
    // Imports `path` with the attributes set so far: the file is copied into
    // the database, so later changes of `path` do not reach it. The server
    // checks the profile (author a user, class, subclass and type known, the
    // fields the class and subclass require present; ProfileRefused) and the
    // file (FileFailed). A document without a security attribute takes its
    // class's default. Returns the imported document; the object it is
    // called on stays unsaved.
    virtual std::shared_ptr<Document> importFile(const QString& path) = 0;
};

class DocumentClass {
public:
    virtual ~DocumentClass() = default;
    virtual QString name() const = 0;
    virtual QString description() const = 0;
    virtual int defaultSecurity() const = 0; // a security code
    virtual bool subclassRequired() const = 0;
    virtual RequiredFields requiredFields() const = 0;
    // Subclasses (same type; a subclass has none of its own).
    virtual QList<std::shared_ptr<DocumentClass>> searchSubclasses(const QString& pattern) = 0;
};

class Database {
public:
    virtual ~Database() = default;
    virtual QString name() const = 0;
    // An unsaved document of this database.
    virtual std::shared_ptr<Document> newDocument() = 0;
    virtual QList<Entry> searchUsers(const QString& pattern) = 0; // name = user id, description = full name
    virtual QList<std::shared_ptr<DocumentClass>> searchClasses(const QString& pattern) = 0;
    virtual QList<DocumentType> searchTypes(const QString& pattern) = 0;
    // Values of the custom field with this attribute number.
    virtual QList<Entry> searchCustoms(const QString& pattern, int attribute) = 0;
    virtual QList<FieldInfo> fieldList() = 0;
    // The root whose sub-folders are the database's top-level folders.
    virtual std::shared_ptr<Folder> topFolder() = 0;
    // The type whose extension is the file's (case ignored), if any.
    virtual std::optional<DocumentType> documentTypeFromPath(const QString& path) = 0;
};

class Session {
public:
    virtual ~Session() = default;
    virtual QString serverName() const = 0;
    virtual QString userId() const = 0; // "" until logged in
    virtual bool connected() const = 0;
    // Throws NotConnected before a log-in.
    virtual QList<std::shared_ptr<Database>> databases() = 0;
    // Throws ServerNotFound or LoginFailed; a failed log-in leaves the session
    // not connected.
    virtual void login(const QString& user, const QString& password) = 0;
    // Logs in as the server user mapped to the operating-system account
    // running the program.
    virtual void trustedLogin() = 0;
};

class Sessions {
public:
    virtual ~Sessions() = default;
    virtual int count() const = 0;
    // 1-based; BadPosition outside 1..count.
    virtual std::shared_ptr<Session> item(int position) const = 0;
    // The first session of that server name (case ignored), or null.
    virtual std::shared_ptr<Session> find(const QString& serverName) const = 0;
    // 1-based position of find(serverName), 0 when none.
    virtual int indexOf(const QString& serverName) const = 0;
    // A new, not yet logged-in session appended at the end.
    virtual std::shared_ptr<Session> add(const QString& serverName) = 0;
    virtual void remove(int position) = 0;
};

class SessionManager {
public:
    virtual ~SessionManager() = default;
    virtual Sessions& sessions() = 0;
    // The folder of a folder identifier, through a connected session of its
    // server; ObjectNotFound otherwise (an empty identifier too).
    virtual std::shared_ptr<Folder> objectById(const QString& id) = 0;
    // Logs every session out and drops them.
    virtual void close() = 0;
};

} // namespace mirl::imanage
