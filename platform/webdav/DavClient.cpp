#include "platform/webdav/DavClient.h"

#include "platform/base/MirlError.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTimer>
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
    // Qt reads ahead only this far: a server faster than the disk or the
    // parser waits instead of filling memory.
    reply->setReadBufferSize(1 << 20);
    Answer a;
    qint64 received = 0;
    const auto refuse = [&](long number, const QString& why) {
        if (!a.failure.isEmpty()) return;
        a.failure = why;
        a.networkError = int(number);
        reply->abort();
    };
    // Read as it arrives, so nothing piles up in the reply.
    const auto take = [&] {
        const QByteArray chunk = reply->readAll();
        if (!a.failure.isEmpty()) return;
        received += chunk.size();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (sink && status >= 200 && status < 300) {
            if (sink->write(chunk) != chunk.size())
                refuse(err::BadAnswer, QStringLiteral("The downloaded file cannot be written."));
            return;
        }
        if (sink) return; // an error page: only its status counts
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (qMax(announced, a.body.size() + chunk.size()) > limits_.maxAnswer) {
            refuse(err::BadAnswer, QStringLiteral("The server's answer is larger than %1 MB.")
                                       .arg(limits_.maxAnswer / double(1 << 20), 0, 'f', 1));
            return;
        }
        a.body += chunk;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, take);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        refuse(err::TooSlow, QStringLiteral("The server did not finish its answer within %1 seconds.")
                                 .arg(limits_.deadlineMs / 1000.0));
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        deadline.start(limits_.deadlineMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    take();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    a.status = status.isValid() ? status.toInt() : 0;
    if (a.failure.isEmpty() && a.status == 0) a.networkError = int(reply->error());
    if (a.failure.isEmpty() && a.status >= 200 && a.status < 300) {
        // A good answer must be whole: no transfer error, and every byte the
        // server announced (a compressed body is counted after unpacking).
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        const bool whole = reply->error() == QNetworkReply::NoError &&
                           (!length.isValid() || !(coding.isEmpty() || coding == "identity") ||
                            received >= length.toLongLong());
        if (!whole) {
            a.failure = QStringLiteral("The server's answer was cut off after %1 bytes (%2).")
                            .arg(received)
                            .arg(reply->error() == QNetworkReply::NoError ? QStringLiteral("short of its length")
                                                                          : reply->errorString());
            a.networkError = int(err::BadAnswer);
        }
    }
    if (!a.failure.isEmpty()) a.body.clear();
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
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
