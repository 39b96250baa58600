#include "workflow/AddressBook.h"

#include "platform/base/MirlError.h"
#include "workflow/Log.h"
#include "workflow/MailAccounts.h"

#include <QFile>
#include <QRegularExpression>

namespace mirl::workflow {

namespace {

QString unescape(const QString& v) {
    QString out;
    out.reserve(v.size());
    for (int i = 0; i < v.size(); ++i) {
        if (v.at(i) == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar c = v.at(++i);
            out += (c == QLatin1Char('n') || c == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : c;
        } else {
            out += v.at(i);
        }
    }
    return out;
}

bool isAddress(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[^@\\s<>;,]+@[^@\\s<>;,]+$"));
    return re.match(text).hasMatch();
}

} // namespace

AddressBook AddressBook::parseVCard(const QByteArray& data) {
    // Unfold: a line that starts with a blank continues the one before.
    QStringList lines;
    for (QString line : QString::fromUtf8(data).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if ((line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))) && !lines.isEmpty())
            lines.last() += line.mid(1);
        else
            lines << line;
    }
    AddressBook book;
    QString fullName, structured, address;
    bool inCard = false;
    for (const QString& line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        QString name = line.left(colon).section(QLatin1Char(';'), 0, 0).trimmed().toUpper();
        name = name.section(QLatin1Char('.'), -1); // "item1.EMAIL"
        const QString value = line.mid(colon + 1).trimmed();
        if (name == QLatin1String("BEGIN") &&
            value.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            inCard = true;
            fullName.clear();
            structured.clear();
            address.clear();
        } else if (name == QLatin1String("END") && inCard) {
            inCard = false;
            if (address.isEmpty()) continue;
            book.entries_.append(
                {fullName.isEmpty() ? (structured.isEmpty() ? address : structured) : fullName, address});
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
            address = a;
        }
    }
    return book;
}

AddressBook AddressBook::load() {
    const QString path = addressBookPath();
    if (path.isEmpty() || !QFile::exists(path)) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("The address book %1 (setting AddressBook of group [Mail] in %2) does not exist: "
                              "it has no entries.")
                   .arg(path, mailSettingsFile());
        return {};
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw MirlError(mirl::err::PathFileAccess, QStringLiteral("AddressBook"),
                        QStringLiteral("The address book %1 cannot be read.").arg(path));
    return parseVCard(f.read(4 * 1024 * 1024));
}

QList<Recipient> AddressBook::matches(const QString& text) const {
    const QString name = text.trimmed();
    QList<Recipient> out;
    if (name.isEmpty()) return out;
    for (const Recipient& r : entries_)
        if (r.name.compare(name, Qt::CaseInsensitive) == 0 || r.address.compare(name, Qt::CaseInsensitive) == 0)
            out << r;
    if (!out.isEmpty()) return out;
    for (const Recipient& r : entries_)
        if (r.name.startsWith(name, Qt::CaseInsensitive)) out << r;
    if (out.isEmpty() && isAddress(name)) out << Recipient{name, name};
    return out;
}

std::optional<Recipient> AddressBook::resolve(const QString& text) const {
    const QList<Recipient> found = matches(text);
    if (found.size() != 1) return std::nullopt;
    return found.first();
}

} // namespace mirl::workflow
