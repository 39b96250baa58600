#pragma once
// A WebDAV multistatus answer (RFC 4918) read into its entries: what a
// PROPFIND or PROPPATCH returns, with the properties whose status is 200.
// The answer comes from the server, so an entry that names a resource
// outside the one asked about (another host, or a path above it) is dropped:
// the client would otherwise send its credentials wherever a server points.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

namespace mirl::webdav {

struct DavEntry {
    QUrl url;
    bool collection = false;
    QHash<QString, QString> props; // "{namespace}name" -> text
};

// "{namespace}name", the key of a property in DavEntry::props.
QString davKey(const QString& ns, const QString& name);

// The entries of `xml`, their hrefs resolved against `requested`; entries
// without a usable href, or outside `requested`, are left out. Malformed XML
// gives the entries read before the fault.
QList<DavEntry> parseMultistatus(const QByteArray& xml, const QUrl& requested);

// True when `url` is `requested` itself or lies below it (same scheme, host
// and port; path equal or inside it as a collection).
bool isWithin(const QUrl& url, const QUrl& requested);

} // namespace mirl::webdav
