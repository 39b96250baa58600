#pragma once
// Look-up of user accounts in the directory the workstation belongs to.
// On Linux that is whatever the name service knows: local accounts, or
// domain accounts on a machine joined through SSSD, winbind or LDAP.

#include <QString>

namespace mirl::directory {

struct Account {
    QString name;
    QString fullName;
};

struct Lookup {
    enum Status {
        Found,
        NotFound,    // the directory answered and does not know the user
        Unreachable, // the directory could not be reached
        Failed,      // any other failure; see errorNumber and errorDescription
    };
    Status status = NotFound;
    Account account;
    long errorNumber = 0;
    QString errorDescription;
};

class Directory {
public:
    virtual ~Directory() = default;
    // `domain` may be empty (the workstation's own accounts).
    virtual Lookup findUser(const QString& domain, const QString& user) const = 0;
};

// The directory in force: the NSS one unless another was installed.
const Directory& directory();
// Installs a directory (not owned); nullptr restores the NSS one. Returns the
// previous one.
const Directory* setDirectory(const Directory* d);

} // namespace mirl::directory
