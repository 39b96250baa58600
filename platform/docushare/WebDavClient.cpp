/*
 * Implements the document-server operations over WebDAV. Each operation first takes a Turn, which
 * holds the lock and opens the item map when needed. It then resolves handles or numbers to
 * addresses through the map and sends requests through DavClient. answerOf turns every answer into
 * a result code and keeps the failure text in lastError_. Items are built from PROPFIND entries
 * and numbered by their mapKey. Creating and uploading choose a free name by numbered retries,
 * then write the properties with PROPPATCH, and remove the new item again when that fails.
 */
#include "platform/docushare/WebDavClient.h"

#include "platform/base/MirlError.h"
#include "platform/docushare/ItemMap.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace mirl::docushare {

namespace {

const QString kDav = QStringLiteral("DAV:");

// Gives the key of a property in the client's own namespace, in the form the entries' property
// tables use.
QString ours(const char* name) {
    return davKey(QString::fromLatin1(WebDavClient::kNamespace), QString::fromLatin1(name));
}

// What every PROPFIND asks for.
QList<webdav::PropName> itemProps() {
    QList<webdav::PropName> props;
    // Asks for four DAV properties and nine of the client's namespace; itemOf reads these keys
    // back.
    for (const char* p : {"resourcetype", "getcontentlength", "getcontenttype", "creationdate"})
        props << webdav::PropName{kDav, QString::fromLatin1(p)};
    for (const char* p : {"title", "summary", "description", "keywords", "owner", "comment", "filename",
                          "contenttype", "created"})
        props << webdav::PropName{QString::fromLatin1(WebDavClient::kNamespace), QString::fromLatin1(p)};
    return props;
}

// A path segment made from a title or file name: no separators or control
// characters, no leading dots, at most 100 characters.
QString safeSegment(const QString& text, const QString& fallback) {
    // For "../a/b" the separators become "_", giving ".._a_b", and the leading dots are then
    // removed, leaving "_a_b". A text made only of dots or spaces takes the fallback.
    QString s;
    for (const QChar c : text)
        s += (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
                 ? QLatin1Char('_')
                 : c;
    s = s.trimmed();
    while (s.startsWith(QLatin1Char('.')))
        s.remove(0, 1);
    s = s.left(100).trimmed();
    return s.isEmpty() ? fallback : s;
}

// "name (n).ext" for the n-th try of a name already taken.
QString numbered(const QString& name, int n, bool keepSuffix) {
    if (n <= 1) return name;
    // ("report.tar.gz", 3, true) gives "report (3).tar.gz". Without keepSuffix, as for
    // collections, "Q.1" at try 2 gives "Q.1 (2)".
    const QString suffix = keepSuffix ? QFileInfo(name).completeSuffix() : QString();
    const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    return stem + QStringLiteral(" (%1)").arg(n) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QUrl child(const QUrl& parent, const QString& segment, bool collection) {
    QUrl u = parent;
    QString path = u.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    // The segment is percent-encoded whole, slashes included. Parent "/dav/" with "My Docs" gives
    // "/dav/My%20Docs/" for a collection.
    path += QString::fromLatin1(QUrl::toPercentEncoding(segment));
    if (collection) path += QLatin1Char('/');
    u.setPath(path, QUrl::StrictMode);
    return u;
}

QDateTime parseCreated(const WebDavClient::Entry& e) {
    // The client's own "created" wins over the server's creationdate. When neither parses, the
    // result is an invalid time, which fails any date bound in Search.
    for (const QString& k : {ours("created"), davKey(kDav, QStringLiteral("creationdate"))}) {
        const QDateTime t = QDateTime::fromString(e.props.value(k), Qt::ISODate);
        if (t.isValid()) return t;
    }
    return QDateTime();
}

bool containsText(const QString& value, const QString& wanted) {
    return wanted.isEmpty() || value.contains(wanted, Qt::CaseInsensitive);
}

} // namespace

WebDavClient::WebDavClient(const QString& mapFile)
    : dav_(std::make_unique<webdav::DavClient>()),
      mapFile_(mapFile.isEmpty() ? ItemMap::defaultFile() : mapFile) {}

WebDavClient::~WebDavClient() = default;

// One operation's turn: the lock, and the item map open on the calling
// thread (a database connection serves the thread that opened it only).
WebDavClient::Turn::Turn(WebDavClient& c) : c_(c), lock_(c.lock_) {
    // A nested Turn, such as the one CreateCollection reaches through LoadProps, finds the map
    // already open and leaves it to the outer Turn. Only the outer Turn closes it.
    if (c_.map_) return;
    try {
        // A map that cannot be opened leaves map_ null; the operations check mapOpen and answer
        // LocalFile.
        c_.map_ = std::make_unique<ItemMap>(c_.mapFile_);
        opened_ = true;
    } catch (const MirlError&) {
    }
}

WebDavClient::Turn::~Turn() {
    if (opened_) c_.map_.reset();
}

QString WebDavClient::lastError() const {
    const std::lock_guard turn(lock_);
    return lastError_;
}

WebDavClient::Answer WebDavClient::send(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                                        const QList<QPair<QByteArray, QByteArray>>& headers,
                                        QIODevice* source, QIODevice* sink) {
    return answerOf(dav_->send(verb, url, body, headers, source, sink));
}

WebDavClient::Answer WebDavClient::answerOf(const webdav::DavClient::Answer& d) {
    Answer a;
    a.status = d.status;
    a.body = d.body;
    // The order of the tests decides the code. A local file fault comes first, then a failure
    // raised by the client even when a status came back, then an HTTP status, then the network
    // error. A 403 answer gives 403; a refused connection gives NetworkBase plus Qt's number.
    if (d.ok())
        a.code = result::Ok;
    else if (d.local)
        a.code = result::LocalFile;
    else if (!d.failure.isEmpty())
        a.code = result::NetworkBase + d.networkError; // refused by the client: too large, cut off, too slow
    else if (d.status > 0)
        a.code = d.status;
    else
        a.code = result::NetworkBase + d.networkError;
    // Only failures write lastError_. A success keeps the previous text, which only Logon clears.
    if (a.code != result::Ok) lastError_ = d.failure;
    return a;
}

int WebDavClient::propfind(const QUrl& url, const QByteArray& depth, QList<Entry>& entries) {
    const Answer a = answerOf(dav_->propfind(url, depth, itemProps(), entries));
    if (a.code != result::Ok) return a.code;
    // A transport success with status 200 is still refused, and returns 200.
    if (a.status != 207) return a.status; // a server that is no WebDAV server
    return result::Ok;
}

int WebDavClient::proppatch(const QUrl& url, const QHash<QString, QString>& values) {
    return answerOf(dav_->proppatch(url, QString::fromLatin1(kNamespace), values)).code;
}

QString WebDavClient::mapKey(const QUrl& url) const {
    return url
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash)
        .toString(QUrl::FullyEncoded);
}

QUrl WebDavClient::collectionUrl(qint64 number) {
    // Number 0 is the root. An unknown number gives an empty URL, which callers answer with
    // UnknownItem.
    if (number == 0) return base_;
    const std::optional<QString> url = map_->urlOf(number);
    if (!url) return QUrl();
    return QUrl(*url + QLatin1Char('/'));
}

QUrl WebDavClient::urlOfHandle(const QString& handle, int* type) {
    const HandleParts h = parseHandle(handle);
    *type = h.type;
    // The type is already set even when no address is found, so LoadChildren can tell a document
    // handle from an unknown one.
    if (h.type == TypeServer) return base_;
    if (h.type == 0) return QUrl();
    const std::optional<QString> url = map_->urlOf(h.number);
    if (!url) return QUrl();
    return QUrl(h.type == TypeCollection ? *url + QLatin1Char('/') : *url);
}

QList<Item> WebDavClient::itemsOf(const QList<Entry>& entries) {
    QStringList keys;
    for (const Entry& e : entries)
        keys << mapKey(e.url);
    // All numbers are fetched in one transaction, and numbers[i] belongs to entries[i].
    const QList<qint64> numbers = map_->numbersOf(keys);
    QList<Item> items;
    for (qsizetype i = 0; i < entries.size(); ++i)
        items << itemOf(entries[i], numbers[i]);
    return items;
}

Item WebDavClient::itemOf(const Entry& e, qint64 number) {
    Item it;
    it.type = e.collection ? TypeCollection : TypeDocument;
    // A number of 0 means none was given, so the map is asked.
    it.number = number ? number : map_->numberOf(mapKey(e.url));
    it.handle = handleOf(it.type, it.number);
    it.title = e.props.value(ours("title"));
    it.summary = e.props.value(ours("summary"));
    it.description = e.props.value(ours("description"));
    it.keywords = e.props.value(ours("keywords"));
    it.owner = e.props.value(ours("owner"));
    it.comment = e.props.value(ours("comment"));
    const QString segment = e.url.adjusted(QUrl::StripTrailingSlash).fileName(QUrl::FullyDecoded);
    it.validatedFileName = segment;
    // Name and title fall back to the last path segment when the server holds none. The content
    // type falls back from the client's property to DAV getcontenttype, then, for documents only,
    // to a guess from the segment's extension.
    it.name = e.props.value(ours("filename"), segment);
    if (it.name.isEmpty()) it.name = segment;
    if (it.title.isEmpty()) it.title = segment;
    it.contentType = e.props.value(ours("contenttype"));
    if (it.contentType.isEmpty()) it.contentType = e.props.value(davKey(kDav, QStringLiteral("getcontenttype")));
    if (it.contentType.isEmpty() && !e.collection)
        it.contentType = QMimeDatabase().mimeTypeForFile(segment, QMimeDatabase::MatchExtension).name();
    it.created = parseCreated(e);
    bool ok = false;
    const qint64 size = e.props.value(davKey(kDav, QStringLiteral("getcontentlength"))).toLongLong(&ok);
    // Size stays -1 when getcontentlength is missing or not a number.
    if (ok) it.size = size;
    return it;
}

int WebDavClient::Logon(const LogonParams& params) {
    const Turn turn(*this);
    // The flag is cleared first, so any early return below leaves the client logged off.
    loggedOn_ = false;
    params_ = params;
    lastError_.clear();
    if (!isServerAddress(params.address)) return result::BadAddress;
    if (!turn.mapOpen()) return result::LocalFile;
    QUrl base(params.address, QUrl::StrictMode);
    if (!base.path().endsWith(QLatin1Char('/'))) base.setPath(base.path() + QLatin1Char('/'));
    base_ = base;

    if (params.useProxy && !params.proxyAddress.isEmpty()) {
        const QUrl p(params.proxyAddress);
        if (!p.isValid() || p.host().isEmpty()) return result::BadAddress;
        // A proxy address without a port uses 8080.
        dav_->reset(p.host(), quint16(p.port(8080)));
    } else {
        dav_->reset();
    }
    dav_->setCredentials(params.userName, params.password);

    QList<Entry> entries;
    const int code = propfind(base_, "0", entries);
    if (code != result::Ok) return code;
    // The base must answer as a collection; no entry, or an entry that is not a collection, gives
    // 409.
    if (entries.isEmpty() || !entries.first().collection) return 409;
    loggedOn_ = true;
    return result::Ok;
}

int WebDavClient::LoadChildren(const QString& handle, QList<Item>& children) {
    const Turn turn(*this);
    if (!turn.mapOpen()) return result::LocalFile;
    if (!loggedOn_) return result::NotLoggedOn;
    int type = 0;
    const QUrl url = urlOfHandle(handle, &type);
    // A document handle answers NothingToLoad even when the map does not know its number.
    if (type == TypeDocument) return result::NothingToLoad;
    if (url.isEmpty()) return result::UnknownItem;
    QList<Entry> entries;
    // Depth 1 also returns the collection itself; the key comparison below removes it.
    const int code = propfind(url, "1", entries);
    if (code != result::Ok) return code;
    const QString self = mapKey(url);
    QList<Entry> inside;
    for (const Entry& e : entries)
        if (mapKey(e.url) != self) inside << e;
    children = itemsOf(inside);
    return result::Ok;
}

int WebDavClient::LoadProps(const QString& handle, Item& item) {
    const Turn turn(*this);
    if (!turn.mapOpen()) return result::LocalFile;
    if (!loggedOn_) return result::NotLoggedOn;
    int type = 0;
    const QUrl url = urlOfHandle(handle, &type);
    if (url.isEmpty()) return result::UnknownItem;
    QList<Entry> entries;
    const int code = propfind(url, "0", entries);
    if (code != result::Ok) return code;
    if (entries.isEmpty()) return result::UnknownItem;
    item = itemOf(entries.first());
    // itemOf has still given the base address a map number. The root then takes type Server,
    // number 0 and handle "Server" instead.
    if (type == TypeServer) {
        item.type = TypeServer;
        item.number = 0;
        item.handle = QString::fromLatin1(kServerHandle);
    }
    return result::Ok;
}

int WebDavClient::CreateCollection(qint64 parent, const Properties& props, Item& created) {
    const Turn turn(*this);
    if (!turn.mapOpen()) return result::LocalFile;
    if (!loggedOn_) return result::NotLoggedOn;
    const QUrl parentUrl = collectionUrl(parent);
    if (parentUrl.isEmpty()) return result::UnknownItem;
    const QString name = safeSegment(props.title, QStringLiteral("Collection"));
    QUrl url;
    // Names are tried as "Minutes", "Minutes (2)" and so on, at most 100 times. Any failure other
    // than 405 is returned at once.
    for (int n = 1;; ++n) {
        url = child(parentUrl, numbered(name, n, false), true);
        const Answer a = send("MKCOL", url);
        if (a.code == result::Ok) break;
        // 405: the name is taken.
        if (a.status != 405 || n >= 100) return a.code;
    }
    const int code =
        proppatch(url, {{QStringLiteral("title"), props.title},
                        {QStringLiteral("summary"), props.summary},
                        {QStringLiteral("description"), props.description},
                        {QStringLiteral("keywords"), props.keywords},
                        {QStringLiteral("owner"), params_.userName},
                        {QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
    // A collection whose properties could not be written is removed. The DELETE's own answer is
    // not returned, only the PROPPATCH code.
    if (code != result::Ok) {
        send("DELETE", url);
        return code;
    }
    // The new item's number comes from the map and its properties are read back from the server,
    // so created shows what was stored.
    return LoadProps(handleOf(TypeCollection, map_->numberOf(mapKey(url))), created);
}

int WebDavClient::Upload(qint64 parent, const QString& localFile, const Properties& props, Item& created) {
    const Turn turn(*this);
    if (!turn.mapOpen()) return result::LocalFile;
    if (!loggedOn_) return result::NotLoggedOn;
    const QUrl parentUrl = collectionUrl(parent);
    if (parentUrl.isEmpty()) return result::UnknownItem;
    const QString original = QFileInfo(localFile).fileName();
    const QString name = safeSegment(original, QStringLiteral("document"));
    QUrl url;
    for (int n = 1;; ++n) {
        // The file is opened again on every try because a PUT reads it to the end.
        QFile file(localFile);
        if (!file.open(QIODevice::ReadOnly)) return result::LocalFile;
        url = child(parentUrl, numbered(name, n, true), false);
        // Never replaces a document already there.
        const Answer a = send("PUT", url, QByteArray(), {{"If-None-Match", "*"}}, &file);
        if (a.code == result::Ok) break;
        // 412 means the If-None-Match precondition found a document already there, so the next
        // numbered name is tried, up to 100 tries.
        if (a.status != 412 || n >= 100) return a.code;
    }
    // The content type is taken from the local file. "filename" keeps the name it had before
    // safeSegment and numbering.
    const QString type = QMimeDatabase().mimeTypeForFile(localFile).name();
    const int code =
        proppatch(url, {{QStringLiteral("title"), props.title},
                        {QStringLiteral("summary"), props.summary},
                        {QStringLiteral("description"), props.description},
                        {QStringLiteral("keywords"), props.keywords},
                        {QStringLiteral("owner"), params_.userName},
                        {QStringLiteral("filename"), original},
                        {QStringLiteral("contenttype"), type},
                        {QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
    if (code != result::Ok) {
        send("DELETE", url);
        return code;
    }
    return LoadProps(handleOf(TypeDocument, map_->numberOf(mapKey(url))), created);
}

int WebDavClient::Download(const QString& handle, const QString& localPath) {
    const Turn turn(*this);
    if (!turn.mapOpen()) return result::LocalFile;
    if (!loggedOn_) return result::NotLoggedOn;
    int type = 0;
    const QUrl url = urlOfHandle(handle, &type);
    // Only documents are downloaded; a collection or the root answers UnknownItem.
    if (type != TypeDocument || url.isEmpty()) return result::UnknownItem;
    return answerOf(dav_->download(url, localPath)).code;
}

int WebDavClient::Search(const SearchCriteria& c, QList<Item>& found) {
    const Turn turn(*this);
    if (!turn.mapOpen()) return result::LocalFile;
    if (!loggedOn_) return result::NotLoggedOn;
    QList<Entry> entries;
    // A single Depth infinity PROPFIND covers the whole tree. Every document found is numbered in
    // the map, whether it matches or not.
    const int code = propfind(base_, "infinity", entries);
    if (code != result::Ok) return code;
    QList<Entry> documents;
    for (const Entry& e : entries)
        if (!e.collection) documents << e;
    found.clear();
    for (const Item& it : itemsOf(documents)) {
        if (!c.contentType.isEmpty() && it.contentType.compare(c.contentType, Qt::CaseInsensitive) != 0)
            continue;
        if (!containsText(it.title, c.title) || !containsText(it.summary, c.summary) ||
            !containsText(it.description, c.description) || !containsText(it.keywords, c.keywords))
            continue;
        // The creation day is taken in local time, so an item created late in the UTC day can fall
        // on the next local day.
        const QDate day = it.created.toLocalTime().date();
        if (c.createdFrom && (!day.isValid() || day < *c.createdFrom)) continue;
        if (c.createdTo && (!day.isValid() || day > *c.createdTo)) continue;
        found << it;
    }
    return found.isEmpty() ? result::NoResults : result::Ok;
}

DeleteResult WebDavClient::Delete(qint64 number) {
    const Turn turn(*this);
    // When the map cannot be opened, the failure is reported as initiate and completion stays Ok.
    if (!turn.mapOpen()) return DeleteResult{result::LocalFile, result::Ok};
    DeleteResult r;
    if (!loggedOn_) {
        r.initiate = result::NotLoggedOn;
        return r;
    }
    const std::optional<QString> url = map_->urlOf(number);
    // The shared map also holds other servers' items, so an address outside this log-on's base is
    // refused.
    if (!url || !url->startsWith(mapKey(base_))) {
        r.initiate = result::UnknownItem;
        return r;
    }
    // A collection is addressed with its closing "/"; try the document form first.
    Answer a = send("DELETE", QUrl(*url));
    // A redirect on the document form marks a collection, and the request is repeated with the
    // closing "/".
    if (a.status == 301 || a.status == 302) a = send("DELETE", QUrl(*url + QLatin1Char('/')));
    // initiate stays Ok once the request has gone out; the request's code goes into completion.
    r.completion = a.code;
    return r;
}

} // namespace mirl::docushare
