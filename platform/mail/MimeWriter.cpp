/*
 * Builds an outgoing message as a GMime tree. The constructor makes a message whose single body is
 * a multipart/mixed; the setters write addresses and headers into the message, setText puts a
 * UTF-8 text part first, and attachFile appends base64 file parts after it. toBytes writes the
 * tree with CRLF line ends and RFC 2231 parameters through one shared set of format options. GMime
 * is set up once per process, by the writer or by mailboxText, before any GMime object is made.
 */
#include "platform/mail/MimeWriter.h"

#include "platform/base/MirlError.h"
#include "platform/mail/BufferStream.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace mirl::mail {

namespace {

void initWriterGMime() {
    static std::once_flag once;
    // call_once lets writers made on several threads at once set GMime up a single time.
    std::call_once(once, [] { g_mime_init(); });
}

// Line ends as mail carries them.
GMimeFormatOptions* crlf() {
    // Built on first use and kept for the whole process; toBytes and mailboxText share it.
    static GMimeFormatOptions* options = [] {
        initWriterGMime();
        GMimeFormatOptions* o = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
        g_mime_format_options_set_param_encoding_method(o, GMIME_PARAM_ENCODING_METHOD_RFC2231);
        return o;
    }();
    return options;
}

// A part whose content is `data` (shared, not copied), sent as base64.
void setContent(GMimePart* part, const QByteArray& data) {
    GMimeStream* stream = bufferStreamFor(data);
    GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(part, wrapper);
    // The part holds its own reference to the wrapper, and the wrapper its own to the stream, so
    // dropping these keeps both alive exactly as long as the part.
    g_object_unref(wrapper);
    g_object_unref(stream);
    // Base64 for every part this file makes, the text part included, whatever its content.
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
}

// A file name as a part's head carries it: GMime writes an ASCII name as
// it is, so a line break in it would start a header line of its own. Such
// characters (and every other control or line separator) become "_".
QString headerFileName(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        const QChar::Category k = c.category();
        // Other_Control covers tabs as well as CR and LF, so "a\r\nb\t.txt" becomes "a__b_.txt".
        if (k == QChar::Other_Control || k == QChar::Separator_Line || k == QChar::Separator_Paragraph)
            c = QLatin1Char('_');
    }
    return out;
}

} // namespace

struct MimeWriter::Private {
    GMimeMessage* message = nullptr;
    GMimeMultipart* mixed = nullptr;
};

MimeWriter::MimeWriter() : d(std::make_unique<Private>()) {
    initWriterGMime();
    d->message = g_mime_message_new(TRUE);
    d->mixed = g_mime_multipart_new_with_subtype("mixed");
    // The message takes a reference of its own to the multipart, which is why the destructor
    // releases both.
    g_mime_message_set_mime_part(d->message, GMIME_OBJECT(d->mixed));
}

MimeWriter::~MimeWriter() {
    g_object_unref(d->mixed);
    g_object_unref(d->message);
}

void MimeWriter::setFrom(const MailAddress& a) {
    g_mime_message_add_mailbox(d->message, GMIME_ADDRESS_TYPE_FROM, a.name.toUtf8().constData(),
                               a.address.toUtf8().constData());
}

void MimeWriter::addTo(const MailAddress& a) {
    g_mime_message_add_mailbox(d->message, GMIME_ADDRESS_TYPE_TO, a.name.toUtf8().constData(),
                               a.address.toUtf8().constData());
}

void MimeWriter::setSubject(const QString& text) {
    g_mime_message_set_subject(d->message, text.toUtf8().constData(), "utf-8");
}

void MimeWriter::setDate(const QDateTime& when) {
    GDateTime* date = g_date_time_new_from_unix_utc(when.toSecsSinceEpoch());
    g_mime_message_set_date(d->message, date);
    g_date_time_unref(date);
}

void MimeWriter::setMessageId(const QString& id) {
    g_mime_message_set_message_id(d->message, id.toUtf8().constData());
}

void MimeWriter::addHeader(const QByteArray& name, const QString& value) {
    g_mime_object_append_header(GMIME_OBJECT(d->message), name.constData(), value.toUtf8().constData(),
                                "utf-8");
}

void MimeWriter::setText(const QString& text) {
    GMimeTextPart* part = g_mime_text_part_new_with_subtype("plain");
    setContent(GMIME_PART(part), text.toUtf8());
    g_mime_text_part_set_charset(part, "utf-8");
    // Index 0 keeps the text ahead of any attachment already added. Each call inserts one more
    // text part in front, and earlier ones stay.
    g_mime_multipart_insert(d->mixed, 0, GMIME_OBJECT(part));
    g_object_unref(part);
}

void MimeWriter::attachFile(const QString& path, const QString& mimeType) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw MirlError(mirl::err::FileNotFound, QStringLiteral("MimeWriter"),
                        QStringLiteral("File not found: %1").arg(path));
    const QByteArray data = f.readAll();
    const QByteArray type = mimeType.toLatin1();
    // "image/png" splits into "image" and "png". A type with no slash, or one that starts with it
    // ("png", "/png"), becomes application/octet-stream.
    const qsizetype slash = type.indexOf('/');
    GMimePart* part =
        slash > 0 ? g_mime_part_new_with_type(type.left(slash).constData(), type.mid(slash + 1).constData())
                  : g_mime_part_new_with_type("application", "octet-stream");
    setContent(part, data);
    g_mime_object_set_disposition(GMIME_OBJECT(part), "attachment");
    // QFileInfo keeps only the last path component, so none of the folders in `path` reach the
    // header.
    g_mime_part_set_filename(part, headerFileName(QFileInfo(path).fileName()).toUtf8().constData());
    g_mime_multipart_add(d->mixed, GMIME_OBJECT(part));
    g_object_unref(part);
}

QByteArray MimeWriter::toBytes() const {
    GMimeStream* sink = bufferSink();
    g_mime_object_write_to_stream(GMIME_OBJECT(d->message), crlf(), sink);
    const QByteArray out = bufferOf(sink);
    g_object_unref(sink);
    return out;
}

QByteArray mailboxText(const MailAddress& a) {
    initWriterGMime();
    InternetAddress* ia =
        internet_address_mailbox_new(a.name.toUtf8().constData(), a.address.toUtf8().constData());
    // TRUE asks for the encoded form, as a header carries it, rather than text for display.
    char* text = internet_address_to_string(ia, crlf(), TRUE);
    const QByteArray out(text);
    g_free(text);
    g_object_unref(ia);
    return out;
}

} // namespace mirl::mail
