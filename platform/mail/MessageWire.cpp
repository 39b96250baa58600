#include "platform/mail/MessageWire.h"

#include <QDataStream>
#include <QDir>
#include <QFile>

namespace mirl::mail::wire {

namespace {

constexpr quint8 kMessage = 1;
constexpr quint8 kRefusal = 2;

QByteArray framed(const QByteArray& body) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << quint32(body.size());
    return out + body;
}

void putText(QDataStream& s, const MimeText& t) {
    s << !t.isNull() << t.charset();
}

// A text the reader wrote to `path`; null when the message has none.
MimeText takeText(QDataStream& s, const QString& path) {
    bool present = false;
    QByteArray charset;
    s >> present >> charset;
    if (!present) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw MirlError(err::BadMessage, QStringLiteral("MimeMessage"),
                        QStringLiteral("The message's text cannot be read back: ") + f.errorString());
    QByteArray bytes = f.readAll();
    f.remove();
    return MimeText(bytes.isNull() ? QByteArray("") : std::move(bytes), std::move(charset));
}

} // namespace

QString htmlFile(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("html"));
}

QString textFile(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("text"));
}

QString attachmentFile(const QString& folder, qsizetype n) {
    return QDir(folder).filePath(QStringLiteral("a%1").arg(n));
}

QByteArray messageFrame(const MimeMessage& m) {
    QByteArray body;
    QDataStream s(&body, QIODevice::WriteOnly);
    s << kMessage << m.messageClass << m.subject << m.senderName << m.senderAddress << qint64(m.to.size());
    for (const MailAddress& a : m.to)
        s << a.name << a.address;
    s << m.valuesCut
      << m.addressesLeftOut << m.toLeftOut << m.timeSent << m.timeReceived << qint32(m.importance)
      << m.attachmentCount;
    putText(s, m.htmlPart);
    putText(s, m.textPart);
    s << qint64(m.attachments.size());
    for (const MimeAttachment& a : m.attachments)
        s << a.fileName << a.mimeType << a.file << a.size();
    // The headers as far as they fit; values are cut already.
    qsizetype chars = 0;
    qsizetype kept = 0;
    for (; kept < m.headers.size(); ++kept) {
        chars += m.headers[kept].first.size() + m.headers[kept].second.size();
        if (chars > kMaxWireHeaders) break;
    }
    s << qint64(kept);
    for (qsizetype i = 0; i < kept; ++i)
        s << m.headers[i].first << m.headers[i].second;
    return framed(body);
}

QByteArray refusalFrame(const MirlError& e) {
    QByteArray body;
    QDataStream s(&body, QIODevice::WriteOnly);
    s << kRefusal << qint64(e.number()) << e.source() << e.description();
    return framed(body);
}

Read readFrame(const QByteArray& frame, const QString& folder) {
    QDataStream s(frame);
    quint8 kind = 0;
    s >> kind;
    Read out;
    if (kind == kRefusal) {
        qint64 number = 0;
        QString source, description;
        s >> number >> source >> description;
        out.refusal = MirlError(long(number), source, description);
    } else if (kind == kMessage) {
        MimeMessage m;
        qint32 importance = 1;
        qint64 count = 0;
        s >> m.messageClass >> m.subject >> m.senderName >> m.senderAddress >> count;
        for (qint64 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
            MailAddress a;
            s >> a.name >> a.address;
            m.to.append(a);
        }
        s >> m.valuesCut >>
            m.addressesLeftOut >> m.toLeftOut >> m.timeSent >> m.timeReceived >> importance >> m.attachmentCount;
        m.importance = importance;
        m.htmlPart = takeText(s, htmlFile(folder));
        m.textPart = takeText(s, textFile(folder));
        s >> count;
        for (qint64 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
            MimeAttachment a;
            s >> a.fileName >> a.mimeType >> a.file >> a.fileSize;
            // Only files of the folder handed out are taken.
            if (!a.file.isEmpty() && a.file != attachmentFile(folder, i)) s.setStatus(QDataStream::ReadCorruptData);
            m.attachments.append(a);
        }
        s >> count;
        for (qint64 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
            std::pair<QString, QString> h;
            s >> h.first >> h.second;
            m.headers.append(h);
        }
        out.message = std::move(m);
    }
    if (s.status() != QDataStream::Ok || (!out.message && out.refusal.number() == 0))
        throw MirlError(err::BadMessage, QStringLiteral("MimeMessage"),
                        QStringLiteral("The mail reader's answer cannot be read."));
    return out;
}

qsizetype frameEnd(const QByteArray& buffer) {
    if (buffer.size() < 4) return 0;
    QDataStream s(buffer);
    quint32 length = 0;
    s >> length;
    if (length > kMaxFrame) return -1;
    return buffer.size() >= 4 + qsizetype(length) ? 4 + qsizetype(length) : 0;
}

} // namespace mirl::mail::wire
