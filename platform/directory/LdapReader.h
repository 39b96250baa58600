#pragma once
// Reading the answer to an LDAP search as it arrives, one message at a time:
// entries are counted as they come and the search is abandoned at the cap,
// so a server that ignores the page size cannot make the client read more
// than the cap allows; each entry becomes an account, or is left out when
// its name is no valid text. Used by LdapDirectory and its fuzz target.

#include "platform/directory/Directory.h"

#include <QDeadlineTimer>

#include <functional>
#include <optional>

struct ldap;
struct ldapmsg;

namespace mirl::directory::ldapread {

// A failure of the directory, as a Lookup reports it.
struct Failure {
    Lookup::Status status;
    long number;
    QString description;
};

// The largest message (one entry) taken from a server.
inline constexpr long kMaxMessage = 4 << 20;

struct Bounds {
    int maxEntries = 100000;    // entries of the whole listing
    int timeoutSeconds = 10;    // silence between two messages
    int deadlineSeconds = 120;  // the whole listing
    QDeadlineTimer deadline;    // started with the listing
};

struct PageResult {
    int entries = 0; // entries read, across pages
    int refused = 0; // of them, left out for their names
};

// The account an entry gives, or nothing when its name is missing or no
// valid text.
std::optional<Account> accountOf(ldap* ld, ldapmsg* entry, const QString& nameAttribute, bool* badName);

// Reads the answers to the search `msgid` until its final result, which is
// returned (the caller frees it with ldap_msgfree); hands each entry's
// account to `take`. Counts into `seen`. Throws Failure, after abandoning
// the search, past the cap or the deadline, for a message past kMaxMessage
// and when the connection fails.
ldapmsg* readPage(ldap* ld, int msgid, const QString& nameAttribute, const Bounds& bounds, PageResult& seen,
                  const std::function<void(const Account&)>& take);

} // namespace mirl::directory::ldapread
