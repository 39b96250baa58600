/*
 * A WebDAV client over an HttpSession: each request carries the stored Basic authorization, proxy,
 * stall timeout and limits, and its body goes into the Answer or, through a BodySink, into a
 * device. PROPFIND and PROPPATCH bodies are written as XML, and 207 answers are parsed into
 * DavEntry lists, with a parse error turned into the answer's failure. A download first asks for
 * the document's length with a depth-0 PROPFIND, then streams the GET into a QSaveFile that is
 * committed only when the answer is good and, if a length was announced, complete.
 */
#include "platform/webdav/DavClient.h"

#include "platform/base/MirlError.h"
#include "platform/webdav/HttpExchange.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QStringList>
#include <QXmlStreamWriter>

namespace mirl::webdav {

namespace {

// The WebDAV namespace, bound to the prefix D in every request body.
const QString kDav = QStringLiteral("DAV:");

QString megabytes(qint64 bytes) {
    // Divides by 1 MiB and keeps one decimal: 5,242,880 bytes give "5.0 MB".
    return QStringLiteral("%1 MB").arg(bytes / double(1 << 20), 0, 'f', 1);
}

// A good answer's body into a device as it arrives.
class DeviceSink final : public BodySink {
public:
    explicit DeviceSink(QIODevice* device) : device_(device) {}
    QString begin(qint64) override { return {}; }
    QString take(const char* data, qsizetype size) override {
        // Anything short of a full write of the chunk becomes a failure text; an empty string
        // means the data was taken.
        if (device_->write(data, size) == size) return {};
        return QStringLiteral("The downloaded file cannot be written.");
    }

private:
    QIODevice* device_;
};

// A download into its file, held to the size the server announced for the
// document and to the free space of the file's disk.
class FileSink final : public BodySink {
public:
    FileSink(QSaveFile& file, qint64 announced, qint64 margin)
        : file_(file), announced_(announced), margin_(margin),
          folder_(QFileInfo(file.fileName()).absolutePath()) {}

    // With a length from PROPFIND, a larger header length is refused before any byte arrives; room
    // is checked for the announced size, else for the header length, or for nothing when neither
    // is known (-1).
    QString begin(qint64 length) override {
        if (announced_ >= 0 && length > announced_) return larger(length);
        return roomFor(announced_ >= 0 ? announced_ : std::max<qint64>(length, 0));
    }

    // The refusal came from this side: the disk or the file.
    bool refusedHere() const { return here_; }

    QString take(const char* data, qsizetype size) override {
        // Counted before writing, so a chunk that would pass the announced size is refused and
        // never written.
        written_ += size;
        if (announced_ >= 0 && written_ > announced_) return larger(written_);
        // Of unknown size: the disk is looked at every few megabytes.
        if (announced_ < 0 && written_ >= nextLook_) {
            nextLook_ = written_ + (4 << 20);
            const QString no = roomFor(4 << 20);
            if (!no.isEmpty()) return no;
        }
        if (file_.write(data, size) == size) return {};
        here_ = true;
        return QStringLiteral("The download cannot be written to %1: %2")
            .arg(QDir::toNativeSeparators(file_.fileName()), file_.errorString());
    }

    qint64 written() const { return written_; }

private:
    QString larger(qint64 bytes) const {
        return QStringLiteral("The server sends %1 bytes for a document it announced as %2 bytes.")
            .arg(bytes)
            .arg(announced_);
    }

    // Room for `more` bytes with the margin left over.
    QString roomFor(qint64 more) {
        // A negative count means the free space could not be read, and the download goes on
        // unchecked. With 100 MB free, 90 MB to come and a 20 MB margin, only 10 MB would remain,
        // so it is refused.
        const qint64 free = QStorageInfo(folder_).bytesAvailable();
        if (free < 0 || free - more >= margin_) return {};
        here_ = true;
        return QStringLiteral("The download of %1 would leave less than %2 free on the disk of %3.")
            .arg(megabytes(more), megabytes(margin_), QDir::toNativeSeparators(folder_));
    }

    QSaveFile& file_;
    qint64 announced_, margin_;
    QString folder_;
    qint64 written_ = 0, nextLook_ = 0;
    bool here_ = false;
};

} // namespace

void DavClient::readEntries(Answer& a, const QUrl& url, QList<DavEntry>& entries) const {
    try {
        // A MirlError from parsing empties the list and becomes the answer's failure and error
        // number, so callers get a failed answer rather than an exception.
        entries = parseMultistatus(a.body, url, limits_);
    } catch (const MirlError& e) {
        entries.clear();
        a.failure = e.description();
        a.networkError = int(e.number());
    }
}

DavClient::DavClient() : http_(std::make_unique<HttpSession>()) {}

DavClient::~DavClient() = default;

void DavClient::reset(const QString& proxyHost, quint16 proxyPort) {
    // A fresh HttpSession replaces the old one along with the proxy settings; credentials and
    // limits stay as they were.
    http_ = std::make_unique<HttpSession>();
    proxyHost_ = proxyHost;
    proxyPort_ = proxyPort;
}

void DavClient::setCredentials(const QString& user, const QString& password) {
    authorization_ = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

DavClient::Answer DavClient::send(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                                  const QList<QPair<QByteArray, QByteArray>>& headers, QIODevice* source,
                                  QIODevice* sink) {
    DeviceSink device(sink);
    return exchange(verb, url, body, headers, source, sink ? &device : nullptr);
}

DavClient::Answer DavClient::exchange(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                                      const QList<QPair<QByteArray, QByteArray>>& headers, QIODevice* source,
                                      BodySink* sink) {
    HttpRequest r;
    r.verb = verb;
    r.url = url;
    // Caller headers follow Authorization, and the XML content type is added only when there is a
    // body.
    if (!authorization_.isEmpty()) r.headers.append(qMakePair(QByteArray("Authorization"), authorization_));
    r.headers += headers;
    if (!body.isEmpty()) r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/xml; charset=utf-8")));
    r.body = body;
    r.source = source;
    r.proxyHost = proxyHost_;
    r.proxyPort = proxyPort_;
    r.stallMs = timeoutMs_;
    r.limits = limits_;
    const HttpAnswer h = http_->exchange(r, sink);
    Answer a;
    a.status = h.status;
    a.networkError = h.networkError;
    a.body = h.body;
    a.failure = h.failure;
    return a;
}

DavClient::Answer DavClient::download(const QUrl& url, const QString& localPath) {
    QList<DavEntry> entries;
    // A depth-0 PROPFIND for getcontentlength gives the announced size; a missing or unreadable
    // value leaves it at -1, which turns off the size check.
    Answer a = propfind(url, "0", {{kDav, QStringLiteral("getcontentlength")}}, entries);
    if (!a.ok()) return a;
    qint64 announced = -1;
    bool ok = false;
    if (!entries.isEmpty()) {
        const qint64 n = entries.first().props.value(davKey(kDav, QStringLiteral("getcontentlength"))).toLongLong(&ok);
        if (ok && n >= 0) announced = n;
    }
    const auto local = [&](const QString& why) {
        Answer f;
        f.failure = why;
        f.local = true;
        return f;
    };
    // QSaveFile writes to a temporary file, so a failed download leaves any existing file at
    // localPath untouched.
    QSaveFile out(localPath);
    if (!out.open(QIODevice::WriteOnly))
        return local(QStringLiteral("The download cannot be written to %1: %2")
                         .arg(QDir::toNativeSeparators(localPath), out.errorString()));
    FileSink sink(out, announced, limits_.freeSpaceMargin);
    a = exchange("GET", url, QByteArray(), {}, nullptr, &sink);
    // A good status with a short body still fails: 900 bytes of an announced 1000 become a
    // failure.
    if (a.ok() && announced >= 0 && sink.written() != announced)
        a.failure = QStringLiteral("The document arrived with %1 of its %2 bytes.").arg(sink.written()).arg(announced);
    if (!a.ok()) {
        // Only a refusal from the disk or the file counts as local; a server or network failure
        // does not.
        a.local = sink.refusedHere();
        out.cancelWriting();
        return a;
    }
    if (!out.commit())
        return local(QStringLiteral("The download cannot be written to %1: %2")
                         .arg(QDir::toNativeSeparators(localPath), out.errorString()));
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
            // Each other namespace gets one prefix, n0, n1 and so on, in first-seen order; a
            // repeated namespace keeps its prefix.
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
    // Only a 207 multistatus is parsed; any other status leaves entries empty.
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
