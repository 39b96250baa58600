#include "workflow/Addresses.h"

#include "platform/base/MirlError.h"
#include "platform/mail/MimeWriter.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

namespace mirl::workflow {

namespace {

QString unescape(const QString& v) {
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v.at(i) == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar c = v.at(++i);
            out += (c == QLatin1Char('n') || c == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : c;
        } else {
            out += v.at(i);
        }
    }
    return out;
}

// Words joined by single dots: none at either end, none doubled.
bool isDotted(QStringView s) {
    return !s.isEmpty() && !s.startsWith(QLatin1Char('.')) && !s.endsWith(QLatin1Char('.')) &&
           !s.contains(QLatin1String(".."));
}

// Whether the mail reader reads `header` (a To header's value) as the one
// address `address`, its domain compared in its IDNA form.
bool readsBackAs(const QByteArray& header, const QString& address) {
    const mail::MimeMessage back = mail::MimeMessage::parse("To: " + header + "\r\n\r\n", mail::ParseDepth::Summary);
    if (back.to.size() != 1) return false;
    const QString& read = back.to[0].address;
    return read.section(QLatin1Char('@'), 0, -2) == address.section(QLatin1Char('@'), 0, -2) &&
           QUrl::toAce(read.section(QLatin1Char('@'), -1)) == QUrl::toAce(address.section(QLatin1Char('@'), -1));
}

} // namespace

bool isMailAddress(const QString& text) {
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at <= 0 || at == text.size() - 1 || text.indexOf(QLatin1Char('@'), at + 1) >= 0) return false;
    // The mail reader takes a local part and a domain only as dotted words
    // (".@e", "a..b@e" read back as no address; "a@e." as "a@e").
    if (!isDotted(QStringView(text).left(at)) || !isDotted(QStringView(text).mid(at + 1))) return false;
    static const QString separators = QStringLiteral("<>;,\"()[]\\:");
    for (const QChar c : text) {
        const QChar::Category k = c.category();
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace() || separators.contains(c) ||
            k == QChar::Other_Control || k == QChar::Other_Format || k == QChar::Other_Surrogate ||
            k == QChar::Other_NotAssigned || k == QChar::Separator_Line || k == QChar::Separator_Paragraph)
            return false;
    }
    // And what the mail reader makes of it: a domain label in a broken IDNA
    // form ("xn--a"), say, is written as nothing.
    return readsBackAs(mail::mailboxText({QString(), text}), text);
}

namespace {

// The first `sep` outside double quotes, -1 when none.
qsizetype unquotedIndex(const QByteArray& s, char sep, qsizetype from = 0) {
    bool quoted = false;
    for (qsizetype i = from; i < s.size(); ++i) {
        if (s[i] == '"') quoted = !quoted;
        else if (s[i] == sep && !quoted) return i;
    }
    return -1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Quoted-printable: "=XX" is a byte; anything else stays as written.
QByteArray fromQuotedPrintable(const QByteArray& v) {
    QByteArray out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const int hi = v[i] == '=' && i + 2 < v.size() ? hexValue(v[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(v[i + 2]) : -1;
        if (lo >= 0) {
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// A property's value as text: quoted-printable undone, then read in the
// character set it names (UTF-8 when it names none, or one unknown here).
QString decodeValue(QByteArray value, const QList<QByteArray>& params) {
    QByteArray charset;
    bool qp = false;
    for (const QByteArray& p : params) {
        const qsizetype eq = p.indexOf('=');
        const QByteArray key = (eq < 0 ? QByteArray() : p.left(eq)).trimmed().toUpper();
        QByteArray val = (eq < 0 ? p : p.mid(eq + 1)).trimmed();
        if (val.size() >= 2 && val.startsWith('"') && val.endsWith('"')) val = val.mid(1, val.size() - 2);
        if ((key.isEmpty() || key == "ENCODING") && val.toUpper() == "QUOTED-PRINTABLE") qp = true;
        else if (key == "CHARSET") charset = val;
    }
    if (qp) value = fromQuotedPrintable(value);
    if (!charset.isEmpty() && charset.toUpper() != "UTF-8") {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) {
            const QString text = decoder.decode(value);
            if (!decoder.hasError()) return text;
        }
    }
    return QString::fromUtf8(value);
}

} // namespace

QList<Recipient> readVCard(const QByteArray& data) {
    // Unfold: a line that starts with a blank continues the one before.
    QList<QByteArray> lines;
    for (QByteArray line : data.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if ((line.startsWith(' ') || line.startsWith('\t')) && !lines.isEmpty())
            lines.last() += line.mid(1);
        else
            lines << line;
    }
    QList<Recipient> entries;
    QString fullName, structured, address;
    bool inCard = false;
    for (qsizetype at = 0; at < lines.size(); ++at) {
        QByteArray line = lines[at];
        const qsizetype colon = unquotedIndex(line, ':');
        if (colon < 0) continue;
        QList<QByteArray> params;
        const QByteArray head = line.left(colon);
        qsizetype from = 0;
        for (qsizetype semi; (semi = unquotedIndex(head, ';', from)) >= 0; from = semi + 1)
            params << head.mid(from, semi - from);
        params << head.mid(from);
        QString name = QString::fromLatin1(params.takeFirst()).trimmed().toUpper();
        name = name.section(QLatin1Char('.'), -1); // "item1.EMAIL"
        QByteArray raw = line.mid(colon + 1);
        // A quoted-printable value (2.1) goes on past a line that ends with "=".
        bool qp = false;
        for (const QByteArray& p : params)
            qp = qp || p.toUpper().contains("QUOTED-PRINTABLE");
        while (qp && raw.endsWith('=') && at + 1 < lines.size()) {
            raw.chop(1);
            raw += lines[++at];
        }
        const QString value = decodeValue(raw, params).trimmed();
        if (name == QLatin1String("BEGIN") && value.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            inCard = true;
            fullName.clear();
            structured.clear();
            address.clear();
        } else if (name == QLatin1String("END") && inCard) {
            inCard = false;
            if (address.isEmpty()) continue;
            entries.append({fullName.isEmpty() ? (structured.isEmpty() ? address : structured) : fullName, address});
        } else if (!inCard) {
            continue;
        } else if (name == QLatin1String("FN")) {
            fullName = unescape(value).trimmed();
        } else if (name == QLatin1String("N")) {
            const QStringList parts = value.split(QLatin1Char(';'));
            structured = (unescape(parts.value(1)) + QLatin1Char(' ') + unescape(parts.value(0))).trimmed();
        } else if (name == QLatin1String("EMAIL") && address.isEmpty()) {
            QString a = unescape(value).trimmed();
            if (a.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) a = a.mid(7);
            // One that is no plain address (a line break in it, say) is passed over.
            if (isMailAddress(a)) address = a;
        }
    }
    return entries;
}

void checkMailAddress(const QString& address) {
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QString domain = address.mid(at + 1);
    if (!isMailAddress(address) || QUrl::toAce(domain).isEmpty())
        throw MirlError(mirl::err::InvalidProcedureCall, QStringLiteral("Recipients"),
                        QStringLiteral("\"%1\" is no mail address.").arg(address.left(200)));
}

QByteArray mailboxHeader(const Recipient& r) {
    checkMailAddress(r.address);
    const QByteArray header = mail::mailboxText({r.name == r.address ? QString() : r.name, r.address});
    // Written only when the mail reader reads it back as that one address.
    if (!readsBackAs(header, r.address))
        throw MirlError(mirl::err::InvalidProcedureCall, QStringLiteral("Recipients"),
                        QStringLiteral("\"%1\" is no mail address.").arg(r.address.left(200)));
    return header;
}

} // namespace mirl::workflow
