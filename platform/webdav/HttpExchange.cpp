#include "platform/webdav/HttpExchange.h"

#include <QEventLoop>
#include <QIODevice>
#include <QSslSocket>
#include <QTimer>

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
    UnknownProxy = 199,
};

constexpr qint64 kReadAhead = 1 << 20;   // what the socket may hold unread
constexpr qsizetype kMaxHead = 64 << 10; // status line and headers
constexpr qint64 kSendBlock = 1 << 16;

QString megabytes(qint64 bytes) {
    return QStringLiteral("%1 MB").arg(bytes / double(1 << 20), 0, 'f', 1);
}

class Exchange {
public:
    Exchange(const HttpRequest& r, QIODevice* sink) : r_(r), sink_(sink) {}

    HttpAnswer run() {
        const bool tls = r_.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        const bool proxied = !r_.proxyHost.isEmpty();
        host_ = r_.url.host(QUrl::FullyEncoded);
        port_ = quint16(r_.url.port(tls ? 443 : 80));
        sock_.setReadBufferSize(kReadAhead);
        QObject::connect(&sock_, &QSslSocket::connected, [&] { onConnected(tls, proxied); });
        QObject::connect(&sock_, &QSslSocket::encrypted, [&] { sendRequest(); });
        QObject::connect(&sock_, &QSslSocket::readyRead, [&] { onReadable(); });
        QObject::connect(&sock_, &QSslSocket::bytesWritten, [&] {
            stall_.start();
            sendMore();
        });
        QObject::connect(&sock_, &QSslSocket::disconnected, [&] { onClosed(); });
        QObject::connect(&sock_, &QSslSocket::errorOccurred, [&](QAbstractSocket::SocketError e) { onError(e); });
        stall_.setSingleShot(true);
        QObject::connect(&stall_, &QTimer::timeout, [&] {
            stop(Timeout, QStringLiteral("The server stopped answering."));
        });
        deadline_.setSingleShot(true);
        QObject::connect(&deadline_, &QTimer::timeout, [&] {
            stop(int(err::TooSlow), QStringLiteral("The server did not finish its answer within %1 seconds.")
                                        .arg(r_.limits.deadlineMs / 1000.0));
        });
        stall_.start(r_.stallMs);
        deadline_.start(r_.limits.deadlineMs);
        if (proxied)
            sock_.connectToHost(r_.proxyHost, r_.proxyPort);
        else if (tls)
            sock_.connectToHostEncrypted(host_, port_);
        else
            sock_.connectToHost(host_, port_);
        if (!done_) loop_.exec(QEventLoop::ExcludeUserInputEvents);
        QObject::disconnect(&sock_, nullptr, nullptr, nullptr);
        sock_.abort();
        if (!a_.failure.isEmpty() || a_.status == 0) a_.body.clear();
        return a_;
    }

private:
    enum class Stage { Connecting, Tunnel, Head, Body, Done } stage_ = Stage::Connecting;
    enum class Framing { Length, Chunked, Close, None } framing_ = Framing::None;

    void finish() {
        if (done_) return;
        done_ = true;
        stage_ = Stage::Done;
        stall_.stop();
        deadline_.stop();
        loop_.quit();
    }

    // Ends with `number`: a network error before a status came, a refusal after.
    void stop(int number, const QString& why) {
        if (done_) return;
        a_.networkError = number;
        if (a_.status != 0 || number == int(err::BadAnswer) || number == int(err::TooSlow)) a_.failure = why;
        finish();
    }

    // "host" or "host:port" (always with the port for a CONNECT).
    QByteArray hostHeader(bool withPort = false) const {
        const bool tls = r_.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        const QByteArray host = host_.contains(QLatin1Char(':')) ? '[' + host_.toLatin1() + ']' : host_.toLatin1();
        return port_ == (tls ? 443 : 80) && !withPort ? host : host + ':' + QByteArray::number(port_);
    }

    void onConnected(bool tls, bool proxied) {
        stall_.start();
        if (proxied && tls) {
            // Through the proxy to the server, then TLS with the server itself.
            stage_ = Stage::Tunnel;
            sock_.write("CONNECT " + hostHeader(true) + " HTTP/1.1\r\nHost: " + hostHeader(true) + "\r\n\r\n");
            return;
        }
        if (!tls) sendRequest(proxied);
        // With TLS and no proxy, encrypted() sends.
    }

    void sendRequest(bool absolute = false) {
        stage_ = Stage::Head;
        QByteArray target = r_.url.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) target = "/";
        if (r_.url.hasQuery()) target += '?' + r_.url.query(QUrl::FullyEncoded).toLatin1();
        if (absolute) target = r_.url.scheme().toLatin1() + "://" + hostHeader() + target;
        QByteArray head = r_.verb + ' ' + target + " HTTP/1.1\r\nHost: " + hostHeader() + "\r\n";
        for (const auto& [name, value] : r_.headers)
            head += name + ": " + value + "\r\n";
        if (r_.source) {
            toSend_ = r_.source->size() - r_.source->pos();
            head += "Content-Length: " + QByteArray::number(toSend_) + "\r\n";
        } else if (!r_.body.isEmpty()) {
            head += "Content-Length: " + QByteArray::number(r_.body.size()) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        sock_.write(head);
        if (!r_.source) sock_.write(r_.body);
        sendMore();
    }

    // The streamed body, a block at a time as the socket takes it.
    void sendMore() {
        if (!r_.source || stage_ == Stage::Tunnel || stage_ == Stage::Connecting || toSend_ <= 0) return;
        while (toSend_ > 0 && sock_.bytesToWrite() < 4 * kSendBlock) {
            const QByteArray block = r_.source->read(std::min(kSendBlock, toSend_));
            if (block.isEmpty()) {
                stop(UnknownNetwork, QStringLiteral("The file to send cannot be read."));
                return;
            }
            toSend_ -= block.size();
            sock_.write(block);
        }
    }

    void onReadable() {
        stall_.start();
        while (!done_) {
            const QByteArray more = sock_.read(kReadAhead);
            if (more.isEmpty()) break;
            in_ += more;
            parse();
            // Bytes of the answer the socket still holds are read on the next turn.
        }
    }

    void parse() {
        while (!done_) {
            if (stage_ == Stage::Tunnel || stage_ == Stage::Head) {
                const qsizetype end = in_.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (in_.size() > kMaxHead) refuse(QStringLiteral("The server's answer has an oversized head."));
                    return;
                }
                const QByteArray head = in_.left(end);
                in_.remove(0, end + 4);
                if (!readHead(head)) return;
                continue;
            }
            if (stage_ != Stage::Body) return;
            if (framing_ == Framing::Chunked) {
                if (!readChunks()) return;
                continue;
            }
            if (in_.isEmpty()) return;
            qint64 take = in_.size();
            if (framing_ == Framing::Length) take = std::min(take, left_);
            deliver(in_.left(qsizetype(take)));
            in_.remove(0, qsizetype(take));
            if (framing_ == Framing::Length) {
                left_ -= take;
                if (left_ == 0) finish();
            }
        }
    }

    // False when the exchange ended.
    bool readHead(const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int code = status.value(1).toInt(&ok);
        if (!status.value(0).startsWith("HTTP/1.") || !ok || code < 100 || code > 999) {
            return refuse(QStringLiteral("The server's answer is no HTTP answer."));
        }
        if (stage_ == Stage::Tunnel) {
            if (code != 200) {
                stop(ProxyConnectionRefused, QStringLiteral("The proxy refused the connection (%1).").arg(code));
                return false;
            }
            stage_ = Stage::Connecting;
            sock_.setPeerVerifyName(host_);
            sock_.startClientEncryption();
            return false;
        }
        if (code < 200) return true; // 100 Continue and the like: the answer follows
        a_.status = code;
        qint64 length = -1;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                length = value.toLongLong(&ok);
                if (!ok || length < 0) return refuse(QStringLiteral("The server's answer has a bad length."));
            } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
                chunked = true;
            }
        }
        stage_ = Stage::Body;
        const bool good = code >= 200 && code < 300;
        const bool keep = !(sink_ && good);
        if (chunked)
            framing_ = Framing::Chunked;
        else if (code == 204 || code == 304 || length == 0)
            framing_ = Framing::None;
        else if (length > 0)
            framing_ = Framing::Length;
        else
            framing_ = Framing::Close;
        if (keep && sink_ == nullptr && length > r_.limits.maxAnswer)
            return refuse(QStringLiteral("The server's answer is larger than %1.").arg(megabytes(r_.limits.maxAnswer)));
        left_ = length;
        if (framing_ == Framing::None) {
            finish();
            return false;
        }
        return true;
    }

    // False when more bytes are needed or the exchange ended.
    bool readChunks() {
        if (chunkLeft_ == 0) {
            const qsizetype nl = in_.indexOf("\r\n");
            if (nl < 0) {
                if (in_.size() > 1024) return refuse(QStringLiteral("The server's answer has a bad chunk."));
                return false;
            }
            if (afterChunk_) {
                // The line end after a chunk's data.
                if (nl != 0) return refuse(QStringLiteral("The server's answer has a bad chunk."));
                in_.remove(0, 2);
                afterChunk_ = false;
                return true;
            }
            if (trailers_) {
                in_.remove(0, nl + 2);
                if (nl == 0) finish();
                return !done_;
            }
            QByteArray size = in_.left(nl);
            in_.remove(0, nl + 2);
            const qsizetype semicolon = size.indexOf(';');
            if (semicolon >= 0) size.truncate(semicolon);
            size = size.trimmed();
            bool ok = false;
            const qint64 n = size.toLongLong(&ok, 16);
            if (!ok || n < 0 || size.size() > 15) return refuse(QStringLiteral("The server's answer has a bad chunk."));
            if (n == 0) {
                trailers_ = true;
                return true;
            }
            chunkLeft_ = n;
            return true;
        }
        if (in_.isEmpty()) return false;
        const qint64 take = std::min<qint64>(chunkLeft_, in_.size());
        deliver(in_.left(qsizetype(take)));
        in_.remove(0, qsizetype(take));
        chunkLeft_ -= take;
        if (chunkLeft_ == 0) afterChunk_ = true;
        return !done_;
    }

    bool refuse(const QString& why) {
        stop(int(err::BadAnswer), why);
        return false;
    }

    void deliver(const QByteArray& data) {
        received_ += data.size();
        const bool good = a_.status >= 200 && a_.status < 300;
        if (sink_ && good) {
            if (sink_->write(data) != data.size()) refuse(QStringLiteral("The downloaded file cannot be written."));
            return;
        }
        // An error page with a sink counts by its status alone; a little is kept.
        const qint64 limit = sink_ ? qint64(64 << 10) : r_.limits.maxAnswer;
        if (a_.body.size() + data.size() > limit) {
            if (sink_) return;
            refuse(QStringLiteral("The server's answer is larger than %1.").arg(megabytes(r_.limits.maxAnswer)));
            return;
        }
        a_.body += data;
    }

    void onClosed() {
        if (done_) return;
        onReadable(); // what came with the close
        if (done_) return;
        if (stage_ == Stage::Body && framing_ == Framing::Close) {
            finish();
            return;
        }
        if (stage_ == Stage::Body)
            stop(int(err::BadAnswer),
                 QStringLiteral("The server's answer was cut off after %1 bytes.").arg(received_));
        else
            stop(stage_ == Stage::Tunnel ? ProxyConnectionClosed : RemoteHostClosed,
                 QStringLiteral("The server closed the connection."));
    }

    void onError(QAbstractSocket::SocketError e) {
        if (done_) return;
        if (e == QAbstractSocket::RemoteHostClosedError) {
            onClosed();
            return;
        }
        const bool proxied = !r_.proxyHost.isEmpty() && (stage_ == Stage::Connecting || stage_ == Stage::Tunnel);
        int number = UnknownNetwork;
        switch (e) {
        case QAbstractSocket::ConnectionRefusedError:
            number = proxied ? ProxyConnectionRefused : ConnectionRefused;
            break;
        case QAbstractSocket::HostNotFoundError:
            number = proxied ? ProxyNotFound : HostNotFound;
            break;
        case QAbstractSocket::SocketTimeoutError:
            number = Timeout;
            break;
        case QAbstractSocket::SslHandshakeFailedError:
            number = SslHandshakeFailed;
            break;
        default:
            number = proxied ? UnknownProxy : UnknownNetwork;
            break;
        }
        if (stage_ == Stage::Body)
            stop(int(err::BadAnswer), QStringLiteral("The server's answer was cut off after %1 bytes (%2).")
                                          .arg(received_)
                                          .arg(sock_.errorString()));
        else
            stop(number, sock_.errorString());
    }

    const HttpRequest& r_;
    QIODevice* sink_;
    HttpAnswer a_;
    QSslSocket sock_;
    QTimer stall_, deadline_;
    QEventLoop loop_;
    QString host_;
    quint16 port_ = 0;
    QByteArray in_;
    qint64 left_ = -1, chunkLeft_ = 0, toSend_ = 0, received_ = 0;
    bool afterChunk_ = false, trailers_ = false, done_ = false;
};

} // namespace

HttpAnswer exchange(const HttpRequest& request, QIODevice* sink) {
    return Exchange(request, sink).run();
}

} // namespace mirl::webdav
