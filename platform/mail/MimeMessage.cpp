#include "platform/mail/MimeMessage.h"

#include "platform/base/MirlError.h"
#include "platform/mail/BufferStream.h"

#include <QFile>
#include <QTimeZone>

#include <fcntl.h>

#include <mutex>

namespace mirl::mail {

namespace {

void initGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

template <typename T>
struct Unref {
    T* p;
    explicit Unref(T* obj) : p(obj) {}
    ~Unref() {
        if (p) g_object_unref(p);
    }
    Unref(const Unref&) = delete;
    Unref& operator=(const Unref&) = delete;
};

QString str(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

QDateTime fromGDate(GDateTime* d) {
    if (!d) return {};
    const QDateTime t = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(d), Qt::UTC);
    g_date_time_unref(d);
    return t;
}

QByteArray decodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    // Decoding never makes more bytes than were encoded: the array is sized
    // once (its unused end is never touched) and the bytes stay where they land.
    GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
    const gint64 length = encoded ? g_mime_stream_length(encoded) : -1;
    Unref<GMimeStream> sink(bufferSink(length > 0 ? qsizetype(length) : 0));
    if (g_mime_data_wrapper_write_to_stream(content, sink.p) < 0) return {};
    return bufferOf(sink.p);
}

struct Walk {
    ParseDepth depth = ParseDepth::Whole;
    QString html;
    QString plain;
    bool meeting = false;
    QList<MimeAttachment> attachments;
};

void visit(GMimeObject*, GMimeObject* part, gpointer data) {
    auto* w = static_cast<Walk*>(data);
    if (!GMIME_IS_PART(part)) return;
    GMimePart* p = GMIME_PART(part);
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    const char* fileName = g_mime_part_get_filename(p);
    const char* disposition = g_mime_object_get_disposition(part);
    const bool attachment = (fileName && *fileName) ||
                            (disposition && g_ascii_strcasecmp(disposition, "attachment") == 0);
    if (g_mime_content_type_is_type(ct, "text", "calendar")) {
        const char* method = g_mime_content_type_get_parameter(ct, "method");
        if ((method && g_ascii_strcasecmp(method, "REQUEST") == 0) || decodedContent(p).contains("METHOD:REQUEST"))
            w->meeting = true;
    }
    if (attachment) {
        MimeAttachment a;
        a.fileName = str(fileName);
        char* mime = g_mime_content_type_get_mime_type(ct);
        a.mimeType = str(mime);
        g_free(mime);
        if (w->depth == ParseDepth::Whole) a.data = decodedContent(p);
        w->attachments.append(a);
        return;
    }
    if (w->depth != ParseDepth::Whole || !GMIME_IS_TEXT_PART(part)) return;
    if (w->html.isNull() && g_mime_content_type_is_type(ct, "text", "html")) {
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
        w->html = str(text);
        if (w->html.isNull()) w->html = QStringLiteral("");
        g_free(text);
    } else if (w->plain.isNull() && g_mime_content_type_is_type(ct, "text", "plain")) {
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
        w->plain = str(text);
        if (w->plain.isNull()) w->plain = QStringLiteral("");
        g_free(text);
    }
}

QDateTime receivedDate(GMimeObject* obj) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(obj);
    const int n = g_mime_header_list_get_count(headers);
    for (int i = 0; i < n; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(h), "Received") != 0) continue;
        const QString value = str(g_mime_header_get_value(h));
        const int semi = value.lastIndexOf(QLatin1Char(';'));
        if (semi < 0) return {};
        const QByteArray date = value.mid(semi + 1).trimmed().toUtf8();
        return fromGDate(g_mime_utils_header_decode_date(date.constData()));
    }
    return {};
}

int importanceOf(GMimeObject* obj) {
    const QString importance = str(g_mime_object_get_header(obj, "Importance")).trimmed().toLower();
    if (importance == QLatin1String("high")) return 2;
    if (importance == QLatin1String("low")) return 0;
    if (!importance.isEmpty()) return 1;
    const QString priority = str(g_mime_object_get_header(obj, "X-Priority")).trimmed();
    if (priority.isEmpty()) return 1;
    const QChar c = priority.at(0);
    if (c == QLatin1Char('1') || c == QLatin1Char('2')) return 2;
    if (c == QLatin1Char('4') || c == QLatin1Char('5')) return 0;
    return 1;
}

MimeMessage fromStream(GMimeStream* stream, ParseDepth depth) {
    initGMime();
    Unref<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    // The parts stay windows onto the stream instead of copies of it.
    g_mime_parser_set_persist_stream(parser.p, TRUE);
    Unref<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
    if (!msg.p || !msg.p->mime_part)
        throw MirlError(err::BadMessage, QStringLiteral("MimeMessage"),
                        QStringLiteral("The message cannot be read."));
    GMimeObject* obj = GMIME_OBJECT(msg.p);

    MimeMessage m;
    m.subject = str(g_mime_message_get_subject(msg.p));
    if (InternetAddressList* from = g_mime_message_get_from(msg.p);
        from && internet_address_list_length(from) > 0) {
        InternetAddress* a = internet_address_list_get_address(from, 0);
        m.senderName = str(internet_address_get_name(a));
        if (INTERNET_ADDRESS_IS_MAILBOX(a))
            m.senderAddress = str(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
        if (m.senderName.isEmpty()) m.senderName = m.senderAddress;
    }
    if (InternetAddressList* to = g_mime_message_get_addresses(msg.p, GMIME_ADDRESS_TYPE_TO)) {
        for (int i = 0; i < internet_address_list_length(to); ++i) {
            InternetAddress* a = internet_address_list_get_address(to, i);
            if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue; // groups carry no address of their own
            m.to.append({str(internet_address_get_name(a)),
                         str(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))});
        }
    }
    if (GDateTime* d = g_mime_message_get_date(msg.p)) m.timeSent = fromGDate(g_date_time_ref(d));
    m.timeReceived = receivedDate(obj);
    if (!m.timeReceived.isValid()) m.timeReceived = m.timeSent;
    m.importance = importanceOf(obj);

    Walk w;
    w.depth = depth;
    g_mime_message_foreach(msg.p, visit, &w);
    if (depth == ParseDepth::Whole) {
        m.textBody = w.plain;
        if (!w.html.isNull()) {
            m.htmlBody = w.html;
        } else {
            m.htmlBody = QStringLiteral("<html><body><pre>") + w.plain.toHtmlEscaped() +
                         QStringLiteral("</pre></body></html>");
        }
    }
    m.attachments = w.attachments;
    GMimeHeaderList* headers = g_mime_object_get_header_list(obj);
    const int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
        m.headers.append({str(g_mime_header_get_name(h)), str(g_mime_header_get_value(h)).trimmed()});
    }
    GMimeContentType* top = g_mime_object_get_content_type(msg.p->mime_part);
    m.messageClass = messageClassOf(m, g_mime_content_type_is_type(top, "multipart", "report"), w.meeting);
    return m;
}

} // namespace

MimeMessage MimeMessage::parse(const QByteArray& raw, ParseDepth depth) {
    initGMime();
    Unref<GMimeStream> stream(bufferStreamFor(raw));
    return fromStream(stream.p, depth);
}

MimeMessage MimeMessage::parseFile(const QString& path, ParseDepth depth) {
    initGMime();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw MirlError(err::BadMessage, QStringLiteral("MimeMessage"), QStringLiteral("Cannot read ") + path);
    Unref<GMimeStream> stream(g_mime_stream_fs_new(fd)); // closes the file when done
    return fromStream(stream.p, depth);
}

QString messageClassOf(const MimeMessage& headers, bool report, bool meeting) {
    const QString ownClass = headers.headerValues(QStringLiteral("X-Message-Class")).value(0).trimmed();
    const QString contentClass = headers.headerValues(QStringLiteral("Content-Class")).value(0).trimmed();
    if (!ownClass.isEmpty()) return ownClass;
    if (report) return QStringLiteral("REPORT.IPM.Note.NDR");
    if (contentClass.compare(QLatin1String("urn:content-classes:calendarmessage"), Qt::CaseInsensitive) == 0 ||
        meeting)
        return QStringLiteral("IPM.Schedule.Meeting.Request");
    return QStringLiteral("IPM.Note");
}

QStringList MimeMessage::headerValues(const QString& name) const {
    QStringList out;
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0) out << v;
    return out;
}

bool isMailClass(const QString& messageClass) {
    return messageClass == QLatin1String("IPM.Note") || messageClass.startsWith(QLatin1String("IPM.Note."));
}

bool MimeMessage::isMail() const {
    return isMailClass(messageClass);
}

void MimeMessage::requireMail() const {
    if (!isMail())
        throw MirlError(err::NotMail, QStringLiteral("MimeMessage"), QStringLiteral("Type mismatch"));
}

} // namespace mirl::mail
