#include "platform/mail/MimeMessage.h"

#include "platform/base/MirlError.h"
#include "platform/mail/BufferStream.h"
#include "platform/mail/HeaderCuts.h"

#include <QFile>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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

// A body text as read: its bytes, or where they lie in the raw message
// when they need no decoding, and their character set ("" for UTF-8).
struct BodyText {
    bool found = false;
    QByteArray bytes;
    qsizetype start = -1; // in the raw message; -1: `bytes` holds the text
    qsizetype length = 0;
    QByteArray charset;
};

bool isUtf8Name(const char* charset) {
    for (const char* name : {"utf-8", "utf8", "us-ascii", "ascii"})
        if (g_ascii_strcasecmp(charset, name) == 0) return true;
    return false;
}

// The character set a text part's bytes are turned from: "" when they are
// UTF-8 already, or in one no converter knows (then taken as they are).
QByteArray charsetOf(GMimePart* part) {
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    if (!charset || isUtf8Name(charset)) return {};
    GMimeFilter* convert = g_mime_filter_charset_new(charset, "utf-8");
    if (!convert) return {};
    g_object_unref(convert);
    return QByteArray(charset);
}

// A text part's content: transfer encoding removed, in its own character
// set (turned into UTF-8 only as it is read). A part in 7bit, 8bit or
// binary is left where it lies in `raw`.
BodyText textOf(GMimePart* part, const QByteArray* raw) {
    BodyText out;
    out.found = true;
    out.bytes = QByteArray("");
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return out;
    GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
    if (!encoded) return out;
    out.charset = charsetOf(part);
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    const bool identity = encoding == GMIME_CONTENT_ENCODING_DEFAULT || encoding == GMIME_CONTENT_ENCODING_7BIT ||
                          encoding == GMIME_CONTENT_ENCODING_8BIT || encoding == GMIME_CONTENT_ENCODING_BINARY;
    if (identity && raw && windowOf(encoded, *raw, &out.start, &out.length)) return out;
    out.bytes = decodedContent(part);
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
    const AttachmentSink* sink = nullptr;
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
        if (w->sink && *w->sink) (*w->sink)(a);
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

[[noreturn]] void tooMuchStructure(const PartBudget& b, qint64 messageBytes) {
    throw MirlError(err::BadMessage, QStringLiteral("MimeMessage"),
                    QStringLiteral("The message has too many parts and header lines for its size: the %L1 parts and "
                                   "%L2 header lines read up to there would take more than the %3 of memory a "
                                   "message of %4 may take; it is not opened.")
                        .arg(b.parts)
                        .arg(b.headers)
                        .arg(sizeText(structureBudget(messageBytes)), sizeText(messageBytes)));
}

// The message; its body texts in `w` (still windows onto `raw`, when given).
// `stream` counts its parts and header lines against `budget`.
MimeMessage fromStream(GMimeStream* stream, PartBudget& budget, qint64 messageBytes, ParseDepth depth,
                       const QByteArray* raw, Walk& w) {
    initGMime();
    Unref<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    // The parts stay windows onto the stream instead of copies of it.
    g_mime_parser_set_persist_stream(parser.p, TRUE);
    Unref<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
    // A list's summary keeps what was read up to there (its headers come
    // first), so that one such message does not hide its folder's others.
    if (budget.spent && depth == ParseDepth::Whole) tooMuchStructure(budget, messageBytes);
    // A summary cut short in its headers has no body: its headers still show.
    if (!msg.p || (!msg.p->mime_part && !budget.spent))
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
        m.to.reserve(std::min(internet_address_list_length(to), int(kMaxAddresses)));
        for (int i = 0; i < internet_address_list_length(to); ++i) {
            InternetAddress* a = internet_address_list_get_address(to, i);
            if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue; // groups carry no address of their own
            if (m.to.size() >= kMaxAddresses) {
                ++m.toLeftOut;
                ++m.addressesLeftOut;
                continue;
            }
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
    if (msg.p->mime_part) g_mime_message_foreach(msg.p, visit, &w);
    m.attachments = w.attachments;
    m.attachmentCount = m.attachments.size();
    GMimeHeaderList* headers = g_mime_object_get_header_list(obj);
    const int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
        m.headers.append({str(g_mime_header_get_name(h)), str(g_mime_header_get_value(h)).trimmed()});
    }
    GMimeContentType* top = msg.p->mime_part ? g_mime_object_get_content_type(msg.p->mime_part) : nullptr;
    m.messageClass = messageClassOf(m, top && g_mime_content_type_is_type(top, "multipart", "report"), w.meeting);
    return m;
}

// The body texts' bytes: copies of their windows onto `raw`, but for one
// that makes up most of it when nothing else holds `raw`, which keeps its
// buffer (a large text then costs no second copy).
void takeTexts(MimeMessage& m, Walk& w, QByteArray& raw) {
    const auto copied = [&](const BodyText& b) {
        if (!b.found) return MimeText();
        if (b.start < 0) return MimeText(b.bytes, b.charset);
        return MimeText(QByteArray(raw.constData() + b.start, b.length), b.charset);
    };
    const auto kept = [&](const BodyText& b) { return b.found && b.start >= 0 && 2 * b.length >= raw.size(); };
    BodyText* big = kept(w.html) ? &w.html : kept(w.plain) ? &w.plain : nullptr;
    if (big != &w.html) m.htmlPart = copied(w.html);
    if (big != &w.plain) m.textPart = copied(w.plain);
    if (!big) return;
    MimeText& text = big == &w.html ? m.htmlPart : m.textPart;
    if (raw.isDetached()) {
        QByteArray bytes = std::move(raw);
        bytes.truncate(big->start + big->length);
        bytes.remove(0, big->start);
        text = MimeText(std::move(bytes), big->charset);
    } else {
        text = copied(*big);
    }
}

// What the cuts tell the message read with them: the values cut, and, for
// a summary the budget cut short, the attachments its parts' headers give.
void told(MimeMessage& m, const HeaderCuts& cuts, const PartBudget& budget) {
    m.valuesCut = cuts.valuesCut;
    m.addressesLeftOut += cuts.addressesLeftOut;
    m.toLeftOut += cuts.toLeftOut;
    if (budget.spent) m.attachmentCount = cuts.attachments;
}

HeaderBounds boundsFor(ParseDepth depth) {
    HeaderBounds b;
    b.countAttachments = depth == ParseDepth::Summary;
    return b;
}

} // namespace

QString sizeText(qint64 bytes) {
    return bytes >= (1 << 20) ? QStringLiteral("%L1 MB").arg(double(bytes) / (1 << 20), 0, 'f', 1)
                              : QStringLiteral("%L1 KB").arg((bytes + 1023) / 1024);
}

qint64 structureBudget(qint64 messageBytes) {
    return kStructureMemory + messageBytes / 2;
}

MimeMessage MimeMessage::parse(QByteArray raw, ParseDepth depth) {
    initGMime();
    Walk w;
    MimeMessage m;
    {
        HeaderCuts cuts = findHeaderCuts(raw, {}, boundsFor(depth));
        PartBudget budget;
        budget.left = structureBudget(raw.size());
        budget.charges = std::move(cuts.charges);
        Unref<GMimeStream> stream(bufferStreamFor(raw, &budget, cuts.splices));
        m = fromStream(stream.p, budget, raw.size(), depth, &raw, w);
        told(m, cuts, budget);
    }
    takeTexts(m, w, raw);
    return m;
}

namespace {

// The header cuts of a file, read through a mapping whose pages are let go
// as the scan passes them (so the file is never held whole).
HeaderCuts fileCuts(int fd, qint64 size, ParseDepth depth) {
    if (size <= 0) return {};
    void* map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return {};
    ::madvise(map, size_t(size), MADV_SEQUENTIAL);
    const long page = ::sysconf(_SC_PAGESIZE);
    const HeaderCuts cuts = findHeaderCuts(
        QByteArrayView(static_cast<const char*>(map), size),
        [&](qint64 passed) {
            // A little before: a cut's word boundary is looked for behind it
            // (pages let go are read again from the file when looked at).
            const qint64 done = (passed - (256 << 10)) / page * page;
            if (done > 0) ::madvise(map, size_t(done), MADV_DONTNEED);
        },
        boundsFor(depth));
    ::munmap(map, size_t(size));
    return cuts;
}

} // namespace

MimeMessage MimeMessage::parseFile(const QString& path, ParseDepth depth, const AttachmentSink& sink) {
    initGMime();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        throw MirlError(err::BadMessage, QStringLiteral("MimeMessage"), QStringLiteral("Cannot read ") + path);
    }
    const qint64 size = st.st_size;
    HeaderCuts cuts = fileCuts(fd, size, depth);
    PartBudget budget;
    budget.left = structureBudget(size);
    budget.charges = std::move(cuts.charges);
    Unref<GMimeStream> stream(fileStreamFor(fd, size, &budget, cuts.splices)); // closes the file when done
    Walk w;
    w.sink = &sink;
    MimeMessage m = fromStream(stream.p, budget, size, depth, nullptr, w);
    told(m, cuts, budget);
    QByteArray none;
    takeTexts(m, w, none);
    return m;
}

QByteArray MimeAttachment::bytes() const {
    if (file.isEmpty()) return data;
    QFile f(file);
    QByteArray all;
    // No more than it said it holds: a file that grew since is refused.
    if (f.open(QIODevice::ReadOnly)) all = f.read(fileSize + 1);
    if (all.size() != fileSize)
        throw MirlError(err::BadMessage, QStringLiteral("MimeMessage"),
                        QStringLiteral("The attachment \"%1\" cannot be read back from %2.").arg(fileName, file));
    return all;
}

bool MimeMessage::writeHtmlBody(const std::function<bool(QByteArrayView)>& write) const {
    if (!htmlPart.isNull()) return htmlPart.forEachPiece(write);
    if (!write("<html><body><pre>")) return false;
    // Escaped a piece at a time, as QString::toHtmlEscaped escapes.
    QByteArray escaped;
    return textPart.forEachPiece([&](QByteArrayView piece) {
               escaped.resize(0);
               for (const char c : piece) {
                   switch (c) {
                   case '<': escaped += "&lt;"; break;
                   case '>': escaped += "&gt;"; break;
                   case '&': escaped += "&amp;"; break;
                   case '"': escaped += "&quot;"; break;
                   default: escaped += c;
                   }
               }
               return write(escaped);
           }) &&
           write("</pre></body></html>");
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
    const QString text = QString::fromUtf8(textPart.utf8());
    return text.isNull() ? QStringLiteral("") : text;
}

MimeText::MimeText(QByteArray bytes, QByteArray charset) : bytes_(std::move(bytes)), charset_(std::move(charset)) {}

namespace {

// Where the UTF-8 in `b` stops being whole: before a character whose last
// bytes are still to come.
qsizetype wholeEnd(QByteArrayView b) {
    qsizetype end = b.size();
    for (int i = 0; i < 3 && end > 0 && (uchar(b[end - 1]) & 0xC0) == 0x80; ++i)
        --end;
    if (end == 0) return b.size(); // no lead byte: no character waits for more
    const uchar lead = uchar(b[end - 1]);
    const int needs = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return b.size() - (end - 1) >= needs ? b.size() : end - 1;
}

} // namespace

// GMime's converter, fed the text's bytes a few kilobytes at a time: what
// it made and has not been read yet.
struct MimeText::Reader::Converter {
    GMimeFilter* filter = nullptr;
    const char* made = nullptr;
    size_t left = 0;
    bool done = false;
    ~Converter() {
        if (filter) g_object_unref(filter);
    }
};

MimeText::Reader::Reader(const MimeText& text) : text_(text) {
    if (text.charset_.isEmpty()) return;
    initGMime();
    converter_ = std::make_unique<Converter>();
    converter_->filter = g_mime_filter_charset_new(text.charset_.constData(), "utf-8");
}

MimeText::Reader::~Reader() = default;

qsizetype MimeText::Reader::read(char* into, qsizetype max) {
    const QByteArray& bytes = text_.bytes_;
    qsizetype done = 0;
    if (!converter_ || !converter_->filter) {
        done = std::min(max, bytes.size() - at_);
        if (done > 0) std::memcpy(into, bytes.constData() + at_, size_t(done));
        at_ += std::max<qsizetype>(done, 0);
        return std::max<qsizetype>(done, 0);
    }
    Converter& c = *converter_;
    constexpr qsizetype kFeed = 16 << 10;
    while (done < max) {
        if (c.left == 0) {
            if (c.done) break;
            size_t prespace = 0;
            char* out = nullptr;
            // The filter reads what it is given and keeps a cut character for the next call.
            char* in = const_cast<char*>(bytes.constData()) + at_;
            const qsizetype n = std::min(kFeed, bytes.size() - at_);
            if (n > 0) {
                g_mime_filter_filter(c.filter, in, size_t(n), 0, &out, &c.left, &prespace);
                at_ += n;
            } else {
                g_mime_filter_complete(c.filter, in, 0, 0, &out, &c.left, &prespace);
                c.done = true;
            }
            c.made = out;
            continue;
        }
        const size_t n = std::min(c.left, size_t(max - done));
        std::memcpy(into + done, c.made, n);
        c.made += n;
        c.left -= n;
        done += qsizetype(n);
    }
    return done;
}

bool MimeText::forEachPiece(const std::function<bool(QByteArrayView)>& write, qsizetype piece) const {
    piece = std::max<qsizetype>(piece, 16);
    if (charset_.isEmpty()) {
        for (qsizetype at = 0; at < bytes_.size();) {
            // A piece ends after a whole character: at most three bytes on
            // (more are no UTF-8).
            qsizetype end = std::min(at + piece, bytes_.size());
            for (int i = 0; i < 3 && end < bytes_.size() && (uchar(bytes_[end]) & 0xC0) == 0x80; ++i)
                ++end;
            if (!write(QByteArrayView(bytes_).sliced(at, end - at))) return false;
            at = end;
        }
        return true;
    }
    // Converted a piece at a time; a character cut at a piece's end goes
    // with the next.
    Reader reader(*this);
    QByteArray buffer(piece, Qt::Uninitialized);
    qsizetype kept = 0;
    while (true) {
        const qsizetype got = reader.read(buffer.data() + kept, piece - kept);
        const qsizetype filled = kept + got;
        if (filled == 0) return true;
        const qsizetype whole = got == 0 ? filled : wholeEnd(QByteArrayView(buffer).first(filled));
        if (whole > 0 && !write(QByteArrayView(buffer).first(whole))) return false;
        kept = filled - whole;
        std::memmove(buffer.data(), buffer.constData() + whole, size_t(kept));
        if (got == 0) return true;
    }
}

QByteArray MimeText::utf8() const {
    if (charset_.isEmpty()) return bytes_;
    // Counted first, so the text is made in one array of its own size.
    qsizetype size = 0;
    forEachPiece([&](QByteArrayView piece) {
        size += piece.size();
        return true;
    });
    QByteArray out;
    out.reserve(size);
    forEachPiece([&](QByteArrayView piece) {
        out += piece;
        return true;
    });
    return out.isNull() ? QByteArray("") : out;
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
