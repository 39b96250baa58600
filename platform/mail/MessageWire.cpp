/*
 * Defines the frames MirlMailRead and the program exchange: putMessage and putSummary send a
 * parsed message as a Message frame, pieced To, Attachments and Headers frames and an End frame
 * carrying the counts, and refusalFrame and requestFrame carry refusals and requests.
 * MessageFrames takes frames on the receiving side in order, refusing any frame out of place, and
 * charges every string and list item it keeps against a budget, refusing the frame once the total
 * passes it. Texts and attachments travel as files in the work folder: texts are read back and
 * removed, and attachment files are checked for name and size.
 */
#include "platform/mail/MessageWire.h"

#include "platform/mail/HeaderCuts.h"
#include "platform/mail/ListText.h"

#include "platform/base/PeerAction.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace mirl::mail::wire {

namespace {

namespace tag {
// These letters make up the tag lists of kAnswers, "mtahzr", and kRequests, "q".
constexpr char Message = 'm';
constexpr char To = 't';
constexpr char Attachments = 'a';
constexpr char Headers = 'h';
constexpr char End = 'z';
constexpr char Refusal = 'r';
constexpr char Request = 'q';
} // namespace tag

// A piece of a list goes out once it passes this.
constexpr qint64 kPiece = 1 << 20;
// The longest text a frame holds: an address header's value, cut.
constexpr qsizetype kMaxText = kMaxAddressValue + 16;
// A QDataStream string's length word: the least an item of one takes.
constexpr qint64 kTextBytes = 4;
// The least of the message each item takes: a header line its name, a
// colon and a line end; an address a character and a comma; an attachment
// the header that names it so.
constexpr qint64 kLeastHeaderBytes = 3;
constexpr qint64 kLeastAddressBytes = 2;
constexpr qint64 kLeastAttachmentBytes = 16;
// A text is read back this much at a time, Cancel asked between.
constexpr qint64 kTextPiece = 16 << 20;
// What a block of a text costs besides its characters: its header and the
// allocator's own bookkeeping and rounding.
constexpr qint64 kBlockBytes = 48;

// The memory a text kept takes: as much as it was given, which may be more
// than it holds.
qint64 held(const QString& s) {
    // A QString holds UTF-16, two bytes a unit plus a terminator: capacity 10 costs 48 + 2 × 11 =
    // 70 bytes, and an unallocated string costs nothing.
    return s.capacity() > 0 ? kBlockBytes + 2 * (s.capacity() + 1) : 0;
}

qint64 held(const QByteArray& b) {
    return b.capacity() > 0 ? kBlockBytes + b.capacity() + 1 : 0;
}

// An item's room in its list, which grows to twice what it holds.
template <typename T> constexpr qint64 kRoom = 2 * qint64(sizeof(T));

const QString kMessageWireSource = QStringLiteral("MimeMessage");

// A time as the parser gives it (UTC), or none.
void putTime(QDataStream& s, const QDateTime& t) {
    // An invalid time is sent as false and zero, so the frame's layout is the same either way.
    s << t.isValid() << (t.isValid() ? t.toMSecsSinceEpoch() : qint64(0));
}

QDateTime takeTime(helperwire::Frame& f) {
    const bool valid = f.take<bool>();
    const auto ms = f.take<qint64>();
    if (!valid) return {};
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    // A round trip that changes the milliseconds means the value lies outside what QDateTime
    // holds.
    if (!t.isValid() || t.toMSecsSinceEpoch() != ms) f.refuse(QStringLiteral("it holds a time that is none"));
    return t;
}

void putText(QDataStream& s, const MimeText& t) {
    // Only whether a text is present and its charset go in the frame; the text itself is written
    // to a file.
    s << !t.isNull() << t.charset();
}

// Items of a list in frames of about kPiece bytes each.
class Pieces {
public:
    // put_ is held by reference, so a Pieces must not outlive the function it was given.
    Pieces(char tag, const std::function<bool(const QByteArray&)>& put) : tag_(tag), put_(put) {}
    bool add(const std::function<void(QDataStream&)>& item) {
        {
            QDataStream s(&body_, QIODevice::WriteOnly | QIODevice::Append);
            s.setVersion(helperwire::kStreamVersion);
            item(s);
        }
        ++count_;
        // Returns false only when put refuses a frame, which stops the sender.
        return body_.size() < kPiece || flush();
    }
    bool flush() {
        if (count_ == 0) return true;
        const QByteArray f = helperwire::frame(kAnswers, tag_, [&](QDataStream& s) {
            // The count comes first so the receiver's f.count can check it against the least bytes
            // per item before reading any.
            s << count_;
            s.writeRawData(body_.constData(), int(body_.size()));
        });
        body_.clear();
        count_ = 0;
        return put_(f);
    }

private:
    char tag_;
    const std::function<bool(const QByteArray&)>& put_;
    QByteArray body_;
    quint32 count_ = 0;
};

} // namespace

// Name, version, the tags this direction may carry, and a size limit passed to helperwire.
const helperwire::Wire kAnswers{"MirlMailRead", 1, "mtahzr", 8 << 20};
const helperwire::Wire kRequests{"MirlMailRead", 1, "q", 64 << 10};

QString htmlFile(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("html"));
}

QString textFile(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("text"));
}

// The n-th attachment's file is "a" plus n, the only name takeAttachments accepts for it.
QString attachmentFile(const QString& folder, qsizetype n) {
    return QDir(folder).filePath(QStringLiteral("a%1").arg(n));
}

bool putMessage(const MimeMessage& m, const std::function<bool(const QByteArray&)>& put) {
    // Too many attachments are refused before any frame goes out.
    if (m.attachments.size() > kMaxWireAttachments)
        throw MirlError(
            err::BadMessage, kMessageWireSource,
            QStringLiteral("The message has %L1 attachments, more than %L2, the most this program reads.")
                .arg(m.attachments.size())
                .arg(kMaxWireAttachments));
    // The Message frame always goes first; the receiver refuses every other part before it.
    if (!put(helperwire::frame(kAnswers, tag::Message, [&](QDataStream& s) {
            s << m.messageClass << m.subject << m.senderName << m.senderAddress << m.valuesCut
              << m.addressesLeftOut << m.toLeftOut;
            putTime(s, m.timeSent);
            putTime(s, m.timeReceived);
            s << qint32(m.importance) << m.attachmentCount;
            putText(s, m.htmlPart);
            putText(s, m.textPart);
        })))
        return false;
    Pieces to(tag::To, put);
    for (const MailAddress& a : m.to)
        if (!to.add([&](QDataStream& s) { s << listText(a.name) << listText(a.address); })) return false;
    Pieces attachments(tag::Attachments, put);
    for (const MimeAttachment& a : m.attachments)
        if (!attachments.add([&](QDataStream& s) {
                s << listFileName(a.fileName) << listText(a.mimeType) << a.file << a.size();
            }))
            return false;
    // The headers as far as they fit; values are cut already.
    qsizetype chars = 0;
    qsizetype kept = 0;
    Pieces headers(tag::Headers, put);
    for (; kept < m.headers.size(); ++kept) {
        chars += m.headers[kept].first.size() + m.headers[kept].second.size();
        // Headers stop at the first one that would take the total past kMaxWireHeaders; kept is
        // the number sent, which End reports.
        if (chars > kMaxWireHeaders) break;
        if (!headers.add([&](QDataStream& s) { s << m.headers[kept].first << m.headers[kept].second; }))
            return false;
    }
    // Leftover items go out in the order To, Attachments, Headers, and only then End, so every
    // item arrives before the counts that check it.
    if (!to.flush() || !attachments.flush() || !headers.flush()) return false;
    return put(helperwire::frame(kAnswers, tag::End, [&](QDataStream& s) {
        s << qint64(m.to.size()) << qint64(m.attachments.size()) << qint64(kept);
    }));
}

// Only the fields a list row shows are copied: no texts, headers or attachments, and only the
// first To address, while attachmentCount stays as parsed.
bool putSummary(const MimeMessage& m, const std::function<bool(const QByteArray&)>& put) {
    MimeMessage row;
    row.messageClass = m.messageClass;
    row.subject = m.subject;
    row.senderName = m.senderName;
    row.senderAddress = m.senderAddress;
    if (!m.to.isEmpty()) row.to = {m.to.first()};
    row.valuesCut = m.valuesCut;
    row.addressesLeftOut = m.addressesLeftOut;
    row.toLeftOut = m.toLeftOut;
    row.timeSent = m.timeSent;
    row.timeReceived = m.timeReceived;
    row.importance = m.importance;
    row.attachmentCount = m.attachmentCount;
    return putMessage(row, put);
}

QByteArray refusalFrame(const MirlError& e) {
    return helperwire::frame(kAnswers, tag::Refusal, [&](QDataStream& s) {
        // Cut to the lengths takeRefusal reads with f.text, so a long description cannot make the
        // frame refused.
        s << qint64(e.number()) << e.source().left(kListText) << e.description().left(kMaxHeaderValue);
    });
}

QByteArray requestFrame(const Request& r) {
    return helperwire::frame(kRequests, tag::Request, [&](QDataStream& s) {
        s << QFile::encodeName(r.path) << r.memoryBytes << r.timeMs;
    });
}

Request readRequest(helperwire::Frame& f) {
    Request r;
    // The path is read up to 32 KiB; memory and time must each be at least 1.
    r.path = QFile::decodeName(f.bytes(32 << 10));
    r.memoryBytes = f.number<qint64>(1, std::numeric_limits<qint64>::max());
    r.timeMs = f.number<qint64>(1, std::numeric_limits<qint64>::max());
    f.end();
    return r;
}

qint64 answerBudget(qint64 messageBytes) {
    return structureBudget(messageBytes);
}

void MessageFrames::keep(helperwire::Frame& f, qint64 bytes) {
    kept_ += bytes;
    // kept_ only grows across a message's frames, so the budget covers the whole answer, not each
    // frame.
    if (kept_ > budget_)
        f.refuse(
            QStringLiteral("its headers, addresses and attachments would take more than the %1 of memory a "
                           "message of %2 may take")
                .arg(sizeText(budget_), sizeText(messageBytes_)));
}

bool MessageFrames::take(helperwire::Frame& f) {
    const char t = f.tag();
    // A refusal or an End frame completes the read, and take returns true; a Message frame only
    // starts it.
    if (t == tag::Refusal) {
        takeRefusal(f);
        return true;
    }
    if (t == tag::Message) {
        takeMessage(f);
        return false;
    }
    if (!started_) f.refuse(QStringLiteral("it sends a part of a message before the message"));
    MimeMessage& m = *read_.message;
    // An empty folder means a summary is being read, with no texts, attachments or headers
    // allowed.
    const bool summary = folder_.isEmpty();
    if (summary && (t == tag::Attachments || t == tag::Headers))
        f.refuse(QStringLiteral("it sends more of a message than a list shows"));
    if (t == tag::To) {
        takeTo(f, m, summary);
    } else if (t == tag::Attachments) {
        takeAttachments(f, m);
    } else if (t == tag::Headers) {
        takeHeaders(f, m);
    } else if (t == tag::End) {
        const qint64 to = f.take<qint64>();
        const qint64 attachments = f.take<qint64>();
        const qint64 headers = f.take<qint64>();
        f.end();
        // The counts in End must match what arrived, so a dropped piece is caught before the
        // message is used.
        if (to != m.to.size() || attachments != m.attachments.size() || headers != m.headers.size())
            f.refuse(QStringLiteral("it ends a message that lacks some of its parts"));
        return true;
    } else {
        f.refuse(QStringLiteral("it sends a frame no message holds"));
    }
    // Every part frame must be read to its end, or it is refused.
    f.end();
    return false;
}

void MessageFrames::takeRefusal(helperwire::Frame& f) {
    if (started_) f.refuse(QStringLiteral("it refuses a message it has begun to send"));
    // Read as a number within long's range, the type MirlError is built with; zero would say no
    // error.
    const auto number = f.number<qint64>(std::numeric_limits<long>::min(), std::numeric_limits<long>::max());
    if (number == 0) f.refuse(QStringLiteral("it refuses a message without saying why"));
    const QString source = f.text(kListText);
    const QString description = f.text(kMaxHeaderValue);
    f.end();
    // The error keeps a UTF-8 copy of its description too, given room for
    // three bytes a character.
    keep(f, held(source) + held(description) + kBlockBytes + 3 * (description.size() + 1));
    read_.refusal = MirlError(long(number), source, description);
}

void MessageFrames::takeMessage(helperwire::Frame& f) {
    constexpr qint64 kMost = std::numeric_limits<qint64>::max();
    if (started_) f.refuse(QStringLiteral("it begins a message before the last one ended"));
    started_ = true;
    MimeMessage m;
    m.messageClass = f.text(kMaxText);
    m.subject = f.text(kMaxText);
    m.senderName = f.text(kMaxText);
    m.senderAddress = f.text(kMaxText);
    m.valuesCut = f.number<qint64>(0, kMost);
    m.addressesLeftOut = f.number<qint64>(0, kMost);
    // toLeftOut may not exceed addressesLeftOut, as the To addresses left out are counted among
    // all addresses left out.
    m.toLeftOut = f.number<qint64>(0, m.addressesLeftOut);
    m.timeSent = takeTime(f);
    m.timeReceived = takeTime(f);
    m.importance = f.number<qint32>(0, 2);
    // Each attachment takes at least kLeastAttachmentBytes of the message, so a 1600-byte message
    // may claim at most 101.
    m.attachmentCount = f.number<qint64>(0, messageBytes_ / kLeastAttachmentBytes + 1);
    bool present[2];
    QByteArray charset[2];
    for (int i = 0; i < 2; ++i) {
        present[i] = f.take<bool>();
        charset[i] = f.bytes(kListText);
    }
    f.end();
    keep(f, qint64(sizeof(Read)) + held(m.messageClass) + held(m.subject) + held(m.senderName) +
                held(m.senderAddress) + held(charset[0]) + held(charset[1]));
    // Texts belong only to a whole-message read, which has a folder to hold their files.
    if ((present[0] || present[1]) && folder_.isEmpty())
        f.refuse(QStringLiteral("it sends texts where none belong"));
    // Read back from the files it wrote them to.
    if (present[0]) m.htmlPart = textFrom(f, htmlFile(folder_), std::move(charset[0]));
    if (present[1]) m.textPart = textFrom(f, textFile(folder_), std::move(charset[1]));
    read_.message = std::move(m);
}

void MessageFrames::takeTo(helperwire::Frame& f, MimeMessage& m, bool summary) {
    // A list row shows the first address.
    const qint64 most = summary ? 1 : std::min<qint64>(kMaxAddresses, messageBytes_ / kLeastAddressBytes + 1);
    // f.count checks the count against the least bytes an item takes and against the room left
    // beside the addresses already taken.
    const qint64 n = f.count(2 * kTextBytes, most - m.to.size());
    for (qint64 i = 0; i < n; ++i) {
        MailAddress a;
        a.name = f.text(kListText);
        a.address = f.text(kListText);
        keep(f, kRoom<MailAddress> + held(a.name) + held(a.address));
        m.to.append(std::move(a));
    }
}

void MessageFrames::takeAttachments(helperwire::Frame& f, MimeMessage& m) {
    // At most one attachment per kLeastAttachmentBytes of the message, and never more than the
    // sender may send.
    const qint64 most = std::min<qint64>(kMaxWireAttachments, messageBytes_ / kLeastAttachmentBytes);
    const qint64 n = f.count(3 * kTextBytes + 8, most - m.attachments.size());
    for (qint64 i = 0; i < n; ++i) {
        MimeAttachment a;
        a.fileName = f.text(kListText);
        a.mimeType = f.text(kListText);
        a.file = f.text(32 << 10);
        a.fileSize = f.number<qint64>(0, bytesLeft());
        // Only files of the folder handed out are taken, and only as large
        // as they say.
        if (!a.file.isEmpty() && a.file != attachmentFile(folder_, m.attachments.size()))
            f.refuse(QStringLiteral("it names an attachment file outside its folder"));
        if (!a.file.isEmpty()) {
            const QFileInfo file(a.file);
            // A symlink, a missing file or a size that differs from the frame's is refused.
            if (!file.isFile() || file.isSymLink() || file.size() != a.fileSize)
                f.refuse(QStringLiteral("it leaves an attachment file of another size than it says"));
        }
        keep(f, kRoom<MimeAttachment> + held(a.fileName) + held(a.mimeType) + held(a.file));
        partBytes_ += a.size();
        m.attachments.append(std::move(a));
    }
}

void MessageFrames::takeHeaders(helperwire::Frame& f, MimeMessage& m) {
    // Each header line takes at least kLeastHeaderBytes of the message, e.g. at most 100 headers
    // for 300 bytes.
    const qint64 most = messageBytes_ / kLeastHeaderBytes;
    const qint64 n = f.count(2 * kTextBytes, most - m.headers.size());
    for (qint64 i = 0; i < n; ++i) {
        std::pair<QString, QString> h;
        h.first = f.text(kMaxText);
        h.second = f.text(kMaxText);
        if (h.first.isEmpty()) f.refuse(QStringLiteral("it sends a header without a name"));
        headerChars_ += h.first.size() + h.second.size();
        // Header names and values together may not pass the message's own size or kMaxWireHeaders.
        if (headerChars_ > std::min<qint64>(kMaxWireHeaders, messageBytes_))
            f.refuse(QStringLiteral("it sends more headers than the message holds"));
        keep(f, kRoom<std::pair<QString, QString>> + held(h.first) + held(h.second));
        m.headers.append(std::move(h));
    }
}

MimeText MessageFrames::textFrom(helperwire::Frame& f, const QString& path, QByteArray charset) {
    QFile file(path);
    // A symlink is rejected so only a file the reader wrote in its folder is read back.
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(path).isSymLink())
        throw MirlError(err::BadMessage, kMessageWireSource,
                        QStringLiteral("The message's text cannot be read back: ") + file.errorString());
    const qint64 size = file.size();
    if (size > bytesLeft()) f.refuse(QStringLiteral("it leaves a text larger than its message"));
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 at = 0; at < size;) {
        // Reading in 16 MiB pieces lets Cancel be noticed between them on a large text.
        if (PeerAction::currentCancelled())
            throw MirlError(mirl::err::DialogCancelled, kMessageWireSource,
                            QStringLiteral("The user cancelled."));
        const qint64 n = file.read(bytes.data() + at, std::min(kTextPiece, size - at));
        // A read that returns nothing before size bytes means the file shrank or failed after its
        // size was taken.
        if (n <= 0) f.refuse(QStringLiteral("it leaves a text that changes as it is read"));
        at += n;
    }
    // The file is removed once read; its size is added to partBytes_.
    file.remove();
    partBytes_ += size;
    // An empty file leaves bytes null, so "" is used to keep the text present rather than null.
    return MimeText(bytes.isNull() ? QByteArray("") : std::move(bytes), std::move(charset));
}

} // namespace mirl::mail::wire
