/*
 * Reads a WebDAV multistatus body into DavEntry values and decides whether a URL lies inside the
 * one asked about. parseMultistatus walks the XML once with QXmlStreamReader, tracking the depth
 * of the open response, href, propstat, prop, status, resourcetype and property elements, and
 * copies a propstat's properties into its entry only when that propstat's status contains " 200".
 * Each finished response is kept only when isWithin accepts its resolved href, and isWithin
 * compares scheme, host, default-filled port and decoded path segments. Nesting, entry count and
 * XML errors throw MirlError with err::BadAnswer.
 */
#include "platform/webdav/Multistatus.h"

#include "platform/base/MirlError.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <optional>

namespace mirl::webdav {

namespace {

const QString kDavNamespace = QStringLiteral("DAV:");

[[noreturn]] void refuse(const QString& what) {
    throw MirlError(err::BadAnswer, QStringLiteral("WebDAV"), what);
}

int portOf(const QUrl& url) {
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// The path's segments, decoded first (servers differ in what they escape,
// "&" or "%26", and an escaped "/" is a separator all the same), then "."
// and ".." resolved; nullopt when ".." climbs above the root.
std::optional<QStringList> segmentsOf(const QUrl& url) {
    // A backslash separates segments too, so an encoded "..\" is resolved the same as "../".
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList out;
    for (const QString& s : url.path(QUrl::FullyDecoded).split(separators, Qt::SkipEmptyParts)) {
        if (s == QLatin1String(".")) continue;
        if (s == QLatin1String("..")) {
            // Example: "/dav/a/../b" gives [dav, b]; "/../x" climbs above the root and gives
            // nullopt, which isWithin treats as outside.
            if (out.isEmpty()) return std::nullopt;
            out.removeLast();
            continue;
        }
        out << s;
    }
    return out;
}

} // namespace

QString davKey(const QString& ns, const QString& name) {
    return QLatin1Char('{') + ns + QLatin1Char('}') + name;
}

bool isWithin(const QUrl& url, const QUrl& requested) {
    if (!url.isValid() || url.scheme().compare(requested.scheme(), Qt::CaseInsensitive) != 0 ||
        url.host() != requested.host() || portOf(url) != portOf(requested))
        return false;
    const auto path = segmentsOf(url);
    const auto base = segmentsOf(requested);
    // Whole segments are compared, so "/dav/ab" is not within "/dav/a", while "/dav/a/" and
    // "/dav/a" have the same segments and count as the same place.
    if (!path || !base || path->size() < base->size()) return false;
    for (qsizetype i = 0; i < base->size(); ++i)
        if (path->at(i) != base->at(i)) return false;
    return true;
}

QList<DavEntry> parseMultistatus(const QByteArray& xml, const QUrl& requested, const DavLimits& limits) {
    // One pass over the elements, without recursion: the depths of the
    // open elements that matter, -1 when none is open.
    QList<DavEntry> out;
    QXmlStreamReader r(xml);
    int depth = 0;
    // Each holds the depth of its open element, or -1; the tests below use > 0, which works
    // because depth is at least 1 inside any element.
    int responseAt = -1, hrefAt = -1, propstatAt = -1, propAt = -1, statusAt = -1, typeAt = -1, valueAt = -1;
    int responses = 0;
    DavEntry e;
    QHash<QString, QString> props;
    bool collection = false;
    QString status, text, key;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++depth > limits.maxDepth)
                refuse(QStringLiteral("The server's answer is nested more than %1 levels deep.")
                           .arg(limits.maxDepth));
            const bool dav = r.namespaceUri() == kDavNamespace;
            const QStringView name = r.name();
            // Elements are taken only at their expected depth under their parent, so a DAV href
            // nested deeper inside a property is ignored.
            if (responseAt < 0) {
                if (dav && name == QLatin1String("response")) {
                    responseAt = depth;
                    e = DavEntry();
                }
            } else if (depth == responseAt + 1) {
                if (dav && name == QLatin1String("href")) {
                    hrefAt = depth;
                    text.clear();
                } else if (dav && name == QLatin1String("propstat")) {
                    propstatAt = depth;
                    props.clear();
                    collection = false;
                    status.clear();
                }
            } else if (propstatAt > 0 && depth == propstatAt + 1) {
                if (dav && name == QLatin1String("prop")) {
                    propAt = depth;
                } else if (dav && name == QLatin1String("status")) {
                    statusAt = depth;
                    text.clear();
                }
            } else if (propAt > 0 && depth == propAt + 1) {
                if (dav && name == QLatin1String("resourcetype")) {
                    typeAt = depth;
                } else {
                    valueAt = depth;
                    // Any property other than resourcetype is kept as its collected text under
                    // "{namespace}name"; child elements inside it add only their text.
                    key = davKey(r.namespaceUri().toString(), name.toString());
                    text.clear();
                }
            } else if (typeAt > 0 && depth == typeAt + 1) {
                if (dav && name == QLatin1String("collection")) collection = true;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // Text is gathered only inside href, status and property values; text is cleared when
            // each of them opens.
            if (hrefAt > 0 || statusAt > 0 || valueAt > 0) text += r.text();
            break;
        case QXmlStreamReader::EndElement:
            if (depth == hrefAt) {
                // A response without an href keeps the empty URL of the fresh entry, which
                // isWithin rejects, so the entry is dropped.
                e.url = requested.resolved(QUrl(text.trimmed()));
                hrefAt = -1;
            } else if (depth == statusAt) {
                status = text;
                statusAt = -1;
            } else if (depth == valueAt) {
                props.insert(key, text);
                valueAt = -1;
            } else if (depth == typeAt) {
                typeAt = -1;
            } else if (depth == propAt) {
                propAt = -1;
            } else if (depth == propstatAt) {
                // A status such as "HTTP/1.1 200 OK" matches; properties of a 404 or 403 propstat
                // are dropped, and a 200 propstat can still mark the entry a collection.
                if (status.contains(QLatin1String(" 200"))) {
                    e.collection = e.collection || collection;
                    for (auto it = props.cbegin(); it != props.cend(); ++it)
                        e.props.insert(it.key(), it.value());
                }
                propstatAt = -1;
            } else if (depth == responseAt) {
                // Responses are counted before the isWithin check, so entries that are dropped
                // still count toward maxEntries.
                if (++responses > limits.maxEntries)
                    refuse(QStringLiteral("The server's answer lists more than %1 entries.")
                               .arg(limits.maxEntries));
                if (isWithin(e.url, requested)) out << e;
                responseAt = -1;
            }
            // Every end element lowers the depth, including those the branches above ignore, so
            // depth keeps matching the count of open elements.
            --depth;
            break;
        default:
            break;
        }
    }
    // A body that ends inside an open element is a reader error too, so a cut-off answer is
    // refused as a whole rather than returning what was read.
    if (r.hasError())
        refuse(QStringLiteral("The server's answer is incomplete or no well-formed multistatus (%1).")
                   .arg(r.errorString()));
    return out;
}

} // namespace mirl::webdav
