#pragma once
// Accounts of an LDAP directory (OpenLDAP, Active Directory and the like),
// read with a simple bind (anonymous when no bind name is given) and a paged
// subtree search, so directories that hand out results in pages (Active
// Directory gives 1000 at a time) list whole, up to the configured limits.
// A bind name without a password binds anonymously: an empty password would
// be an unauthenticated bind, which servers refuse or treat alike.
//
// An account's name is the configured name attribute ("uid" by default;
// "sAMAccountName" is read when an entry lacks it), its full name
// "displayName" or else "cn", its description "description". It is disabled
// when the directory says so in any of the usual ways: bit 2 of
// "userAccountControl" (Active Directory), a "pwdAccountLockedTime" (password
// policy lock-out), or a "shadowExpire" day already reached.

#include "platform/directory/Directory.h"

namespace mirl::directory {

struct LdapConfig {
    QString uri;          // "ldap://host:389", "ldaps://host"
    QString baseDN;       // where the search starts
    QString bindDN;       // empty: anonymous
    QString bindPassword; // in clear; empty: the bind is anonymous
    QString filter = QStringLiteral("(|(objectClass=posixAccount)(objectClass=inetOrgPerson)(objectClass=user))");
    QString nameAttribute = QStringLiteral("uid");
    int timeoutSeconds = 10;
    int pageSize = 500; // entries asked for at a time
    // A directory (or something posing as one) that pages on and on, or
    // sends huge entries, is cut off: a listing fails past these (the
    // megabytes its accounts' texts take), or past the deadline for the
    // whole.
    int maxPages = 1000;
    int maxEntries = 100000;
    int maxMegabytes = kMaxListingMegabytes;
    int deadlineSeconds = 120;
};

// The entries read to find one account by name: the server matches names
// without letter case, and past these the account is Undecided.
inline constexpr int kMostEntriesOfOneName = 64;

class LdapDirectory final : public Directory {
public:
    explicit LdapDirectory(LdapConfig config);

    // The one directory answers for every domain name it is given.
    Lookup findUser(const QString& domain, const QString& user) const override;
    QStringList domains() const override;
    Listing listUsers(const QString& domain) const override;

    const LdapConfig& config() const { return config_; }

private:
    LdapConfig config_;
};

} // namespace mirl::directory
