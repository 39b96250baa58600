#pragma once
// A WebDAV multistatus answer (RFC 4918) read into its entries: what a
// PROPFIND or PROPPATCH returns, with the properties whose status is 200.
// The answer comes from the server, so an entry that names a resource
// outside the one asked about (another host, or a path above it) is dropped:
// the client would otherwise send its credentials wherever a server points.
// The answer is outside input: its nesting, size and number of entries are
// bounded, and a malformed or cut-off answer is refused as a whole.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

namespace mirl::webdav {

// What one answer may hold.
struct DavLimits {
    qint64 maxAnswer = 128LL << 20; // a body read into memory (PROPFIND, PROPPATCH)
    int maxEntries = 100000;        // responses in one multistatus
    int maxDepth = 64;              // nested elements
    int deadlineMs = 600000;        // one request, start to end, downloads included
    qint64 freeSpaceMargin = 256LL << 20; // what a download leaves free on its disk, at least
};

// The numbers of the client's refusals: those of QNetworkReply's
// ProtocolFailure and TimeoutError, so callers that report network errors
// report these alike.
namespace err {
constexpr long BadAnswer = 399;
constexpr long TooSlow = 4;
} // namespace err

struct DavEntry {
    QUrl url;
    bool collection = false;
    QHash<QString, QString> props; // "{namespace}name" -> text
};

// "{namespace}name", the key of a property in DavEntry::props.
QString davKey(const QString& ns, const QString& name);

// The entries of `xml`, their hrefs resolved against `requested`; entries
// without a usable href, or outside `requested`, are left out. Throws
// MirlError (err::BadAnswer) for malformed XML (a cut-off answer too), for
// nesting deeper than the limit and for more entries than it allows.
QList<DavEntry> parseMultistatus(const QByteArray& xml, const QUrl& requested, const DavLimits& limits = {});

// True when `url` is `requested` itself or lies below it (same scheme, host
// and port; path equal or inside it as a collection). Paths are compared
// decoded, by whole segments, after "." and ".." are resolved: an encoded
// "..%2F" climbs as "../" does.
bool isWithin(const QUrl& url, const QUrl& requested);

} // namespace mirl::webdav
