#pragma once
// Accounts through the name service (getpwnam, getpwent): local accounts and
// those of a directory the machine is joined to. The full name is the first
// field of the account's GECOS entry and the description the rest of it; an
// account whose shell refuses log-ins (nologin, false) counts as disabled.

#include "platform/directory/Directory.h"

namespace mirl::directory {

class NssDirectory final : public Directory {
public:
    // A listing whose accounts keep more than `maxMegabytes` fails, as an
    // LDAP listing does.
    explicit NssDirectory(int maxMegabytes = kMaxListingMegabytes) : maxMegabytes_(maxMegabytes) {}

    // With a domain, the qualified forms "user@domain" (SSSD) and
    // "DOMAIN\user" (winbind) are tried before the plain name.
    Lookup findUser(const QString& domain, const QString& user) const override;
    // The name service does not name its domains: none.
    QStringList domains() const override;
    // Every account of a person (user numbers from UID_MIN to UID_MAX of
    // login.defs, 1000 to 60000 by default), whatever the domain. A machine
    // joined through SSSD lists only the domain accounts SSSD enumerates.
    Listing listUsers(const QString& domain) const override;

private:
    int maxMegabytes_;
};

} // namespace mirl::directory
