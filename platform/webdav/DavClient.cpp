#include "platform/webdav/DavClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QXmlStreamWriter>

namespace mirl::webdav {

namespace {
const QString kDav = QStringLiteral("DAV:");
} // namespace

DavClient::DavClient() {
    reset();
}

DavClient::~DavClient() = default;

void DavClient::reset(const QString& proxyHost, quint16 proxyPort) {
    nam_ = std::make_unique<QNetworkAccessManager>();
    nam_->setProxy(proxyHost.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy)
                                       : QNetworkProxy(QNetworkProxy::HttpProxy, proxyHost, proxyPort));
    nam_->setAutoDeleteReplies(false);
}

void DavClient::setCredentials(const QString& user, const QString& password) {
    authorization_ = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

DavClient::Answer DavClient::send(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                                  const QList<QPair<QByteArray, QByteArray>>& headers, QIODevice* source,
                                  QIODevice* sink) {
    QNetworkRequest req(url);
    req.setTransferTimeout(timeoutMs_);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!authorization_.isEmpty()) req.setRawHeader("Authorization", authorization_);
    for (const auto& h : headers)
        req.setRawHeader(h.first, h.second);
    if (!body.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/xml; charset=utf-8"));

    QNetworkReply* reply =
        source ? nam_->sendCustomRequest(req, verb, source) : nam_->sendCustomRequest(req, verb, body);
    if (sink) {
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, sink] {
            // Only a good answer is the document.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 200 && status < 300) sink->write(reply->readAll());
        });
    }
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);

    Answer a;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    a.status = status.isValid() ? status.toInt() : 0;
    if (a.status == 0) a.networkError = int(reply->error());
    if (sink) {
        if (a.ok()) sink->write(reply->readAll());
    } else {
        a.body = reply->readAll();
    }
    reply->deleteLater();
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
    if (a.status == 207) entries = parseMultistatus(a.body, url);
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
    if (!a.ok()) return a;
    // A multistatus names every property; any that failed fails the update.
    for (const DavEntry& e : parseMultistatus(a.body, url))
        if (e.props.isEmpty() && !values.isEmpty()) {
            a.status = 424;
            break;
        }
    return a;
}

} // namespace mirl::webdav
