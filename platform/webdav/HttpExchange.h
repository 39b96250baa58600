#pragma once
// HTTP/1.1 requests and their answers through libcurl: http and https only,
// redirects never followed (the credentials stay with the server they were
// typed for), a proxy only when one is given, a deadline for the whole
// exchange and a stall timeout, and everything the server sends bounded:
// its heads (AnswerHead), an answer kept in memory, and what a sink takes.
// One session keeps its connections open between requests and uses them
// again, so a run of small requests pays one handshake.
//
// The caller's thread waits in place, with no event loop turning inside the
// wait: windows run their requests on a worker thread (ui::PeerTask). A
// request ends soon after the thread's PeerAction is cancelled; an exchange
// that did not finish (cancelled, or ended without its answer) is a failure,
// never a cut answer. A certificate that does not verify is refused with
// libcurl's reason in `failure`.

#include "platform/webdav/Multistatus.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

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
    QByteArray body;      // a 2xx body goes to the sink instead, when one is given
    QString failure;      // why it failed: no server, an untrusted certificate, a refused or cut answer, a limit, the deadline
};

// Where a good (2xx) answer's body goes instead of memory.
class BodySink {
public:
    virtual ~BodySink() = default;
    // At the end of the answer's head: the length it announces (-1: none).
    // A text refuses the answer.
    virtual QString begin(qint64 length) = 0;
    // Each piece as it arrives; a text refuses the answer.
    virtual QString take(const char* data, qsizetype size) = 0;
};

class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Runs `request`; a good answer's body goes to `sink` when given.
    HttpAnswer exchange(const HttpRequest& request, BodySink* sink = nullptr);

private:
    class Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace mirl::webdav
