#pragma once
// The SharePoint portal as the connector uses it: folders and documents at
// addresses (URLs), opened with the log-in user's name and password, folder
// and document creation, title and author of a document, a version step and
// the download of a document's content.
//
// Addresses: the portal root of a site is its location followed by
// "/Documents"; a sub-folder's address is the one its folder lists; a new
// item's address is childAddress(folder, name). Addresses never end in "/".
//
// Every failure is thrown as MirlError with one of the numbers below, the
// portal's address or operation as its source, and a readable description.
// Creation never replaces an item that exists: it fails with
// portal::AlreadyExists instead.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace mirl::sharepoint {

namespace portal {
// Bad user name or password, or no right to the item.
inline constexpr long PermissionDenied = long(qint32(0x80040E09));
// The address names nothing (or its folder is missing).
inline constexpr long NotFound = long(qint32(0x80040E19));
// An item of that name exists already.
inline constexpr long AlreadyExists = long(qint32(0x80040E3E));
// Anything else: the network, the server, a local file.
inline constexpr long Failed = long(qint32(0x80004005));

// Content classes the connector gives its folders and documents.
inline constexpr const char* kBaseDocument = "urn:content-classes:basedocument";
inline constexpr const char* kKnowledgeFolder = "urn:content-classes:knowledgefolder";
inline constexpr const char* kSmartFolder = "urn:content-classes:smartfolder";
// The namespace of the title and author properties.
inline constexpr const char* kOfficeNamespace = "urn:schemas-microsoft-com:office:office";
} // namespace portal

// Key of the portal tree's root node; any other node's key is its address.
inline constexpr const char* kServerKey = "Server";

// One sub-folder row of an open folder.
struct PortalSubFolder {
    QString name;    // the folder's name
    QString address; // its full address
};

// One document row of an open folder.
struct PortalItem {
    QString fileName; // "" when the portal gives none (the row is then passed over by lists)
    QString title;
    QString author;
    QString address;  // the document's full address
};

// What opening a folder gives: its rows, in the portal's order.
struct PortalFolder {
    QString address;
    QList<PortalSubFolder> subFolders;
    QList<PortalItem> items;
};

class Portal {
public:
    virtual ~Portal() = default;

    // Opens an existing folder with `user` and `password` and reads its rows.
    // The portal keeps the name and password for every later call.
    // PermissionDenied for a refused log-in; NotFound for a missing folder.
    virtual PortalFolder openFolder(const QString& address, const QString& user, const QString& password) = 0;

    // A new folder at `address` with its content class, expected content
    // class ("" for none) and list of content classes.
    virtual void createFolder(const QString& address, const QString& contentClass,
                              const QString& expectedContentClass, const QStringList& contentClasses) = 0;

    // A new document at `address` holding the bytes of `localFile`, with its
    // content class ("" for none).
    virtual void createDocument(const QString& address, const QString& localFile,
                                const QString& contentClass) = 0;

    // Sets a document's title and author in one save.
    virtual void saveProperties(const QString& address, const QString& title, const QString& author) = 0;

    // The version step after a document is saved: counts one more version.
    virtual void addVersion(const QString& address) = 0;

    // Writes the document's content to `localPath`: the file is replaced
    // whole, or left as it was on failure.
    virtual void download(const QString& address, const QString& localPath) = 0;
};

// The site's portal root: location + "/Documents".
QString documentsRoot(const QString& location);
// `parent` + "/" + `name`, with the name's characters that an address
// reads specially ("/", "?", "#", "%") escaped.
QString childAddress(const QString& parent, const QString& name);
// The last segment of an address, unescaped.
QString addressName(const QString& address);

// A new portal client (WebDAV unless a test installed a factory).
std::shared_ptr<Portal> createPortal();
// Tests: every createPortal() gives what `factory` makes; an empty function
// restores the WebDAV client.
void setPortalFactory(std::function<std::shared_ptr<Portal>()> factory);

} // namespace mirl::sharepoint
