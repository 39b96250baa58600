#pragma once
// Accounts through the name service (getpwnam): local accounts and those of
// a directory the machine is joined to. The full name is the first field of
// the account's GECOS entry.

#include "platform/directory/Directory.h"

namespace mirl::directory {

class NssDirectory final : public Directory {
public:
    // With a domain, the qualified forms "user@domain" (SSSD) and
    // "DOMAIN\user" (winbind) are tried before the plain name.
    Lookup findUser(const QString& domain, const QString& user) const override;
};

} // namespace mirl::directory
