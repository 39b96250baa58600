/*
 * Runs one HTTP request through libcurl and turns what libcurl reports into an HttpAnswer.
 * HttpSession::exchange hands the request to Impl::run, which resets a single easy handle, sets
 * its options from the request, and waits on a multi handle until the transfer ends or the
 * thread's PeerAction is cancelled. While it runs, the Transfer callbacks parse each head line
 * through AnswerHead, send a good body to the sink or keep it in memory within the limit, and
 * stream an upload from the source. A callback that refuses records why and returns a value that
 * makes libcurl abort. mapFailure then turns libcurl's code into a networkError number and a
 * failure text.
 */
#include "platform/webdav/HttpExchange.h"

#include "platform/webdav/AnswerHead.h"

#include "platform/base/PeerAction.h"

#include <QElapsedTimer>
#include <QIODevice>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace mirl::webdav {

namespace {

// QNetworkReply's numbers, so callers report them as they always have.
enum : int {
    ConnectionRefused = 1,
    RemoteHostClosed = 2,
    HostNotFound = 3,
    Timeout = 4,
    OperationCanceled = 5,
    SslHandshakeFailed = 6,
    UnknownNetwork = 99,
    ProxyConnectionRefused = 101,
    ProxyConnectionClosed = 102,
    ProxyNotFound = 103,
    ProtocolUnknown = 301,
    UnknownProxy = 199,
};

// How often a wait looks whether its action was cancelled (milliseconds).
constexpr int kCancelLookMs = 100;

// An error page that comes instead of a download: a little of it is kept.
constexpr qsizetype kErrorPageKept = 64 << 10;

// Why no exchange began: the server (or the proxy) was not there.
QString unreachable(bool proxy, const QString& detail) {
    return (proxy ? QStringLiteral("The proxy cannot be reached (%1).")
                  : QStringLiteral("The server cannot be reached (%1)."))
        .arg(detail);
}

QString inMegabytes(qint64 bytes) {
    // Megabytes of 2^20 bytes with one decimal: the default maxAnswer of 128 << 20 prints as
    // "128.0 MB".
    return QStringLiteral("%1 MB").arg(bytes / double(1 << 20), 0, 'f', 1);
}

void initCurl() {
    static std::once_flag once;
    // libcurl must be set up once per process before any handle exists; call_once also keeps two
    // threads that create sessions at once from doing it twice.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// One exchange: what the callbacks of libcurl fill.
struct Transfer {
    const HttpRequest& r;
    BodySink* sink;
    HttpAnswer a;
    AnswerHead head;
    // Only the first reason is kept, because a later failure of libcurl itself would otherwise
    // hide it.
    QString refusal; // set by a callback that ended the exchange
    qint64 received = 0;
    qint64 toSend = 0;

    bool good() const { return a.status >= 200 && a.status < 300; }

    // Returns false so that each caller can return 0 to libcurl in one expression and end the
    // exchange.
    bool refuse(const QString& why) {
        if (refusal.isEmpty()) refusal = why;
        return false;
    }

    // End of the answer's own head: the status and what its length allows.
    bool headDone() {
        a.status = head.status();
        if (good() && sink) {
            const QString no = sink->begin(head.length());
            return no.isEmpty() || refuse(no);
        }
        if (!sink && head.length() > r.limits.maxAnswer)
            return refuse(QStringLiteral("The server's answer is larger than %1.")
                              .arg(inMegabytes(r.limits.maxAnswer)));
        return true;
    }

    bool body(const char* data, size_t size) {
        // Counts every byte, kept or dropped, so the failure texts can say how far the answer got.
        received += qint64(size);
        if (good() && sink) {
            const QString no = sink->take(data, qsizetype(size));
            return no.isEmpty() || refuse(no);
        }
        const qint64 limit = sink ? qint64(kErrorPageKept) : r.limits.maxAnswer;
        if (a.body.size() + qint64(size) > limit) {
            if (sink) return true; // the status says enough
            return refuse(QStringLiteral("The server's answer is larger than %1.")
                              .arg(inMegabytes(r.limits.maxAnswer)));
        }
        a.body.append(data, qsizetype(size));
        return true;
    }

    static size_t onHeader(char* data, size_t size, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t bytes = size * n;
        // libcurl calls this once per head line, interim heads such as a 100 included; only a head
        // that AnswerHead reports as final sets the status and starts the body.
        switch (t->head.line(QByteArrayView(data, qsizetype(bytes)))) {
        case AnswerHead::Step::Refused:
            t->refuse(t->head.refusal());
            // Returning a count other than the line's size makes libcurl stop with
            // CURLE_WRITE_ERROR, which mapFailure reports with the refusal text.
            return 0;
        case AnswerHead::Step::Done:
            if (t->head.final() && !t->headDone()) return 0;
            return bytes;
        case AnswerHead::Step::More:
            return bytes;
        }
        return bytes;
    }

    static size_t onBody(char* data, size_t size, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        // 0 instead of the piece's size aborts the transfer, as in onHeader.
        return t->body(data, size * n) ? size * n : 0;
    }

    static size_t onRead(char* buffer, size_t size, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        // toSend is what the source held past its position when the request was set up; once it
        // reaches 0 the upload ends by returning 0, even if the source has grown.
        const qint64 want = std::min<qint64>(qint64(size * n), t->toSend);
        if (want <= 0) return 0;
        const qint64 got = t->r.source->read(buffer, want);
        if (got <= 0) {
            t->refuse(QStringLiteral("The file to send cannot be read."));
            // A short or failed read aborts instead of ending the body early, which would send the
            // server a body shorter than the announced size.
            return CURL_READFUNC_ABORT;
        }
        t->toSend -= got;
        return size_t(got);
    }
};

} // namespace

// A curl multi handle the calling thread waits on in place: no event loop
// turns inside a wait, so nothing else of the program runs in the middle of
// an exchange. The callers run it on a worker thread (ui::PeerTask); the
// wait looks at the thread's PeerAction a few times a second and ends when
// it is cancelled.
class HttpSession::Impl {
public:
    // One multi handle and one easy handle serve every request of the session, so connections
    // libcurl keeps open are used again by the next request.
    Impl() {
        initCurl();
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
    }

    ~Impl() {
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
    }

    HttpAnswer run(const HttpRequest& r, BodySink* sink);

private:
    // What the easy handle points at while it runs.
    struct Prepared {
        QByteArray url, proxy;
        std::unique_ptr<curl_slist, SlistDeleter> headers;
        char error[CURL_ERROR_SIZE] = {};
    };
    // How the wait ended.
    enum class End { Done, Cancelled, Broken };

    void setAddress(const HttpRequest& r, Prepared& p);
    void setProxy(const HttpRequest& r, Prepared& p);
    void setTimeLimits(const HttpRequest& r);
    void setCallbacks(Transfer& t);
    void setHeaders(const HttpRequest& r, Prepared& p);
    void setVerbAndBody(const HttpRequest& r, Transfer& t);
    End wait(CURLcode& result);
    // Whether the request went out: the server (or proxy) took the connection.
    bool requestSent() const;
    static void mapFailure(CURLcode rc, Transfer& t, const Prepared& p, qint64 elapsedMs, bool reached);

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
};

void HttpSession::Impl::setAddress(const HttpRequest& r, Prepared& p) {
    p.url = r.url.toEncoded();
    curl_easy_setopt(easy_, CURLOPT_URL, p.url.constData());
    // Only http and https may be used, redirect targets included, and a 3xx is returned as the
    // answer rather than followed.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Without this, libcurl may use signals for its timeouts, which is unsafe on a worker thread.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, p.error);
}

void HttpSession::Impl::setProxy(const HttpRequest& r, Prepared& p) {
    // An empty proxy also keeps the environment's proxy variables out.
    if (!r.proxyHost.isEmpty()) {
        QUrl u;
        u.setScheme(QStringLiteral("http"));
        u.setHost(r.proxyHost);
        u.setPort(r.proxyPort);
        p.proxy = u.toEncoded();
    }
    curl_easy_setopt(easy_, CURLOPT_PROXY, p.proxy.constData());
    // The proxy's own answer to CONNECT does not reach onHeader, so AnswerHead sees only the
    // server's heads.
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

void HttpSession::Impl::setTimeLimits(const HttpRequest& r) {
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, long(r.limits.deadlineMs));
    // The stall time also bounds connecting: a server that never takes the connection fails after
    // stallMs.
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(r.stallMs));
    // Silence: less than a byte a second for the whole stall time.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The stall is rounded up to whole seconds: 60000 ms gives 60 s, 1500 ms gives 2 s, and 0
    // still gives 1 s.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, long(std::max(1, (r.stallMs + 999) / 1000)));
}

void HttpSession::Impl::setCallbacks(Transfer& t) {
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &t);
}

void HttpSession::Impl::setHeaders(const HttpRequest& r, Prepared& p) {
    const auto add = [&](const QByteArray& line) {
        // curl_slist_append returns the list's new head; release and reset hand it back to the
        // unique_ptr, which frees the whole list when p goes out of scope.
        p.headers.reset(curl_slist_append(p.headers.release(), line.constData()));
    };
    for (const auto& [name, value] : r.headers)
        add(name + ": " + value);
    // A bare "Expect:" removes the "Expect: 100-continue" libcurl would add before an upload, so
    // the body goes without waiting for the server's go-ahead.
    add("Expect:"); // the body goes at once, as to any server
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, p.headers.get());
}

void HttpSession::Impl::setVerbAndBody(const HttpRequest& r, Transfer& t) {
    // A plain GET uses libcurl's own GET; every other verb, and a GET that carries a body, is sent
    // as a custom request.
    if (r.verb == "GET" && !r.source && r.body.isEmpty()) {
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, r.verb.constData());
        // Without NOBODY libcurl would wait for a body that a HEAD answer never has, until the
        // stall timeout.
        if (r.verb == "HEAD") curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    }
    if (r.source) {
        // Only the bytes left after the source's current position are sent, and that count is
        // announced as the body's length.
        t.toSend = r.source->size() - r.source->pos();
        curl_easy_setopt(easy_, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &Transfer::onRead);
        curl_easy_setopt(easy_, CURLOPT_READDATA, &t);
        curl_easy_setopt(easy_, CURLOPT_INFILESIZE_LARGE, curl_off_t(t.toSend));
    } else if (!r.body.isEmpty()) {
        // libcurl reads the body from r.body without copying it, which works because r outlives
        // the wait in run.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, r.body.constData());
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
    }
}

HttpSession::Impl::End HttpSession::Impl::wait(CURLcode& result) {
    curl_multi_add_handle(multi_, easy_);
    End end = End::Broken;
    // Each turn looks at cancellation first, lets libcurl work, then sleeps in poll for at most
    // kCancelLookMs or until a socket is ready.
    while (true) {
        if (PeerAction::currentCancelled()) {
            end = End::Cancelled;
            break;
        }
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) break;
        bool done = false;
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &left))
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
                result = m->data.result;
                done = true;
            }
        if (done) {
            end = End::Done;
            break;
        }
        // Nothing runs and nothing said it ended: no answer to trust.
        if (running == 0) break;
        if (curl_multi_poll(multi_, nullptr, 0, kCancelLookMs, nullptr) != CURLM_OK) break;
    }
    // The handle is taken out on every way out of the loop, so the next run can add it again.
    curl_multi_remove_handle(multi_, easy_);
    return end;
}

bool HttpSession::Impl::requestSent() const {
    long sent = 0;
    curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &sent);
    // libcurl counts the bytes of the request it sent; more than 0 means a connection was made and
    // the request went out, which mapFailure uses to tell a silent server from an absent one.
    return sent > 0;
}

void HttpSession::Impl::mapFailure(CURLcode rc, Transfer& t, const Prepared& p, qint64 elapsedMs,
                                   bool reached) {
    HttpAnswer& a = t.a;
    const HttpRequest& r = t.r;
    // A status is set only once a final head has been read, so a failure after that means the
    // answer was cut, not missing.
    const bool headSeen = a.status != 0;
    // libcurl's own wording from the error buffer is preferred; the generic text for the code is
    // used when the buffer stayed empty.
    const QString detail = QString::fromUtf8(p.error[0] ? p.error : curl_easy_strerror(rc));
    const auto fail = [&](int number, const QString& why) {
        a.networkError = number;
        a.failure = why;
    };
    const bool proxied = !p.proxy.isEmpty();
    switch (rc) {
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
        // These codes come from a callback that stopped the exchange, so the callback's reason is
        // the one reported.
        fail(int(err::BadAnswer), t.refusal.isEmpty() ? detail : t.refusal);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        // The 50 ms allow for the time between libcurl's own deadline check and the clock: with
        // the default 600000 ms deadline, an end at 599960 ms still counts as the deadline rather
        // than a stall.
        if (elapsedMs + 50 >= r.limits.deadlineMs)
            fail(int(err::TooSlow), QStringLiteral("The server did not finish its answer within %1 seconds.")
                                        .arg(r.limits.deadlineMs / 1000.0));
        else if (headSeen)
            fail(Timeout, QStringLiteral("The server stopped answering."));
        else if (reached)
            // It took the request and said nothing in time: slow, not gone.
            fail(Timeout,
                 QStringLiteral("The server did not answer within %1 seconds.").arg(r.stallMs / 1000.0));
        else
            fail(Timeout, unreachable(proxied, detail));
        break;
    case CURLE_OUT_OF_MEMORY:
        // libcurl refuses a header line past its own 100 KB this way.
        if (reached) {
            fail(int(err::BadAnswer), QStringLiteral("The server's answer has an oversized header line."));
            break;
        }
        fail(UnknownNetwork, QStringLiteral("The exchange with the server failed (%1).").arg(detail));
        break;
    case CURLE_PARTIAL_FILE:
        // libcurl gives this when the connection closed before the announced length had arrived.
        fail(int(err::BadAnswer),
             QStringLiteral("The server's answer was cut off after %1 bytes.").arg(t.received));
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        fail(int(err::BadAnswer), QStringLiteral("The server's answer is no HTTP answer (%1).").arg(detail));
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        fail(ProxyNotFound, unreachable(true, detail));
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        fail(HostNotFound, unreachable(false, detail));
        break;
    case CURLE_COULDNT_CONNECT:
        fail(proxied ? ProxyConnectionRefused : ConnectionRefused, unreachable(proxied, detail));
        break;
    case CURLE_PROXY:
        fail(UnknownProxy, unreachable(true, detail));
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        // The server is there, but it cannot show that it is the one named:
        // no password goes to it. libcurl's words say what is wrong.
        fail(SslHandshakeFailed, QStringLiteral("The server's certificate is not trusted (%1).").arg(detail));
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        fail(SslHandshakeFailed,
             QStringLiteral("No secure connection to the server could be made (%1).").arg(detail));
        break;
    // The connection was taken but closed with nothing sent back.
    case CURLE_GOT_NOTHING:
        fail(proxied ? ProxyConnectionClosed : RemoteHostClosed,
             proxied ? QStringLiteral("The proxy closed the connection without an answer.")
                     : QStringLiteral("The server closed the connection without an answer."));
        break;
    default:
        // An unlisted code after the head is a cut answer; before the head, a sent request means
        // the server was reached but its answer could not be read.
        if (headSeen)
            fail(int(err::BadAnswer), QStringLiteral("The server's answer was cut off after %1 bytes (%2).")
                                          .arg(t.received)
                                          .arg(detail));
        else if (reached)
            fail(proxied ? UnknownProxy : UnknownNetwork,
                 QStringLiteral("The server's answer could not be read (%1).").arg(detail));
        else
            fail(proxied ? UnknownProxy : UnknownNetwork, unreachable(proxied, detail));
        break;
    }
}

HttpAnswer HttpSession::Impl::run(const HttpRequest& r, BodySink* sink) {
    // The fields in order: the request, the sink, then an empty answer, head and refusal, and no
    // bytes received or to send.
    Transfer t{r, sink, {}, {}, {}, 0, 0};
    const QString scheme = r.url.scheme().toLower();
    // Any other scheme is refused before the handle is touched, so nothing goes out.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        t.a.networkError = ProtocolUnknown;
        t.a.failure =
            QStringLiteral("The address %1 is not an http or https address.").arg(r.url.toDisplayString());
        return t.a;
    }
    // A fresh request on the same handle: its connections stay open.
    curl_easy_reset(easy_);
    Prepared p;
    setAddress(r, p);
    setProxy(r, p);
    setTimeLimits(r);
    setCallbacks(t);
    setHeaders(r, p);
    setVerbAndBody(r, t);

    QElapsedTimer clock;
    // The clock measures only the wait, which is what libcurl's deadline also measures, so
    // mapFailure can compare them.
    clock.start();
    CURLcode rc = CURLE_OK;
    const End end = wait(rc);

    HttpAnswer& a = t.a;
    // Only a transfer that libcurl reports as ended with CURLE_OK returns its body; every other
    // way out clears it below.
    if (end == End::Done && rc == CURLE_OK) return a;
    // Whatever came is no whole answer: nothing of it is kept.
    a.body.clear();
    if (end == End::Cancelled) {
        a.networkError = OperationCanceled;
        a.failure = QStringLiteral("The transfer was cancelled after %1 bytes.").arg(t.received);
    } else if (end == End::Broken) {
        a.networkError = UnknownNetwork;
        a.failure = QStringLiteral("The transfer ended unfinished after %1 bytes.").arg(t.received);
    } else {
        // Only here did libcurl finish with an error of its own, so only here does its code say
        // why.
        mapFailure(rc, t, p, clock.elapsed(), requestSent());
    }
    if (a.failure.isEmpty() && a.networkError != 0) a.status = 0;
    return a;
}

HttpSession::HttpSession() : d_(std::make_unique<Impl>()) {}

HttpSession::~HttpSession() = default;

HttpAnswer HttpSession::exchange(const HttpRequest& request, BodySink* sink) {
    // Each call runs one request to its end; the session holds no state between calls other than
    // libcurl's open connections.
    return d_->run(request, sink);
}

} // namespace mirl::webdav
