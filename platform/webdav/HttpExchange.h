#pragma once
// One HTTP/1.1 request and its answer on a connection of its own (plain, TLS,
// or through an HTTP proxy), read at the pace the caller takes it: the
// socket reads ahead at most a small buffer, so a server faster than the
// disk or the parser waits instead of filling memory. Everything the server
// sends is bounded (head, chunk lines, an answer kept in memory), the whole
// exchange has a deadline and any silence a stall timeout, and an answer
// that ends before its announced end is an error.
//
// The caller waits in a local event loop that leaves user input out, so the
// windows keep painting.

#include "platform/webdav/Multistatus.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class QIODevice;

namespace mirl::webdav {

struct HttpRequest {
    QByteArray verb;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // sent as they are
    QByteArray body;                              // or, when set, `source` (read to its end)
    QIODevice* source = nullptr;
    QString proxyHost; // empty: direct
    quint16 proxyPort = 0;
    int stallMs = 60000;
    DavLimits limits;
};

struct HttpAnswer {
    int status = 0;       // 0 when none came
    int networkError = 0; // a QNetworkReply::NetworkError number when no status came, or the refusal's
    QByteArray body;      // a 2xx body goes to `sink` instead, when one is given
    QString failure;      // why the answer was refused after its status came (or a limit, or the deadline)
};

// Runs `request`; a good (2xx) answer's body goes to `sink` when given.
HttpAnswer exchange(const HttpRequest& request, QIODevice* sink);

} // namespace mirl::webdav
