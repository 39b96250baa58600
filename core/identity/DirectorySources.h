#pragma once
// The directory sources a site's workstations may import accounts from and
// check single sign-on against, in place of the Windows domains a
// workstation sees. Each source has a short label (what tblAuth stores as
// the domain) and is either the name service ("NSS": local accounts, or a
// directory the machine is joined to) or an LDAP directory reached directly.
//
// They are per-machine settings below "Software\Mirl 2004\Directory":
//   Sources = corp,local             the labels, in the order they are listed
//   ...\Directory\corp: Kind = LDAP, URI, BaseDN, BindDN, Filter,
//                      NameAttribute
//   ...\Directory\local: Kind = NSS
// With no Sources value, one NSS source labelled "local" is offered.
//
// The bind password is no machine-wide value: every local account could
// read it there. It is kept (enciphered as the suite stores secrets) in the
// per-user settings of the account that saved it, which only that account
// can read, under the same key. An account that has none binds anonymously.

#include "platform/directory/Directory.h"

#include <QList>
#include <QString>

#include <memory>

namespace mirl::core {

struct DirectorySource {
    enum class Kind { Nss, Ldap };
    QString label;
    Kind kind = Kind::Nss;
    QString uri, baseDN, bindDN, bindPassword, filter, nameAttribute; // LDAP only; password in clear
};

inline constexpr const char* kDefaultSourceLabel = "local";

// The configured sources, in order.
QList<DirectorySource> directorySources();
// Stores the sources, replacing the list; each password (enciphered) goes
// to the saving account's own settings.
void saveDirectorySources(const QList<DirectorySource>& sources);

// Stores the running account's bind password of one LDAP source.
bool storeBindPassword(const QString& label, const QString& password);
// "Mirl2004 --store-directory-password <label>": reads the password from the
// terminal without echo (or one line from a pipe) and stores it for this
// account. Returns the process's exit code.
int storeBindPasswordCommand(int argc, char** argv);

// The directory the programs use: one a test or program installed
// (directory::setDirectory), else the configured sources, whose labels are
// its domains. A domain that is not a configured label is looked up through
// the name service with that domain, as on a machine joined to it.
// Built from the settings at each call, so a change applies at once.
std::shared_ptr<const directory::Directory> activeDirectory();

} // namespace mirl::core
