// A directory's answer to the account search, read as the LDAP listing
// reads it: the bytes arrive on a socket that libldap reads, one message at
// a time, and each entry becomes an account or is left out. The listing
// never passes its caps (entries, and the megabytes of its accounts), every
// account it lists has an account name (AccountName.h) and plain texts, and
// every failure says what failed.

#include "FuzzSupport.h"

#include "platform/directory/AccountName.h"
#include "platform/directory/LdapReader.h"

#include <QList>

#include <ldap.h>
#include <openldap.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace mirl;
using namespace mirl::directory;

// liblber has no frame pointers: only the slow unwinder sees the libldap
// frames that lsan.supp names.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    LDAP* ld = nullptr;
    if (ldap_init_fd(fds[0], LDAP_PROTO_TCP, "ldap://127.0.0.1", &ld) != LDAP_SUCCESS) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    Sockbuf* sb = nullptr;
    ber_len_t maxIncoming = ldapread::kMaxMessage;
    if (ldap_get_option(ld, LDAP_OPT_SOCKBUF, &sb) == LDAP_OPT_SUCCESS && sb)
        ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_MAX_INCOMING, &maxIncoming);
    char uid[] = "uid";
    char* attrs[] = {uid, nullptr};
    int msgid = 0;
    ldap_search_ext(ld, "dc=test", LDAP_SCOPE_SUBTREE, "(uid=*)", attrs, 0, nullptr, nullptr, nullptr, 0, &msgid);

    // The directory's side: the input, then the end of the connection.
    std::thread directory([&] {
        size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        ::shutdown(fds[1], SHUT_WR);
    });

    ldapread::Bounds bounds;
    bounds.maxEntries = 20;
    bounds.maxBytes = 64 << 10;
    bounds.timeoutSeconds = 5;
    bounds.deadlineSeconds = 10;
    bounds.deadline = QDeadlineTimer(10000);
    ldapread::PageResult seen;
    QList<Account> listed;
    try {
        LDAPMessage* done = ldapread::readPage(ld, msgid, QStringLiteral("uid"), bounds, seen,
                                               [&](const Account& a) { listed << a; });
        fuzz::check(ldap_msgtype(done) == LDAP_RES_SEARCH_RESULT, "a listing ended by no final result");
        ldap_msgfree(done);
    } catch (const ldapread::Failure& f) {
        fuzz::check(!f.description.isEmpty(), "a failure that does not say what failed");
    }
    ldap_unbind_ext(ld, nullptr, nullptr); // closes fds[0], so the directory's side ends
    directory.join();
    ::close(fds[1]);

    fuzz::check(listed.size() <= bounds.maxEntries, "more accounts than the cap");
    fuzz::check(seen.entries >= listed.size() + seen.leftOut.size(), "accounts that no entry gave");
    for (const LeftOut& out : seen.leftOut)
        fuzz::check(!out.why.isEmpty(), "an account left out without saying why");
    qint64 kept = 0;
    for (const Account& a : listed) {
        fuzz::check(isAccountName(a.name), "a name that is not an account name");
        fuzz::check(accountNameOf(a.name.toUtf8()) == a.name, "a name that does not come back from its bytes");
        fuzz::check(plainText(a.fullName) == a.fullName && plainText(a.description) == a.description,
                    "a full name or description that is not plain text");
        kept += ldapread::sizeOf(a);
    }
    for (const LeftOut& out : seen.leftOut)
        kept += keptSize(out);
    fuzz::check(kept <= bounds.maxBytes, "accounts past the megabytes a listing may keep");
    return 0;
}
