// The Outlook message file: an OLE2 compound file (written by libgsf) that
// holds the message's properties in the layout mail programs read: a property
// stream per object, variable-length values in streams of their own, one
// storage per recipient and per attachment, and the (empty) named-property
// map every such file carries.

#include "workflow/MessageSave.h"

#include "platform/base/MirlError.h"
#include "platform/mail/MimeMessage.h"
#include "workflow/HtmlText.h"

#include <QFileInfo>
#include <QList>
#include <QtEndian>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

#include <unistd.h>

namespace mirl::workflow {

namespace {

// Property type codes, the low 16 bits of a tag. isVariable treats only PtUnicode and PtBinary as
// values kept in streams of their own; every other type is stored inline in the 8-byte value slot
// of the property table.
enum : quint16 {
    PtLong = 0x0003,
    PtBoolean = 0x000B,
    PtSysTime = 0x0040,
    PtUnicode = 0x001F,
    PtBinary = 0x0102
};

using MsgWrite = std::function<bool(QByteArrayView)>;

// Writer::properties uses `produce` over `data` whenever it is set; each helper below sets only
// one of `value`, `data` or `produce`, according to the type.
struct Property {
    quint32 tag;       // id << 16 | type
    quint64 value = 0; // fixed-size values
    QByteArray data;   // variable-size values (UTF-16LE text or bytes)
    // A large variable-size value, handed to the writer a piece at a time
    // instead of held in `data`.
    std::function<bool(const MsgWrite&)> produce = {};
};

// Copies the string's UTF-16 code units as bytes, two per unit, and swaps each pair on big-endian
// hosts so the result is always little-endian: "Ab" gives 41 00 62 00.
QByteArray utf16le(const QString& s) {
    QByteArray bytes(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    if (QSysInfo::ByteOrder == QSysInfo::BigEndian)
        for (int i = 0; i + 1 < bytes.size(); i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// Each helper puts the id in the high 16 bits of the tag and the type in the low 16: text(0x0037,
// s) gives tag 0x0037001F, with s as UTF-16LE bytes.
Property text(quint16 id, const QString& s) {
    return {quint32(id) << 16 | PtUnicode, 0, utf16le(s)};
}
Property streamed(quint16 id, quint16 type, std::function<bool(const MsgWrite&)> produce) {
    return {quint32(id) << 16 | type, 0, {}, std::move(produce)};
}
Property binary(quint16 id, const QByteArray& b) {
    return {quint32(id) << 16 | PtBinary, 0, b};
}
Property number(quint16 id, quint32 v) {
    return {quint32(id) << 16 | PtLong, v, {}};
}
Property boolean(quint16 id, bool v) {
    return {quint32(id) << 16 | PtBoolean, v ? 1u : 0u, {}};
}
// 100-nanosecond intervals since 1601-01-01 UTC.
Property time(quint16 id, const QDateTime& t) {
    // ms counts from the Unix epoch.
    const qint64 ms = t.toMSecsSinceEpoch();
    // Adding the 11644473600000 ms between the Unix epoch and the epoch named above, then
    // multiplying by 10000, gives 100-ns units. For example, ms = 0 gives 116444736000000000.
    return {quint32(id) << 16 | PtSysTime, quint64(ms + 11644473600000LL) * 10000ULL, {}};
}

// Eight upper-case hex digits, zero-padded: hex8(0x1000001F) gives "1000001F" and hex8(3) gives
// "00000003". Used for stream names and storage numbers.
QString hex8(quint32 v) {
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper();
}

// True for the types whose values live in a __substg1.0_ stream rather than in the property table.
bool isVariable(quint32 tag) {
    const quint16 type = tag & 0xFFFF;
    return type == PtUnicode || type == PtBinary;
}

// Wraps one libgsf compound-file output. Storages and streams are created as children of root() or
// of a storage, and every libgsf failure becomes a MirlError PathFileAccess through fail().
class Writer {
public:
    // Writes into `file`, which it closes.
    explicit Writer(FILE* file) {
        // gsf_init runs once per process, however many Writers are made and on whatever threads.
        static std::once_flag once;
        std::call_once(once, [] { gsf_init(); });
        // With keep_open FALSE the stdio sink takes `file` over, so the caller must not close it
        // again.
        sink_ = gsf_output_stdio_new_FILE("message", file, FALSE);
        root_ = gsf_outfile_msole_new(sink_);
        // The class of an Outlook message's root storage.
        static const guint8 clsid[16] = {0x0B, 0x0D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root_), clsid);
    }
    ~Writer() {
        if (root_) g_object_unref(root_);
        if (sink_) g_object_unref(sink_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    GsfOutfile* root() const { return root_; }

    // TRUE makes the child a storage. The caller closes it with close() once all of its streams
    // are written.
    GsfOutfile* storage(GsfOutfile* parent, const QString& name) {
        GsfOutput* child = gsf_outfile_new_child(parent, name.toUtf8().constData(), TRUE);
        if (!child) fail();
        return GSF_OUTFILE(child);
    }
    // Releases the storage even when closing fails, then throws, so no reference to it is left
    // either way.
    void close(GsfOutfile* storage) {
        const bool ok = gsf_output_close(GSF_OUTPUT(storage));
        g_object_unref(storage);
        if (!ok) fail();
    }
    // Writes `bytes` as a single piece; an empty QByteArray gives an empty stream of size 0.
    qint64 stream(GsfOutfile* parent, const QString& name, const QByteArray& bytes) {
        return pieces(parent, name, [&](const MsgWrite& write) { return write(bytes); });
    }
    // A stream whose bytes `produce` hands over in pieces; its size.
    qint64 pieces(GsfOutfile* parent, const QString& name,
                  const std::function<bool(const MsgWrite&)>& produce) {
        // FALSE makes the child a plain stream, not a storage.
        GsfOutput* child = gsf_outfile_new_child(parent, name.toUtf8().constData(), FALSE);
        if (!child) fail();
        qint64 size = 0;
        // Counts every byte handed over. Empty pieces add nothing and are not passed to libgsf.
        const MsgWrite write = [&](QByteArrayView piece) {
            size += piece.size();
            return piece.isEmpty() || gsf_output_write(child, size_t(piece.size()),
                                                       reinterpret_cast<const guint8*>(piece.data()));
        };
        // The stream is closed only when `produce` succeeded, and the child is released before any
        // failure throws.
        const bool ok = produce(write) && gsf_output_close(child);
        g_object_unref(child);
        if (!ok) fail();
        return size;
    }
    // The property stream after `header`, and a stream per variable value.
    void properties(GsfOutfile* parent, QList<Property> props, const QByteArray& header) {
        // Entries, and their streams, go in ascending tag order. `props` is taken by value, so the
        // caller's list keeps its order.
        std::sort(props.begin(), props.end(),
                  [](const Property& a, const Property& b) { return a.tag < b.tag; });
        QByteArray table = header;
        for (const Property& p : props) {
            char entry[16];
            qToLittleEndian<quint32>(p.tag, entry);
            qToLittleEndian<quint32>(0x6, entry + 4); // readable and writable
            if (isVariable(p.tag)) {
                const quint32 extra = (p.tag & 0xFFFF) == PtUnicode ? 2 : 0; // the terminator a reader adds
                // One stream per value, named from its full tag: text 0x0037 gives
                // "__substg1.0_0037001F".
                const QString name = QStringLiteral("__substg1.0_") + hex8(p.tag);
                const qint64 size =
                    p.produce ? pieces(parent, name, p.produce) : stream(parent, name, p.data);
                // A variable entry holds the stream's byte count, plus 2 for Unicode text, and
                // zero in its last four bytes. For example, a 5-character text gives a 10-byte
                // stream and a size of 12.
                qToLittleEndian<quint32>(quint32(size) + extra, entry + 8);
                qToLittleEndian<quint32>(0, entry + 12);
            } else {
                qToLittleEndian<quint64>(p.value, entry + 8);
            }
            table.append(entry, 16);
        }
        // The table is written after every value stream, once all sizes are known; it is `header`
        // followed by 16 bytes per entry.
        stream(parent, QStringLiteral("__properties_version1.0"), table);
    }
    // Closing the root writes out the whole compound file. root_ is cleared so that the destructor
    // only releases the sink.
    void finish() {
        const bool ok = gsf_output_close(GSF_OUTPUT(root_));
        g_object_unref(root_);
        root_ = nullptr;
        if (!ok) fail(); // closing the root closes the file too
    }

private:
    // Every Writer failure carries the same number and text, whichever libgsf call failed.
    [[noreturn]] static void fail() {
        throw MirlError(mirl::err::PathFileAccess, QStringLiteral("SaveAs"),
                        QStringLiteral("The message file cannot be written."));
    }
    GsfOutput* sink_ = nullptr;
    GsfOutfile* root_ = nullptr;
};

// Concatenates the values as 32-bit little-endian words, four bytes each.
QByteArray le32s(std::initializer_list<quint32> values) {
    QByteArray out;
    for (quint32 v : values) {
        char b[4];
        qToLittleEndian<quint32>(v, b);
        out.append(b, 4);
    }
    return out;
}

// Keeps at most 8 characters of the base and 3 of the last suffix. For example, "Quarterly
// report.final.xlsx" gives "Quarterl.xls", and "README" stays "README".
QString shortName(const QString& longName) {
    const QFileInfo f(longName);
    QString base = f.completeBaseName().left(8);
    const QString ext = f.suffix().left(3);
    return ext.isEmpty() ? base : base + QLatin1Char('.') + ext;
}

} // namespace

namespace {

// Lays out the file in one pass: root properties, the name-id storage, one storage per recipient,
// one per attachment, then finish(). A failure anywhere throws out before finish().
void writeMsg(const mail::MimeMessage& m, Writer& w) {
    // Display names joined by "; ", using each recipient's name, or its address when the name is
    // empty.
    const QString displayTo = [&] {
        QStringList names;
        for (const mail::MailAddress& a : m.to)
            names << (a.name.isEmpty() ? a.address : a.name);
        return names.join(QStringLiteral("; "));
    }();
    const bool attached = !m.attachments.isEmpty();
    const QString senderName = m.senderName.isEmpty() ? m.senderAddress : m.senderName;
    // Root properties. The text and HTML bodies are produced from the message while their streams
    // are written, so neither is held whole here.
    QList<Property> props{
        text(0x001A, QStringLiteral("IPM.Note")),
        text(0x0037, m.subject),
        text(0x0E1D, m.subject),
        streamed(0x1000, PtUnicode,
                 [&](const MsgWrite& write) {
                     // HTML too tangled to be made text leaves the text body
                     // as far as it came; the HTML body holds it whole.
                     try {
                         // Each plain-text piece goes out as UTF-16LE; a false from write stops
                         // the walk and fails the stream.
                         return forEachPlainPiece(m, [&](const QString& piece) { return write(utf16le(piece)); });
                     } catch (const MirlError& e) {
                         // Only HtmlTooTangled is swallowed: returning true keeps what was written
                         // as the stream and its size. Cancellation and every other error leave
                         // the save.
                         if (e.number() != err::HtmlTooTangled) throw;
                         return true;
                     }
                 }),
        streamed(0x1013, PtBinary, [&](const MsgWrite& write) { return m.writeHtmlBody(write); }),
        number(0x3FDE, 65001), // the HTML body's code page
        text(0x0C1A, senderName),
        text(0x0C1E, QStringLiteral("SMTP")),
        text(0x0C1F, m.senderAddress),
        text(0x5D01, m.senderAddress),
        text(0x0042, senderName),
        text(0x0064, QStringLiteral("SMTP")),
        text(0x0065, m.senderAddress),
        text(0x0E04, displayTo),
        text(0x0E03, QString()),
        number(0x0E07, 0x1 | (attached ? 0x10 : 0)), // read, has attachments
        boolean(0x0E1B, attached),
        number(0x0017, quint32(m.importance)),
        number(0x340D, 0x00040000), // the strings are Unicode
    };
    // The two times are written only when valid; without them the table has no such entries.
    if (m.timeSent.isValid()) props << time(0x0039, m.timeSent);
    if (m.timeReceived.isValid()) props << time(0x0E06, m.timeReceived);
    // These counts fill the root header and bound the storage loops below; saveMsgDocument checks
    // them against kMaxMsgEntries before this runs.
    const auto recipients = quint32(m.to.size());
    const auto attachments = quint32(m.attachments.size());
    // The root table's header is 32 bytes: 8 zero bytes, the recipient and attachment counts
    // twice, then 8 more zero bytes. Recipient and attachment tables take an 8-byte zero header
    // instead.
    w.properties(w.root(), props,
                 QByteArray(8, '\0') + le32s({recipients, attachments, recipients, attachments}) +
                     QByteArray(8, '\0'));

    // The named-property map holds three empty streams and nothing else.
    GsfOutfile* names = w.storage(w.root(), QStringLiteral("__nameid_version1.0"));
    for (const char* s : {"__substg1.0_00020102", "__substg1.0_00030102", "__substg1.0_00040102"})
        w.stream(names, QString::fromLatin1(s), QByteArray());
    w.close(names);

    // Recipient storages are numbered from "__recip_version1.0_#00000000" upward, and the same
    // index is stored as property 0x3000.
    for (quint32 i = 0; i < recipients; ++i) {
        const mail::MailAddress& a = m.to[int(i)];
        GsfOutfile* r = w.storage(w.root(), QStringLiteral("__recip_version1.0_#") + hex8(i));
        w.properties(r,
                     {number(0x0C15, 1), // To
                      number(0x3000, i), text(0x3001, a.name.isEmpty() ? a.address : a.name),
                      text(0x3002, QStringLiteral("SMTP")), text(0x3003, a.address), text(0x39FE, a.address),
                      number(0x0FFE, 6), number(0x3900, 0)},
                     QByteArray(8, '\0'));
        w.close(r);
    }
    // Attachment storages follow the same numbering. Each attachment's bytes are read whole into
    // memory and stored as a binary stream, with their count beside them.
    for (quint32 i = 0; i < attachments; ++i) {
        const mail::MimeAttachment& a = m.attachments[int(i)];
        GsfOutfile* at = w.storage(w.root(), QStringLiteral("__attach_version1.0_#") + hex8(i));
        // ".pdf" for "a.pdf", and empty for a name without a suffix.
        const QString suffix = QFileInfo(a.fileName).suffix();
        const QByteArray bytes = a.bytes();
        w.properties(at,
                     {number(0x0E21, i), number(0x3705, 1), // by value
                      binary(0x3701, bytes), number(0x0E20, quint32(bytes.size())),
                      text(0x3707, a.fileName), text(0x3704, shortName(a.fileName)), text(0x3001, a.fileName),
                      text(0x3703, suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix),
                      text(0x370E, a.mimeType), number(0x370B, 0xFFFFFFFF), number(0x0FFE, 7)},
                     QByteArray(8, '\0'));
        w.close(at);
    }
    w.finish();
}

} // namespace

// Writes through libgsf onto the QSaveFile's descriptor, so the target is replaced only by
// commit(), after the Writer has finished and been destroyed.
void saveMsgDocument(const mail::MimeMessage& m, const QString& path) {
    // Every attachment and recipient is a storage of small streams, each
    // held in a block of 4 KB until the file is whole: some 37 KB each.
    if (m.attachments.size() > kMaxMsgEntries || m.to.size() + m.toLeftOut > kMaxMsgEntries)
        throw MirlError(mirl::err::PathFileAccess, QStringLiteral("SaveAs"),
                        QStringLiteral("The message has more than %L1 attachments or recipients, more than a message "
                                       "file can hold; it is not saved as one.")
                            .arg(kMaxMsgEntries));
    // Always throws. Every failure below except the Writer's own goes through it.
    const auto cannotWrite = [&] {
        throw MirlError(mirl::err::PathFileAccess, QStringLiteral("SaveAs"),
                        QStringLiteral("Path/File access error: ") + path);
    };
    // Straight into the file that replaces `path` once whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) cannotWrite();
    // libgsf closes the FILE it is given, so it gets a duplicate descriptor while QSaveFile keeps
    // its own for commit().
    const int fd = ::dup(out.handle());
    FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    // When fdopen fails, no FILE owns the duplicate, so it is closed here.
    if (!file) {
        if (fd >= 0) ::close(fd);
        cannotWrite();
    }
    {
        // The Writer goes out of scope before commit. If writeMsg throws, commit is never reached
        // and QSaveFile discards the unfinished file, leaving `path` as it was.
        Writer w(file);
        writeMsg(m, w);
    }
    if (!out.commit()) cannotWrite();
}

} // namespace mirl::workflow
