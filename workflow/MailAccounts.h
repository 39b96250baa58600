#pragma once
// The mail stores a user's windows open: a local Maildir and an IMAP account
// from the user's settings (group "Mail"):
//   MaildirPath   a Maildir++ folder (default ~/Maildir when it exists)
//   MaildirName   its name in the folder tree (default "Personal Folders")
//   ImapServer    host[:port] of an IMAP account (none when empty)
//   ImapUser, ImapPassword (enciphered as the suite stores secrets)
//   ImapSecurity  "starttls" (default), "tls" or "none"
//   AddressBook   a vCard file of recipients (default ~/contacts.vcf)
// Tests and other callers may replace where the stores come from.

#include "platform/mail/MailStore.h"

#include <functional>

namespace mirl::workflow {

// The namespace of the configured stores; throws MirlError 429 when none is
// set up.
mail::MailNamespace openMailNamespace();

// The address book file (setting "AddressBook").
QString addressBookPath();

// Replaces the configured stores (an empty function restores them).
void setMailNamespaceFactory(std::function<mail::MailNamespace()> factory);

} // namespace mirl::workflow
