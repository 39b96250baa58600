#pragma once
// The document-server client: one server object per log-on, holding the
// address, proxy and account, and the nine operations the DocuShare windows
// use. Every operation answers with a result code, which the windows show
// or branch on; none throws for an answer of the server.
//
// Items are collections (type 2) and documents (type 3), known by a handle
// ("Collection-12", "Document-40") and by its number (12, 40); the server
// root is the handle "Server" and, as a parent, the number 0. Numbers are
// 64-bit and never reused for another item of the same server.
//
// Implementations: WebDavServer (any WebDAV server that keeps dead
// properties, reached through libcurl) and the tests' FakeServer
// (tests/support/docushare: in memory, with a result code forced per
// operation, for the windows' error paths).

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace mirl::docushare {

// Result codes. Any code not named here is a refusal of the server (its
// HTTP status, 300 and up) or a transport failure (kNetworkBase plus Qt
// Network's error number).
namespace result {
inline constexpr int Ok = 0;
// LoadChildren on an item that holds no children (a document).
inline constexpr int NothingToLoad = -1;
// Any operation before a successful log-on, or after a failed one.
inline constexpr int NotLoggedOn = 2;
// The address is not an http or https address.
inline constexpr int BadAddress = 3;
// The local file to send cannot be read, or the download target cannot be written.
inline constexpr int LocalFile = 5;
// A search that found nothing; 259 is read the same way.
inline constexpr int NoResults = 13;
inline constexpr int NoResultsToo = 259;
// A handle or number this client has never seen, or an item gone from the server.
inline constexpr int UnknownItem = 404;
inline constexpr int NetworkBase = 1000;
} // namespace result

enum ItemType : int { TypeServer = 1, TypeCollection = 2, TypeDocument = 3 };

inline constexpr const char* kServerHandle = "Server";

struct Properties {
    QString title;
    QString summary;
    QString description;
    QString keywords;
};

struct Item {
    QString handle;    // "Collection-12", "Document-40", "Server"
    qint64 number = 0; // 0 for the root
    int type = 0;      // ItemType
    QString title;
    QString summary;
    QString description;
    QString keywords;
    QString owner;
    QString comment;
    // The document's name as the server stores it, and the file name it was
    // sent under (they differ when the server had to make the name unique).
    QString validatedFileName;
    QString name;
    QString contentType;
    QDateTime created;
    qint64 size = -1; // documents: bytes
};

struct LogonParams {
    QString address;      // ends with "/"
    QString proxyAddress; // "http://host:port/"; used only with useProxy
    bool useProxy = false;
    QString userName;
    QString password;
    int options = 0; // 1 when no address is known
};

// What a search looks for: each non-empty text is matched, without case,
// as part of the property; the content type as a whole; the creation day
// within the two days (both inclusive) when given.
struct SearchCriteria {
    QString contentType;
    QString title;
    QString summary;
    QString description;
    QString keywords;
    std::optional<QDate> createdFrom;
    std::optional<QDate> createdTo;
};

// A delete is asked for, then awaited; each step has its own code.
struct DeleteResult {
    int initiate = result::Ok;
    int completion = result::Ok;
};

class Server {
public:
    virtual ~Server();

    // Opens the session with the server; 0 when the account is accepted.
    virtual int Logon(const LogonParams& params) = 0;
    virtual bool IsLoggedOn() const = 0;
    // The collections and documents directly inside `handle` ("Server" for
    // the root), in the server's order.
    virtual int LoadChildren(const QString& handle, QList<Item>& children) = 0;
    // Every property of one item.
    virtual int LoadProps(const QString& handle, Item& item) = 0;
    // A new collection inside collection `parent` (0: the root).
    virtual int CreateCollection(qint64 parent, const Properties& props, Item& created) = 0;
    // Sends a local file as a new document of collection `parent`.
    virtual int Upload(qint64 parent, const QString& localFile, const Properties& props, Item& created) = 0;
    // Copies a document to `localPath` (replaced whole, or left as it was on failure).
    virtual int Download(const QString& handle, const QString& localPath) = 0;
    // The documents anywhere below the root that match every criterion
    // given; NoResults when none does.
    virtual int Search(const SearchCriteria& criteria, QList<Item>& found) = 0;
    // Removes an item (a collection with all it holds).
    virtual DeleteResult Delete(qint64 number) = 0;
    // What went wrong in the last operation that failed, in words, when
    // the code alone does not say it (a refused answer, a full disk).
    virtual QString lastError() const { return {}; }
};

// Whether Logon can take `address`: an http:// or https:// address naming a
// host. Any other is refused with BadAddress.
bool isServerAddress(const QString& address);

// "Collection-12" for (TypeCollection, 12); "Server" for the root.
QString handleOf(int type, qint64 number);
// The type and number a handle names; type 0 when it names none.
struct HandleParts {
    int type = 0;
    qint64 number = 0;
};
HandleParts parseHandle(const QString& handle);

// The server object of a new log-on. By default a WebDavServer keeping its
// item numbers beside the user's settings; throws MirlError 429 when the
// installed factory makes none (the client is missing).
std::shared_ptr<Server> createServer();
using ServerFactory = std::function<std::shared_ptr<Server>()>;
// Replaces the factory (tests); an empty one restores the default.
void setServerFactory(ServerFactory factory);

} // namespace mirl::docushare
