#include "platform/mail/MimeMessage.h"

#include "platform/base/MirlError.h"
#include "platform/mail/BufferStream.h"

#include <QFile>
#include <QTimeZone>

#include <fcntl.h>

#include <algorithm>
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

// A body text as read: its bytes in UTF-8, or where they lie in the raw
// message when they need no decoding.
struct BodyText {
    bool found = false;
    QByteArray bytes;
    qsizetype start = -1; // in the raw message; -1: `bytes` holds the text
    qsizetype length = 0;
};

bool isUtf8Name(const char* charset) {
    for (const char* name : {"utf-8", "utf8", "us-ascii", "ascii"})
        if (g_ascii_strcasecmp(charset, name) == 0) return true;
    return false;
}

// A text part's content: transfer encoding removed, its character set
// turned into UTF-8 as it streams (a part that names none is taken as it
// is). A part in 7bit, 8bit or binary that is UTF-8 already is left where
// it lies in `raw`.
BodyText textOf(GMimePart* part, const QByteArray* raw) {
    BodyText out;
    out.found = true;
    out.bytes = QByteArray("");
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return out;
    GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
    if (!encoded) return out;
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    const bool utf8 = !charset || isUtf8Name(charset);
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    const bool identity = encoding == GMIME_CONTENT_ENCODING_DEFAULT || encoding == GMIME_CONTENT_ENCODING_7BIT ||
                          encoding == GMIME_CONTENT_ENCODING_8BIT || encoding == GMIME_CONTENT_ENCODING_BINARY;
    if (identity && utf8 && raw && windowOf(encoded, *raw, &out.start, &out.length)) return out;
    const gint64 length = g_mime_stream_length(encoded);
    Unref<GMimeStream> sink(bufferSink(length > 0 ? qsizetype(length) : 0));
    Unref<GMimeStream> filtered(g_mime_stream_filter_new(sink.p));
    if (!utf8)
        if (GMimeFilter* convert = g_mime_filter_charset_new(charset, "utf-8")) {
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.p), convert);
            g_object_unref(convert);
        }
    if (g_mime_data_wrapper_write_to_stream(content, filtered.p) >= 0) g_mime_stream_flush(filtered.p);
    g_object_unref(filtered.p);
    filtered.p = nullptr;
    out.bytes = bufferOf(sink.p);
    if (out.bytes.isNull()) out.bytes = QByteArray("");
    return out;
}

struct Walk {
    ParseDepth depth = ParseDepth::Whole;
    const QByteArray* raw = nullptr; // the message's bytes, when parsed from them
    BodyText html;
    BodyText plain;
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
    if (!w->html.found && g_mime_content_type_is_type(ct, "text", "html")) w->html = textOf(p, w->raw);
    else if (!w->plain.found && g_mime_content_type_is_type(ct, "text", "plain")) w->plain = textOf(p, w->raw);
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

void countHeader(GMimeParser*, const char*, const char*, gint64, gpointer budget) {
    static_cast<PartBudget*>(budget)->take();
}

PartBudget freshBudget() {
    return PartBudget{kMaxPartsAndHeaders};
}

// The message; its body texts in `w` (still windows onto `raw`, when given).
// `stream` counts its parts against `budget`; the header lines are counted here.
MimeMessage fromStream(GMimeStream* stream, PartBudget& budget, ParseDepth depth, const QByteArray* raw,
                       Walk& w) {
    initGMime();
    Unref<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    // The parts stay windows onto the stream instead of copies of it.
    g_mime_parser_set_persist_stream(parser.p, TRUE);
    g_mime_parser_set_header_regex(parser.p, "", countHeader, &budget);
    Unref<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
    // A list's summary keeps what was read up to there (its headers come
    // first), so that one such message does not hide its folder's others.
    if (budget.spent && depth == ParseDepth::Whole)
        throw MirlError(
            err::BadMessage, QStringLiteral("MimeMessage"),
            QStringLiteral("The message is made of more than %L1 parts and header lines, more than any "
                           "real mail holds; it is not opened.")
                .arg(kMaxPartsAndHeaders));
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

    w.depth = depth;
    w.raw = raw;
    g_mime_message_foreach(msg.p, visit, &w);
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

// The body texts' bytes: copies of their windows onto `raw`, but for one
// that makes up most of it when nothing else holds `raw`, which keeps its
// buffer (a large text then costs no second copy).
void takeTexts(MimeMessage& m, Walk& w, QByteArray& raw) {
    const auto copied = [&](const BodyText& b) {
        if (!b.found) return QByteArray();
        if (b.start < 0) return b.bytes;
        return QByteArray(raw.constData() + b.start, b.length);
    };
    const auto kept = [&](const BodyText& b) { return b.found && b.start >= 0 && 2 * b.length >= raw.size(); };
    BodyText* big = kept(w.html) ? &w.html : kept(w.plain) ? &w.plain : nullptr;
    if (big != &w.html) m.htmlPart = copied(w.html);
    if (big != &w.plain) m.textPart = copied(w.plain);
    if (!big) return;
    QByteArray text;
    if (raw.isDetached()) {
        text = std::move(raw);
        text.truncate(big->start + big->length);
        text.remove(0, big->start);
    } else {
        text = copied(*big);
    }
    (big == &w.html ? m.htmlPart : m.textPart) = text;
}

} // namespace

MimeMessage MimeMessage::parse(QByteArray raw, ParseDepth depth) {
    initGMime();
    Walk w;
    MimeMessage m;
    {
        PartBudget budget = freshBudget();
        Unref<GMimeStream> stream(bufferStreamFor(raw, &budget));
        m = fromStream(stream.p, budget, depth, &raw, w);
    }
    takeTexts(m, w, raw);
    return m;
}

MimeMessage MimeMessage::parseFile(const QString& path, ParseDepth depth) {
    initGMime();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw MirlError(err::BadMessage, QStringLiteral("MimeMessage"), QStringLiteral("Cannot read ") + path);
    PartBudget budget = freshBudget();
    Unref<GMimeStream> stream(countedFileStream(fd, &budget)); // closes the file when done
    Walk w;
    MimeMessage m = fromStream(stream.p, budget, depth, nullptr, w);
    QByteArray none;
    takeTexts(m, w, none);
    return m;
}

bool MimeMessage::writeHtmlBody(const std::function<bool(QByteArrayView)>& write) const {
    if (!htmlPart.isNull()) return write(htmlPart);
    if (!write("<html><body><pre>")) return false;
    // Escaped a piece at a time, as QString::toHtmlEscaped escapes.
    constexpr qsizetype kPiece = 1 << 20;
    QByteArray escaped;
    for (qsizetype at = 0; at < textPart.size(); at += kPiece) {
        escaped.resize(0);
        for (const char c : QByteArrayView(textPart).sliced(at, std::min(kPiece, textPart.size() - at))) {
            switch (c) {
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '&': escaped += "&amp;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
            }
        }
        if (!write(escaped)) return false;
    }
    return write("</pre></body></html>");
}

QString MimeMessage::htmlBody() const {
    QByteArray all;
    writeHtmlBody([&](QByteArrayView piece) {
        all += piece;
        return true;
    });
    // An empty html part is an empty body, not none.
    const QString html = QString::fromUtf8(all);
    return html.isNull() ? QStringLiteral("") : html;
}

QString MimeMessage::textBody() const {
    if (textPart.isNull()) return {};
    const QString text = QString::fromUtf8(textPart);
    return text.isNull() ? QStringLiteral("") : text;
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
