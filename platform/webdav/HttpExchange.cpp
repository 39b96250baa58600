#include "platform/webdav/HttpExchange.h"

#include "platform/webdav/AnswerHead.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#include <map>
#include <mutex>
#include <vector>

namespace mirl::webdav {

namespace {

// QNetworkReply's numbers, so callers report them as they always have.
enum : int {
    ConnectionRefused = 1,
    RemoteHostClosed = 2,
    HostNotFound = 3,
    Timeout = 4,
    SslHandshakeFailed = 6,
    UnknownNetwork = 99,
    ProxyConnectionRefused = 101,
    ProxyConnectionClosed = 102,
    ProxyNotFound = 103,
    ProtocolUnknown = 301,
    UnknownProxy = 199,
};

// An error page that comes instead of a download: a little of it is kept.
constexpr qsizetype kErrorPageKept = 64 << 10;

QString megabytes(qint64 bytes) {
    return QStringLiteral("%1 MB").arg(bytes / double(1 << 20), 0, 'f', 1);
}

void initCurl() {
    static std::once_flag once;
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
    QString refusal; // set by a callback that ended the exchange
    qint64 received = 0;
    qint64 toSend = 0;

    bool good() const { return a.status >= 200 && a.status < 300; }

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
            return refuse(QStringLiteral("The server's answer is larger than %1.").arg(megabytes(r.limits.maxAnswer)));
        return true;
    }

    bool body(const char* data, size_t size) {
        received += qint64(size);
        if (good() && sink) {
            const QString no = sink->take(data, qsizetype(size));
            return no.isEmpty() || refuse(no);
        }
        const qint64 limit = sink ? qint64(kErrorPageKept) : r.limits.maxAnswer;
        if (a.body.size() + qint64(size) > limit) {
            if (sink) return true; // the status says enough
            return refuse(QStringLiteral("The server's answer is larger than %1.").arg(megabytes(r.limits.maxAnswer)));
        }
        a.body.append(data, qsizetype(size));
        return true;
    }

    static size_t onHeader(char* data, size_t size, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t bytes = size * n;
        switch (t->head.line(QByteArrayView(data, qsizetype(bytes)))) {
        case AnswerHead::Step::Refused:
            t->refuse(t->head.refusal());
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
        return t->body(data, size * n) ? size * n : 0;
    }

    static size_t onRead(char* buffer, size_t size, size_t n, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const qint64 want = std::min<qint64>(qint64(size * n), t->toSend);
        if (want <= 0) return 0;
        const qint64 got = t->r.source->read(buffer, want);
        if (got <= 0) {
            t->refuse(QStringLiteral("The file to send cannot be read."));
            return CURL_READFUNC_ABORT;
        }
        t->toSend -= got;
        return size_t(got);
    }
};

} // namespace

// A curl multi handle driven by Qt's event loop: its sockets are watched by
// socket notifiers and its timeouts by a timer, so the caller's windows go
// on painting while one easy handle runs its exchange.
class HttpSession::Impl {
public:
    Impl() {
        initCurl();
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer); // libcurl asks for a few milliseconds at a time
        QObject::connect(&timer_, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }

    ~Impl() {
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
    }

    HttpAnswer run(const HttpRequest& r, BodySink* sink);
    int connections = 0;

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read, write;
    };

    static int onSocket(CURL*, curl_socket_t s, int what, void* self, void*) {
        static_cast<Impl*>(self)->watch(s, what);
        return 0;
    }

    static int onTimer(CURLM*, long ms, void* self) {
        auto* d = static_cast<Impl*>(self);
        if (ms < 0)
            d->timer_.stop();
        else
            d->timer_.start(int(ms));
        return 0;
    }

    void watch(curl_socket_t s, int what) {
        if (what == CURL_POLL_REMOVE) {
            const auto it = watches_.find(s);
            if (it == watches_.end()) return;
            // Deleted after the exchange: this may run inside one of its signals.
            it->second.read->setEnabled(false);
            it->second.write->setEnabled(false);
            retired_.push_back(std::move(it->second));
            watches_.erase(it);
            return;
        }
        Watch& w = watches_[s];
        if (!w.read) {
            w.read = std::make_unique<QSocketNotifier>(qintptr(s), QSocketNotifier::Read);
            w.write = std::make_unique<QSocketNotifier>(qintptr(s), QSocketNotifier::Write);
            QObject::connect(w.read.get(), &QSocketNotifier::activated, [this, s] { act(s, CURL_CSELECT_IN); });
            QObject::connect(w.write.get(), &QSocketNotifier::activated, [this, s] { act(s, CURL_CSELECT_OUT); });
        }
        w.read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
        w.write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    }

    void act(curl_socket_t s, int events) {
        int running = 0;
        curl_multi_socket_action(multi_, s, events, &running);
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
            if (m->msg != CURLMSG_DONE || m->easy_handle != easy_) continue;
            result_ = m->data.result;
            done_ = true;
            if (loop_) loop_->quit();
        }
    }

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    QTimer timer_;
    std::map<curl_socket_t, Watch> watches_;
    std::vector<Watch> retired_;
    QEventLoop* loop_ = nullptr;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
};

HttpAnswer HttpSession::Impl::run(const HttpRequest& r, BodySink* sink) {
    Transfer t{r, sink, {}, {}, {}, 0, 0};
    const QString scheme = r.url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        t.a.networkError = ProtocolUnknown;
        return t.a;
    }

    CURL* e = easy_;
    // A fresh request on the same handle: its connections stay open.
    curl_easy_reset(e);
    char error[CURL_ERROR_SIZE] = {};
    const QByteArray url = r.url.toEncoded();
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    // An empty proxy also keeps the environment's proxy variables out.
    QByteArray proxy;
    if (!r.proxyHost.isEmpty()) {
        QUrl p;
        p.setScheme(QStringLiteral("http"));
        p.setHost(r.proxyHost);
        p.setPort(r.proxyPort);
        proxy = p.toEncoded();
    }
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(r.limits.deadlineMs));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(r.stallMs));
    // Silence: less than a byte a second for the whole stall time.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, long(std::max(1, (r.stallMs + 999) / 1000)));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    const auto add = [&](const QByteArray& line) {
        headers.reset(curl_slist_append(headers.release(), line.constData()));
    };
    for (const auto& [name, value] : r.headers)
        add(name + ": " + value);
    add("Expect:"); // the body goes at once, as to any server
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    if (r.verb == "GET" && !r.source && r.body.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.verb.constData());
        if (r.verb == "HEAD") curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    }
    if (r.source) {
        t.toSend = r.source->size() - r.source->pos();
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::onRead);
        curl_easy_setopt(e, CURLOPT_READDATA, &t);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(t.toSend));
    } else if (!r.body.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.constData());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
    }

    QElapsedTimer clock;
    clock.start();
    CURLcode rc = CURLE_OK;
    if (QCoreApplication::instance()) {
        done_ = false;
        result_ = CURLE_OK;
        QEventLoop loop;
        loop_ = &loop;
        curl_multi_add_handle(multi_, e);
        if (!done_) loop.exec(QEventLoop::ExcludeUserInputEvents);
        loop_ = nullptr;
        curl_multi_remove_handle(multi_, e);
        timer_.stop();
        retired_.clear();
        rc = result_;
    } else {
        // No event loop to keep turning (a tool without one): wait in place.
        rc = curl_easy_perform(e);
    }
    long opened = 0;
    curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &opened);
    connections += int(opened);

    HttpAnswer& a = t.a;
    if (rc == CURLE_OK) return a;
    a.body.clear();
    const bool headSeen = a.status != 0;
    const QString detail = QString::fromUtf8(error[0] ? error : curl_easy_strerror(rc));
    const auto fail = [&](int number, const QString& why) {
        a.networkError = number;
        a.failure = why;
    };
    const bool proxied = !proxy.isEmpty();
    switch (rc) {
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
        fail(int(err::BadAnswer), t.refusal.isEmpty() ? detail : t.refusal);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        if (clock.elapsed() + 50 >= r.limits.deadlineMs)
            fail(int(err::TooSlow), QStringLiteral("The server did not finish its answer within %1 seconds.")
                                        .arg(r.limits.deadlineMs / 1000.0));
        else if (headSeen)
            fail(Timeout, QStringLiteral("The server stopped answering."));
        else
            a.networkError = Timeout;
        break;
    case CURLE_PARTIAL_FILE:
        fail(int(err::BadAnswer), QStringLiteral("The server's answer was cut off after %1 bytes.").arg(t.received));
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        fail(int(err::BadAnswer), QStringLiteral("The server's answer is no HTTP answer (%1).").arg(detail));
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        a.networkError = ProxyNotFound;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        a.networkError = HostNotFound;
        break;
    case CURLE_COULDNT_CONNECT:
        a.networkError = proxied ? ProxyConnectionRefused : ConnectionRefused;
        break;
    case CURLE_PROXY:
        a.networkError = UnknownProxy;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        a.networkError = SslHandshakeFailed;
        break;
    case CURLE_GOT_NOTHING:
        a.networkError = proxied ? ProxyConnectionClosed : RemoteHostClosed;
        break;
    default:
        if (headSeen)
            fail(int(err::BadAnswer),
                 QStringLiteral("The server's answer was cut off after %1 bytes (%2).").arg(t.received).arg(detail));
        else
            a.networkError = proxied ? UnknownProxy : UnknownNetwork;
        break;
    }
    if (a.failure.isEmpty() && a.networkError != 0) a.status = 0;
    return a;
}

HttpSession::HttpSession() : d_(std::make_unique<Impl>()) {}

HttpSession::~HttpSession() = default;

HttpAnswer HttpSession::exchange(const HttpRequest& request, BodySink* sink) {
    return d_->run(request, sink);
}

int HttpSession::connectionsOpened() const {
    return d_->connections;
}

} // namespace mirl::webdav
