#pragma once
// Mail addresses as the address book reads them and the launch message
// writes them. An address from a file is outside input: only a plain
// "local@domain" is taken, and it is written into a header (by GMime) so
// that it can neither add a header line nor lose its characters.

#include <QByteArray>
#include <QList>
#include <QString>

namespace mirl::workflow {

struct Recipient {
    QString name;
    QString address;
};

// The cards of a vCard file (versions 2.1 to 4.0): the full name (else the
// structured name, else the address) and the first EMAIL that is a mail
// address. Cards without one are left out. Values in quoted-printable (2.1)
// are decoded, and read in the character set they name (CHARSET=...,
// UTF-8 when none).
QList<Recipient> readVCard(const QByteArray& data);

// "local@domain": one "@", on each side words joined by single dots, and no
// blank, control character or character that separates or quotes addresses
// in a header: what the mail reader reads back as that one address.
bool isMailAddress(const QString& text);

// Throws MirlError (5) for an address isMailAddress refuses or whose domain
// has no IDNA form.
void checkMailAddress(const QString& address);

// `r` as a header mailbox, `Name <local@domain>`: a name that is not plain
// ASCII as RFC 2047 words, a domain that is not ASCII in its IDNA form and a
// local part that is not ASCII as UTF-8 (RFC 6532). Throws as
// checkMailAddress, also when the header would not read back as `r`'s
// address.
QByteArray mailboxHeader(const Recipient& r);

} // namespace mirl::workflow
