#pragma once
// User accounts of the directories the workstation can reach. On Linux that
// is whatever the name service knows (local accounts, or domain accounts on
// a machine joined through SSSD, winbind or LDAP) and LDAP directories
// reached directly. A directory offers one or more domains; each domain
// lists its accounts and finds one by name.

#include <QList>
#include <QString>
#include <QStringList>

namespace mirl::directory {

struct Account {
    QString name;
    QString fullName;
    QString description;
    bool disabled = false; // the directory refuses this account's log-ins
};

struct Lookup {
    enum Status {
        Found,
        NotFound,    // the directory answered and does not know the user
        Unreachable, // the directory could not be reached
        Failed,      // any other failure; see errorNumber and errorDescription
        Undecided,   // the directory answered, but the account cannot be told
                     // among its entries; errorDescription says why in words
    };
    Status status = NotFound;
    Account account;
    long errorNumber = 0;
    QString errorDescription;
};

// An entry a listing left out for its name (AccountName.h), and why.
struct LeftOut {
    QString name; // as far as it reads as text
    QString why;
};

// The accounts of one domain. status is Found when the list is whole,
// NotFound for a domain the directory does not offer, else the failure.
struct Listing {
    Lookup::Status status = Lookup::Found;
    QList<Account> accounts;
    QList<LeftOut> leftOut; // entries whose names are not account names
    long errorNumber = 0;
    QString errorDescription;
};

// The megabytes a listing's accounts may keep: a directory (or a name
// service) listing more is cut off with listingTooLarge().
inline constexpr int kMaxListingMegabytes = 64;
// What an account keeps in memory: its texts.
inline qint64 keptSize(const Account& a) {
    return qint64(sizeof(Account)) + 2 * (a.name.size() + a.fullName.size() + a.description.size());
}
inline qint64 keptSize(const LeftOut& l) {
    return qint64(sizeof(LeftOut)) + 2 * (l.name.size() + l.why.size());
}
// Why a listing stopped at `megabytes`.
inline QString listingTooLarge(qint64 megabytes) {
    return QStringLiteral("The directory's accounts come to more than %1 MB; the listing stops there.").arg(megabytes);
}

class Directory {
public:
    virtual ~Directory() = default;
    // `domain` may be empty (the workstation's own accounts).
    virtual Lookup findUser(const QString& domain, const QString& user) const = 0;
    // The domains offered, in the directory's order.
    virtual QStringList domains() const = 0;
    // The user accounts of a domain, in the directory's order.
    virtual Listing listUsers(const QString& domain) const = 0;
};

// The directory installed by a test or a program, else the NSS one.
const Directory& directory();
// The installed directory, or nullptr when none is.
const Directory* installedDirectory();
// Installs a directory (not owned); nullptr restores the NSS one. Returns the
// previous one.
const Directory* setDirectory(const Directory* d);

} // namespace mirl::directory
