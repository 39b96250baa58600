#include "platform/webdav/Multistatus.h"

#include <QXmlStreamReader>

namespace mirl::webdav {

namespace {

const QString kDav = QStringLiteral("DAV:");

void readPropstat(QXmlStreamReader& r, DavEntry& e) {
    QHash<QString, QString> props;
    bool collection = false;
    QString status;
    while (r.readNextStartElement()) {
        if (r.namespaceUri() == kDav && r.name() == QLatin1String("prop")) {
            while (r.readNextStartElement()) {
                const QString k = davKey(r.namespaceUri().toString(), r.name().toString());
                if (r.namespaceUri() == kDav && r.name() == QLatin1String("resourcetype")) {
                    while (r.readNextStartElement()) {
                        if (r.namespaceUri() == kDav && r.name() == QLatin1String("collection")) collection = true;
                        r.skipCurrentElement();
                    }
                } else {
                    props.insert(k, r.readElementText(QXmlStreamReader::IncludeChildElements));
                }
            }
        } else if (r.namespaceUri() == kDav && r.name() == QLatin1String("status")) {
            status = r.readElementText();
        } else {
            r.skipCurrentElement();
        }
    }
    if (!status.contains(QLatin1String(" 200"))) return;
    e.collection = e.collection || collection;
    for (auto it = props.cbegin(); it != props.cend(); ++it) e.props.insert(it.key(), it.value());
}

int portOf(const QUrl& url) {
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// Decoded, since servers differ in what they escape ("&" or "%26").
QString comparablePath(const QUrl& url) {
    return url.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash).path(QUrl::FullyDecoded);
}

} // namespace

QString davKey(const QString& ns, const QString& name) {
    return QLatin1Char('{') + ns + QLatin1Char('}') + name;
}

bool isWithin(const QUrl& url, const QUrl& requested) {
    if (!url.isValid() || url.scheme().compare(requested.scheme(), Qt::CaseInsensitive) != 0 ||
        url.host() != requested.host() || portOf(url) != portOf(requested))
        return false;
    const QString path = comparablePath(url);
    QString base = comparablePath(requested);
    if (path == base) return true;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return path.startsWith(base);
}

QList<DavEntry> parseMultistatus(const QByteArray& xml, const QUrl& requested) {
    QList<DavEntry> out;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement() || r.namespaceUri() != kDav || r.name() != QLatin1String("response")) continue;
        DavEntry e;
        while (r.readNextStartElement()) {
            if (r.namespaceUri() == kDav && r.name() == QLatin1String("href"))
                e.url = requested.resolved(QUrl(r.readElementText().trimmed()));
            else if (r.namespaceUri() == kDav && r.name() == QLatin1String("propstat"))
                readPropstat(r, e);
            else
                r.skipCurrentElement();
        }
        if (isWithin(e.url, requested)) out << e;
    }
    return out;
}

} // namespace mirl::webdav
