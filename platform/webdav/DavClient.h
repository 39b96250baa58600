#pragma once
// The HTTP side of a WebDAV client (RFC 4918): one request at a time on
// connections the client keeps open (see HttpExchange.h), with Basic
// authentication sent up front, redirects not followed (the credentials stay
// with the server they were typed for), a stall timeout and a deadline for
// the whole request, and the request bodies of PROPFIND and PROPPATCH. An
// answer held in memory is bounded in size; a body that stops short of its
// announced length is an error, not an answer. A download is held to the
// size the server announces for the document and to the free space of its
// disk, and leaves no file behind when it fails.
//
// A request is answered before send() returns: the calling thread waits (a
// window's worker thread, see HttpExchange.h).

#include "platform/webdav/Multistatus.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QIODevice;

namespace mirl::webdav {

class BodySink;
class HttpSession;

// A property asked for by PROPFIND.
struct PropName {
    QString ns;
    QString name;
};

class DavClient {
public:
    DavClient();
    ~DavClient();

    struct Answer {
        int status = 0;       // the HTTP status; 0 when none came
        int networkError = 0; // QNetworkReply::NetworkError when no status came, or the refusal's number
        QByteArray body;      // empty when a sink took it
        QString failure;      // why it failed: no server, an untrusted certificate, a refused or cut answer
        bool local = false;   // the failure lies on this side: the file, the disk
        bool ok() const { return failure.isEmpty() && status >= 200 && status < 300; }
    };

    // A fresh connection state, direct or through an HTTP proxy.
    void reset(const QString& proxyHost = QString(), quint16 proxyPort = 0);
    void setCredentials(const QString& user, const QString& password);
    // Milliseconds a request may stall before it fails (default 60 s).
    void setTimeout(int ms) { timeoutMs_ = ms; }
    // Bounds on what an answer may hold and on how long a request may take.
    void setLimits(const DavLimits& limits) { limits_ = limits; }
    const DavLimits& limits() const { return limits_; }

    // One request. `source` streams the body instead of `body`; `sink`
    // receives a good answer's body as it arrives (no size limit: it is a
    // file), else the body is read into memory within the limit.
    Answer send(const QByteArray& verb, const QUrl& url, const QByteArray& body = QByteArray(),
                const QList<QPair<QByteArray, QByteArray>>& headers = {}, QIODevice* source = nullptr,
                QIODevice* sink = nullptr);

    // The document at `url` into the file `localPath` (replaced whole, or
    // left as it was): refused when the server sends more than the size its
    // PROPFIND announces, or when the document would leave less than the
    // margin free on the file's disk.
    Answer download(const QUrl& url, const QString& localPath);

    // PROPFIND of `props` at `depth` ("0", "1", "infinity"); the entries of
    // a 207 answer inside `url`. A good answer that is no multistatus comes
    // back as it is with no entries.
    Answer propfind(const QUrl& url, const QByteArray& depth, const QList<PropName>& props,
                    QList<DavEntry>& entries);

    // PROPPATCH setting `values` (name -> text) in namespace `ns`. A
    // multistatus that refuses any property gives status 424.
    Answer proppatch(const QUrl& url, const QString& ns, const QHash<QString, QString>& values);

private:
    Answer exchange(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                    const QList<QPair<QByteArray, QByteArray>>& headers, QIODevice* source, BodySink* sink);
    // The entries of a multistatus answer; a refused one sets a.failure.
    void readEntries(Answer& a, const QUrl& url, QList<DavEntry>& entries) const;

    std::unique_ptr<HttpSession> http_;
    QString proxyHost_;
    quint16 proxyPort_ = 0;
    QByteArray authorization_;
    int timeoutMs_ = 60000;
    DavLimits limits_;
};

} // namespace mirl::webdav
