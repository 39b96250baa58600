#pragma once
// The mail stores a user's windows open: a local Maildir and an IMAP account
// from the user's settings (group "Mail"):
//   MaildirPath   a Maildir++ folder (default ~/Maildir when it exists)
//   MaildirName   its name in the folder tree (default "Personal Folders")
//   ImapServer    host[:port] of an IMAP account (none when empty)
//   ImapUser, ImapPassword (enciphered as the suite stores secrets)
//   ImapSecurity  "starttls" (default), "tls" or "none"
//   AddressBook   a vCard file of recipients (default ~/contacts.vcf)
// When none is set up, the log says which settings and folder were looked
// at. Tests and other callers may replace where the stores come from.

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

// The user's settings file holding the group "Mail".
QString mailSettingsFile();
// Stores the IMAP password enciphered (setting ImapPassword); false when
// the settings file cannot be written.
bool storeImapPassword(const QString& password);
// "Mirl2004 --store-imap-password": reads the password from the terminal
// without echo (or a line from a pipe) and stores it; the exit code.
int storeImapPasswordCommand(int argc, char** argv);

} // namespace mirl::workflow
