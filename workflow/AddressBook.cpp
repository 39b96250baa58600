/*
 * Holds the recipients read from a vCard address book, whose path comes from the mail settings,
 * and finds them from what the user typed. load reads and parses the file; a missing file gives an
 * empty book and a warning, and an unreadable one throws. matches looks first for an exact name or
 * address, then for names that start with the text, and last accepts a typed mail address as it
 * stands. resolve accepts the result only when exactly one recipient is found.
 */
#include "workflow/AddressBook.h"

#include "platform/base/MirlError.h"
#include "workflow/Log.h"
#include "workflow/MailAccounts.h"

#include <QFile>

namespace mirl::workflow {

AddressBook AddressBook::parseVCard(const QByteArray& data) {
    AddressBook book;
    book.entries_ = readVCard(data);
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
    // At most 4,194,304 bytes are read; anything after them is not parsed.
    return parseVCard(f.read(4 * 1024 * 1024));
}

QList<Recipient> AddressBook::matches(const QString& text) const {
    const QString name = text.trimmed();
    QList<Recipient> out;
    // Text that is empty or only spaces matches nothing.
    if (name.isEmpty()) return out;
    for (const Recipient& r : entries_)
        if (r.name.compare(name, Qt::CaseInsensitive) == 0 || r.address.compare(name, Qt::CaseInsensitive) == 0)
            out << r;
    // Exact matches win. With entries "Ann" and "Anna", typing "ann" gives only "Ann"; with only
    // "Anna" and "Annette", both come back as prefix matches.
    if (!out.isEmpty()) return out;
    for (const Recipient& r : entries_)
        if (r.name.startsWith(name, Qt::CaseInsensitive)) out << r;
    // An address that is not in the book becomes a recipient with itself as both name and address,
    // but only when no entry matched at all.
    if (out.isEmpty() && isMailAddress(name)) out << Recipient{name, name};
    return out;
}

std::optional<Recipient> AddressBook::resolve(const QString& text) const {
    const QList<Recipient> found = matches(text);
    // No match and several matches both give nullopt. For example, two prefix matches leave the
    // text unresolved.
    if (found.size() != 1) return std::nullopt;
    return found.first();
}

} // namespace mirl::workflow
