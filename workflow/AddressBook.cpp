#include "workflow/AddressBook.h"

#include "platform/base/MirlError.h"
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
    if (path.isEmpty() || !QFile::exists(path)) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw MirlError(mirl::err::PathFileAccess, QStringLiteral("AddressBook"),
                        QStringLiteral("The address book %1 cannot be read.").arg(path));
    return parseVCard(f.read(4 * 1024 * 1024));
}

std::optional<Recipient> AddressBook::resolve(const QString& text) const {
    const QString name = text.trimmed();
    if (name.isEmpty()) return std::nullopt;
    for (const Recipient& r : entries_)
        if (r.name.compare(name, Qt::CaseInsensitive) == 0 ||
            r.address.compare(name, Qt::CaseInsensitive) == 0)
            return r;
    const Recipient* only = nullptr;
    for (const Recipient& r : entries_) {
        if (!r.name.startsWith(name, Qt::CaseInsensitive)) continue;
        if (only) return std::nullopt; // ambiguous
        only = &r;
    }
    if (only) return *only;
    if (isMailAddress(name)) return Recipient{name, name};
    return std::nullopt;
}

} // namespace mirl::workflow
