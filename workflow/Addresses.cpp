#include "workflow/Addresses.h"

#include "platform/base/MirlError.h"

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

} // namespace

bool plainAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) return false;
    return true;
}

bool isMailAddress(const QString& text) {
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    if (at <= 0 || at == text.size() - 1 || text.indexOf(QLatin1Char('@'), at + 1) >= 0) return false;
    static const QString separators = QStringLiteral("<>;,\"()[]\\:");
    for (const QChar c : text) {
        const QChar::Category k = c.category();
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace() || separators.contains(c) ||
            k == QChar::Other_Control || k == QChar::Other_Format || k == QChar::Other_Surrogate ||
            k == QChar::Other_NotAssigned || k == QChar::Separator_Line || k == QChar::Separator_Paragraph)
            return false;
    }
    return true;
}

QList<Recipient> readVCard(const QByteArray& data) {
    // Unfold: a line that starts with a blank continues the one before.
    QStringList lines;
    for (QString line : QString::fromUtf8(data).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if ((line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))) && !lines.isEmpty())
            lines.last() += line.mid(1);
        else
            lines << line;
    }
    QList<Recipient> entries;
    QString fullName, structured, address;
    bool inCard = false;
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        QString name = line.left(colon).section(QLatin1Char(';'), 0, 0).trimmed().toUpper();
        name = name.section(QLatin1Char('.'), -1); // "item1.EMAIL"
        const QString value = line.mid(colon + 1).trimmed();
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

QByteArray headerText(const QString& text) {
    if (plainAscii(text)) return text.toLatin1();
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); i += 15) {
        qsizetype n = 15;
        if (i + n < text.size() && text.at(i + n - 1).isHighSurrogate()) ++n;
        if (!out.isEmpty()) out += "\r\n ";
        out += "=?UTF-8?B?" + text.mid(i, n).toUtf8().toBase64() + "?=";
    }
    return out;
}

QByteArray mailboxHeader(const Recipient& r) {
    if (!isMailAddress(r.address))
        throw MirlError(mirl::err::InvalidProcedureCall, QStringLiteral("Recipients"),
                        QStringLiteral("\"%1\" is no mail address.").arg(r.address.left(200)));
    const qsizetype at = r.address.lastIndexOf(QLatin1Char('@'));
    const QString domain = r.address.mid(at + 1);
    QByteArray ace = domain.toLatin1();
    if (!plainAscii(domain)) {
        ace = QUrl::toAce(domain);
        if (ace.isEmpty())
            throw MirlError(mirl::err::InvalidProcedureCall, QStringLiteral("Recipients"),
                            QStringLiteral("\"%1\" is no mail address.").arg(r.address.left(200)));
    }
    const QByteArray address = r.address.left(at).toUtf8() + '@' + ace;
    if (r.name.isEmpty() || r.name == r.address) return '<' + address + '>';
    QByteArray name;
    if (plainAscii(r.name)) {
        QString quoted = r.name;
        quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        name = '"' + quoted.toLatin1() + '"';
    } else {
        name = headerText(r.name);
    }
    return name + " <" + address + '>';
}

} // namespace mirl::workflow
