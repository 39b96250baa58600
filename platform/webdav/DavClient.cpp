#include "platform/webdav/DavClient.h"

#include "platform/base/MirlError.h"
#include "platform/webdav/HttpExchange.h"

#include <QStringList>
#include <QXmlStreamWriter>

namespace mirl::webdav {

namespace {
const QString kDav = QStringLiteral("DAV:");
} // namespace

void DavClient::readEntries(Answer& a, const QUrl& url, QList<DavEntry>& entries) const {
    try {
        entries = parseMultistatus(a.body, url, limits_);
    } catch (const MirlError& e) {
        entries.clear();
        a.failure = e.description();
        a.networkError = int(e.number());
    }
}

DavClient::DavClient() = default;

DavClient::~DavClient() = default;

void DavClient::reset(const QString& proxyHost, quint16 proxyPort) {
    proxyHost_ = proxyHost;
    proxyPort_ = proxyPort;
}

void DavClient::setCredentials(const QString& user, const QString& password) {
    authorization_ = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

DavClient::Answer DavClient::send(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                                  const QList<QPair<QByteArray, QByteArray>>& headers, QIODevice* source,
                                  QIODevice* sink) {
    HttpRequest r;
    r.verb = verb;
    r.url = url;
    if (!authorization_.isEmpty()) r.headers.append(qMakePair(QByteArray("Authorization"), authorization_));
    r.headers += headers;
    if (!body.isEmpty()) r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/xml; charset=utf-8")));
    r.body = body;
    r.source = source;
    r.proxyHost = proxyHost_;
    r.proxyPort = proxyPort_;
    r.stallMs = timeoutMs_;
    r.limits = limits_;
    const HttpAnswer h = exchange(r, sink);
    Answer a;
    a.status = h.status;
    a.networkError = h.networkError;
    a.body = h.body;
    a.failure = h.failure;
    return a;
}

DavClient::Answer DavClient::propfind(const QUrl& url, const QByteArray& depth, const QList<PropName>& props,
                                      QList<DavEntry>& entries) {
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    w.writeNamespace(kDav, QStringLiteral("D"));
    QStringList spaces;
    for (const PropName& p : props)
        if (p.ns != kDav && !spaces.contains(p.ns)) {
            w.writeNamespace(p.ns, QStringLiteral("n%1").arg(spaces.size()));
            spaces << p.ns;
        }
    w.writeStartElement(kDav, QStringLiteral("propfind"));
    w.writeStartElement(kDav, QStringLiteral("prop"));
    for (const PropName& p : props)
        w.writeEmptyElement(p.ns, p.name);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    entries.clear();
    Answer a = send("PROPFIND", url, xml, {{"Depth", depth}});
    if (a.ok() && a.status == 207) readEntries(a, url, entries);
    return a;
}

DavClient::Answer DavClient::proppatch(const QUrl& url, const QString& ns, const QHash<QString, QString>& values) {
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    w.writeNamespace(kDav, QStringLiteral("D"));
    w.writeNamespace(ns, QStringLiteral("m"));
    w.writeStartElement(kDav, QStringLiteral("propertyupdate"));
    w.writeStartElement(kDav, QStringLiteral("set"));
    w.writeStartElement(kDav, QStringLiteral("prop"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        w.writeTextElement(ns, it.key(), it.value());
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    Answer a = send("PROPPATCH", url, xml);
    if (!a.ok() || a.status != 207) return a;
    // A multistatus names every property; any that failed fails the update.
    QList<DavEntry> entries;
    readEntries(a, url, entries);
    for (const DavEntry& e : entries)
        if (e.props.isEmpty() && !values.isEmpty()) {
            a.status = 424;
            break;
        }
    return a;
}

} // namespace mirl::webdav
