#pragma once
// Reading the answer to an LDAP search as it arrives, one message at a time:
// entries are counted as they come, and so is the size of the accounts they
// give, and the search is abandoned at either cap, so a server that ignores
// the page size or sends huge entries cannot make the client keep more than
// the caps allow; each entry becomes an account, or is left out when its
// name is not an account name (AccountName.h). The wait ends soon after the
// calling thread's PeerAction is cancelled. Used by LdapDirectory and its
// fuzz target.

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
    qint64 maxBytes = qint64(kMaxListingMegabytes)
                      << 20;    // the texts of the whole listing's accounts, as the program keeps them
    int timeoutSeconds = 10;    // silence between two messages
    int deadlineSeconds = 120;  // the whole listing
    QDeadlineTimer deadline;    // started with the listing
};

struct PageResult {
    int entries = 0;          // entries read, across pages
    QList<LeftOut> leftOut;   // of them, those left out for their names
    qint64 bytes = 0;         // what the accounts taken and left out so far keep
};

// What an account keeps in memory: its texts.
qint64 sizeOf(const Account& a);

// How often a wait looks whether its action was cancelled (milliseconds).
inline constexpr int kCancelLookMs = 200;

// The account an entry gives, or nothing when its name is missing or is not
// an account name; then *leftOut says which name and why.
std::optional<Account> accountOf(ldap* ld, ldapmsg* entry, const QString& nameAttribute,
                                 std::optional<LeftOut>* leftOut);

// Reads the answers to the search `msgid` until its final result, which is
// returned (the caller frees it with ldap_msgfree); hands each entry's
// account to `take`. Counts into `seen`. Throws Failure, after abandoning
// the search, past either cap or the deadline, for a message past
// kMaxMessage, when the connection fails and when the action is cancelled.
ldapmsg* readPage(ldap* ld, int msgid, const QString& nameAttribute, const Bounds& bounds, PageResult& seen,
                  const std::function<void(const Account&)>& take);

} // namespace mirl::directory::ldapread
