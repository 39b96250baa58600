// The portal over WebDAV: folders are collections, documents the files in
// them; title and author are dead properties in the Office namespace, the
// content classes and the version count dead properties of ours. Basic
// authentication goes with every request. Calls from two threads take turns.

#include "sharepoint/Portal.h"

#include "platform/base/MirlError.h"
#include "platform/webdav/DavClient.h"

#include <QFile>

#include <mutex>

namespace mirl::sharepoint {

namespace {

// Property keys in DavEntry::props are built by webdav::davKey from one of these namespaces and a
// local name, so a property written under one namespace is read back only under that same one.
const QString kDav = QStringLiteral("DAV:");
const QString kOffice = QString::fromLatin1(portal::kOfficeNamespace);
// The namespace of the properties only this connector reads.
const QString kOurs = QStringLiteral("urn:x-mirl:portal");

QUrl urlOf(const QString& address, bool collection) {
    // Parsing is tolerant, but an address without a host is refused as NotFound before any request
    // goes out.
    QUrl u(address, QUrl::TolerantMode);
    if (!u.isValid() || u.host().isEmpty())
        throw MirlError(portal::NotFound, address, QStringLiteral("The address is not valid."));
    if (collection && !u.path().endsWith(QLatin1Char('/'))) u.setPath(u.path(QUrl::FullyEncoded) + QLatin1Char('/'), QUrl::StrictMode);
    return u;
}

QString addressOf(const QUrl& url) {
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveUserInfo).toString();
}

QString samePath(const QUrl& url) {
    // The server's hrefs may differ from the request in trailing slash, dot segments or
    // percent-encoding. Only the decoded, normalised path is compared, so scheme and host play no
    // part.
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).path(QUrl::FullyDecoded);
}

// Throws the portal's error for a failed answer.
void require(const webdav::DavClient::Answer& a, const QString& address, const char* what) {
    if (a.ok()) return;
    const QString action = QString::fromLatin1(what);
    // A transport failure text takes precedence over any status code.
    if (!a.failure.isEmpty()) throw MirlError(portal::Failed, address, action + QStringLiteral(": ") + a.failure);
    // 409 is what a server answers to MKCOL or PUT under a missing parent, 405 to MKCOL on an
    // existing resource, and 412 to a PUT whose If-None-Match: * finds a document already there.
    // Status 0 means no HTTP answer arrived at all.
    switch (a.status) {
    case 401:
    case 403:
        throw MirlError(portal::PermissionDenied, address, QStringLiteral("Permission denied."));
    case 404:
    case 409:
        throw MirlError(portal::NotFound, address, action + QStringLiteral(": the folder or item does not exist."));
    case 405:
    case 412:
        throw MirlError(portal::AlreadyExists, address, action + QStringLiteral(": an item of that name exists."));
    case 0:
        throw MirlError(portal::Failed, address,
                        action + QStringLiteral(": the portal cannot be reached (network error %1).").arg(a.networkError));
    default:
        throw MirlError(portal::Failed, address, action + QStringLiteral(": the portal answered %1.").arg(a.status));
    }
}

class WebDavPortal final : public Portal {
public:
    PortalFolder openFolder(const QString& address, const QString& user, const QString& password) override {
        const std::lock_guard turn(lock_);
        // The credentials stay on the shared client, so every later call sends the user given
        // here.
        dav_.setCredentials(user, password);
        const QUrl url = urlOf(address, true);
        QList<webdav::DavEntry> entries;
        // A Depth 1 PROPFIND returns the folder itself and its direct members, each with its
        // resource type, Title and Author.
        const auto a = dav_.propfind(url, "1",
                                     {{kDav, QStringLiteral("resourcetype")},
                                      {kOffice, QStringLiteral("Title")},
                                      {kOffice, QStringLiteral("Author")}},
                                     entries);
        require(a, address, "Open");
        // A success other than 207 Multi-Status, such as a plain 200 page, means no WebDAV
        // collection answers at that address.
        if (a.status != 207) throw MirlError(portal::Failed, address, QStringLiteral("Open: no portal answers there."));
        PortalFolder out;
        out.address = addressOf(url);
        bool self = false;
        for (const webdav::DavEntry& e : entries) {
            // The folder's own entry is recognised by its path and only tells whether the address
            // is a collection; every other entry is a subfolder or a document.
            if (samePath(e.url) == samePath(url)) {
                self = e.collection;
                continue;
            }
            const QString itemAddress = addressOf(e.url);
            if (e.collection)
                out.subFolders << PortalSubFolder{addressName(itemAddress), itemAddress};
            else
                out.items << PortalItem{addressName(itemAddress), e.props.value(webdav::davKey(kOffice, QStringLiteral("Title"))),
                                        e.props.value(webdav::davKey(kOffice, QStringLiteral("Author"))), itemAddress};
        }
        // Raised when the folder's own entry is missing or is not a collection, for example when
        // the address names a document.
        if (!self) throw MirlError(portal::NotFound, address, QStringLiteral("Open: the address is no folder."));
        return out;
    }

    void createFolder(const QString& address, const QString& contentClass, const QString& expectedContentClass,
                      const QStringList& contentClasses) override {
        const std::lock_guard turn(lock_);
        const QUrl url = urlOf(address, true);
        // MKCOL and PROPPATCH are separate requests, so a failure in the second leaves the folder
        // created without its classes.
        require(dav_.send("MKCOL", url), address, "Create folder");
        QHash<QString, QString> props{{QStringLiteral("contentclass"), contentClass},
                                      {QStringLiteral("contentclasslist"), contentClasses.join(QLatin1Char(' '))}};
        if (!expectedContentClass.isEmpty()) props.insert(QStringLiteral("expectedcontentclass"), expectedContentClass);
        require(dav_.proppatch(url, kOurs, props), address, "Create folder");
    }

    void createDocument(const QString& address, const QString& localFile, const QString& contentClass) override {
        const std::lock_guard turn(lock_);
        const QUrl url = urlOf(address, false);
        QFile file(localFile);
        // The local file is opened before any request, so an unreadable file creates nothing on
        // the portal.
        if (!file.open(QIODevice::ReadOnly))
            throw MirlError(portal::Failed, localFile, QStringLiteral("The file cannot be read."));
        // Never replaces a document already there.
        require(dav_.send("PUT", url, QByteArray(), {{"If-None-Match", "*"}}, &file), address, "Create document");
        // With an empty content class the document is left without that property.
        if (!contentClass.isEmpty())
            require(dav_.proppatch(url, kOurs, {{QStringLiteral("contentclass"), contentClass}}), address,
                    "Create document");
    }

    void saveProperties(const QString& address, const QString& title, const QString& author) override {
        const std::lock_guard turn(lock_);
        // Title and Author are written together in one PROPPATCH; empty strings are sent as they
        // are.
        require(dav_.proppatch(urlOf(address, false), kOffice,
                               {{QStringLiteral("Title"), title}, {QStringLiteral("Author"), author}}),
                address, "Save");
    }

    void addVersion(const QString& address) override {
        const std::lock_guard turn(lock_);
        const QUrl url = urlOf(address, false);
        QList<webdav::DavEntry> entries;
        // A Depth 0 PROPFIND reads only this document's version count.
        const auto a = dav_.propfind(url, "0", {{kOurs, QStringLiteral("version")}}, entries);
        require(a, address, "Version");
        // A missing or non-numeric count reads as 0, so the first call writes 1. Reading and
        // writing are two requests; the lock orders them only against calls on this object.
        const int current = entries.isEmpty() ? 0 : entries.first().props.value(webdav::davKey(kOurs, QStringLiteral("version"))).toInt();
        require(dav_.proppatch(url, kOurs, {{QStringLiteral("version"), QString::number(current + 1)}}), address,
                "Version");
    }

    void download(const QString& address, const QString& localPath) override {
        const std::lock_guard turn(lock_);
        require(dav_.download(urlOf(address, false), localPath), address, "Download");
    }

private:
    // One request at a time, whichever thread asks.
    std::mutex lock_;
    // Keeps the user and password last set by openFolder; the other methods send them too.
    webdav::DavClient dav_;
};

} // namespace

std::shared_ptr<Portal> createWebDavPortal() {
    // Each portal made here has its own client and lock.
    return std::make_shared<WebDavPortal>();
}

} // namespace mirl::sharepoint
