#pragma once
// The address book the role window picks recipients from: the entries of a
// vCard file (full name and e-mail address of each card). A typed name names
// the entries whose full name or address it equals (case ignored), else
// those whose full name starts with it; a bare address names itself. It
// resolves when it names exactly one: two cards may carry one full name, so
// a recipient chosen from the book is carried as its entry, never as its name.

#include "workflow/Addresses.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace mirl::workflow {

class AddressBook {
public:
    // The cards of a vCard file (versions 2.1 to 4.0); cards without an
    // address are left out.
    static AddressBook parseVCard(const QByteArray& data);
    // The user's book (setting "AddressBook" of the mail settings); a missing
    // file is an empty book. Throws MirlError when the file cannot be read.
    static AddressBook load();

    const QList<Recipient>& entries() const { return entries_; }
    // Every entry the typed text names, in book order.
    QList<Recipient> matches(const QString& name) const;
    // The one entry the text names; none when it names none or several.
    std::optional<Recipient> resolve(const QString& name) const;

private:
    QList<Recipient> entries_;
};

} // namespace mirl::workflow
