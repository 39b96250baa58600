#include "platform/directory/LdapDirectory.h"

#include "platform/base/MirlError.h"
#include "platform/directory/AccountName.h"
#include "platform/directory/LdapReader.h"

#include <QDeadlineTimer>

#include <ldap.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace mirl::directory {
namespace {

using ldapread::Failure;

Failure failureOf(int rc, const LdapConfig& c) {
    // A server that took the connection but did not answer in time is
    // there: it is slow, not out of reach.
    if (rc == LDAP_TIMEOUT)
        return {Lookup::Failed, rc,
                QStringLiteral("The directory did not answer within %1 seconds.").arg(c.timeoutSeconds)};
    const bool unreachable =
        rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR || rc == LDAP_UNAVAILABLE || rc == LDAP_BUSY;
    return {unreachable ? Lookup::Unreachable : Lookup::Failed, rc, QString::fromUtf8(ldap_err2string(rc))};
}

struct LdapDeleter {
    void operator()(LDAP* ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
using LdapHandle = std::unique_ptr<LDAP, LdapDeleter>;

struct MessageDeleter {
    void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
using Message = std::unique_ptr<LDAPMessage, MessageDeleter>;

// liblber writes to its socket with write(): a directory that hung up would
// end the whole program with SIGPIPE at the next request (the abandon or the
// unbind). Ignored once for the process, the write fails with EPIPE instead.
void ignoreBrokenPipes() {
    static const bool once = [] {
        struct sigaction now {};
        if (::sigaction(SIGPIPE, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)once;
}

// Opens and binds; throws a Failure.
LdapHandle connect(const LdapConfig& c) {
    ignoreBrokenPipes();
    LDAP* raw = nullptr;
    int rc = ldap_initialize(&raw, c.uri.toUtf8().constData());
    if (rc != LDAP_SUCCESS) throw failureOf(rc, c);
    LdapHandle ld(raw);
    const int version = LDAP_VERSION3;
    ldap_set_option(raw, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(raw, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    timeval timeout{c.timeoutSeconds, 0};
    ldap_set_option(raw, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
    ldap_set_option(raw, LDAP_OPT_TIMEOUT, &timeout);
    QByteArray password = c.bindPassword.toUtf8();
    berval cred{ber_len_t(password.size()), password.data()};
    const QByteArray dn = password.isEmpty() ? QByteArray() : c.bindDN.toUtf8();
    rc = ldap_sasl_bind_s(raw, dn.isEmpty() ? nullptr : dn.constData(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr,
                          nullptr);
    if (rc != LDAP_SUCCESS) throw failureOf(rc, c);
    // One message (an entry) from the server is held to a size no account needs.
    Sockbuf* sb = nullptr;
    ber_len_t maxIncoming = ldapread::kMaxMessage;
    if (ldap_get_option(raw, LDAP_OPT_SOCKBUF, &sb) == LDAP_OPT_SUCCESS && sb)
        ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_MAX_INCOMING, &maxIncoming);
    return ld;
}

// The filter value with LDAP's special characters escaped, so a name can
// never change what the search asks.
QByteArray escaped(const QString& value) {
    QByteArray raw = value.toUtf8();
    berval in{ber_len_t(raw.size()), raw.data()};
    berval out{0, nullptr};
    if (ldap_bv2escaped_filter_value(&in, &out) != 0) return {};
    QByteArray result(out.bv_val, int(out.bv_len));
    ber_memfree(out.bv_val);
    return result;
}

// Runs a paged subtree search and hands every entry's account to `take`.
// Entries are counted as they arrive, whatever the page size the server
// keeps to. Returns those left out for their names.
QList<LeftOut> search(const LdapConfig& c, const QByteArray& filter, int sizeLimit,
                      const std::function<void(const Account&)>& take) {
    // Names are judged as they arrive: without the rule, nothing is asked.
    try {
        requireNameRule();
    } catch (const MirlError& e) {
        throw Failure{Lookup::Failed, e.number(), e.description()};
    }
    LdapHandle ld = connect(c);
    QByteArray nameAttr = c.nameAttribute.toUtf8();
    std::vector<char*> attrs{nameAttr.data(),
                             const_cast<char*>("sAMAccountName"),
                             const_cast<char*>("displayName"),
                             const_cast<char*>("cn"),
                             const_cast<char*>("description"),
                             const_cast<char*>("userAccountControl"),
                             const_cast<char*>("pwdAccountLockedTime"),
                             const_cast<char*>("shadowExpire"),
                             nullptr};
    const QByteArray base = c.baseDN.toUtf8();
    berval cookie{0, nullptr};
    struct CookieFree {
        berval& c;
        ~CookieFree() {
            if (c.bv_val) ber_memfree(c.bv_val);
        }
    } cookieFree{cookie};
    ldapread::Bounds bounds;
    bounds.maxEntries = c.maxEntries;
    bounds.maxBytes = qint64(c.maxMegabytes) << 20;
    bounds.timeoutSeconds = c.timeoutSeconds;
    bounds.deadlineSeconds = c.deadlineSeconds;
    bounds.deadline = QDeadlineTimer(qint64(c.deadlineSeconds) * 1000);
    ldapread::PageResult seen;
    for (int pages = 0;; ++pages) {
        if (pages >= c.maxPages)
            throw Failure{Lookup::Failed, LDAP_SIZELIMIT_EXCEEDED,
                          QStringLiteral("The directory answers with more than %1 pages.").arg(c.maxPages)};
        LDAPControl* page = nullptr;
        int rc = ldap_create_page_control(ld.get(), c.pageSize, &cookie, 0, &page);
        if (rc != LDAP_SUCCESS) throw failureOf(rc, c);
        LDAPControl* controls[] = {page, nullptr};
        timeval limit{c.deadlineSeconds, 0};
        int msgid = 0;
        rc = ldap_search_ext(ld.get(), base.constData(), LDAP_SCOPE_SUBTREE, filter.constData(), attrs.data(), 0,
                             controls, nullptr, &limit, sizeLimit, &msgid);
        ldap_control_free(page);
        if (rc != LDAP_SUCCESS) throw failureOf(rc, c);
        const Message result(ldapread::readPage(ld.get(), msgid, c.nameAttribute, bounds, seen, take));
        if (cookie.bv_val) {
            ber_memfree(cookie.bv_val);
            cookie = {0, nullptr};
        }
        LDAPControl** returned = nullptr;
        int err = LDAP_SUCCESS;
        if (ldap_parse_result(ld.get(), result.get(), &err, nullptr, nullptr, nullptr, &returned, 0) != LDAP_SUCCESS)
            break;
        if (err != LDAP_SUCCESS && err != LDAP_SIZELIMIT_EXCEEDED) {
            ldap_controls_free(returned);
            throw failureOf(err, c);
        }
        LDAPControl* response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr);
        ber_int_t estimate = 0;
        if (response) ldap_parse_pageresponse_control(ld.get(), response, &estimate, &cookie);
        ldap_controls_free(returned);
        if (!cookie.bv_val || cookie.bv_len == 0) break;
    }
    return seen.leftOut;
}

} // namespace

LdapDirectory::LdapDirectory(LdapConfig config) : config_(std::move(config)) {}

Lookup LdapDirectory::findUser(const QString&, const QString& user) const {
    Lookup r;
    try {
        const QByteArray filter = "(&" + config_.filter.toUtf8() + "(" + config_.nameAttribute.toUtf8() + "=" +
                                  escaped(user) + "))";
        // The server matches the name without case (uid's own rule), so
        // "admin" and "Admin" both answer it: enough entries are read to
        // find the one that is the name exactly, and no more.
        int taken = 0;
        const QList<LeftOut> leftOut = search(config_, filter, kMostEntriesOfOneName, [&](const Account& a) {
            ++taken;
            if (r.status != Lookup::Found && a.name == user) {
                r.status = Lookup::Found;
                r.account = a;
            }
        });
        if (r.status != Lookup::Found && taken + leftOut.size() >= kMostEntriesOfOneName) {
            r.status = Lookup::Undecided;
            r.errorDescription =
                QStringLiteral(
                    "Access Denied. The directory holds %1 accounts or more whose names match %2 when "
                    "letter case is set aside, and this account is not among the first %1 it gives, so it "
                    "cannot log in by its name. Please ask your Administrator for an assistant.")
                    .arg(kMostEntriesOfOneName)
                    .arg(quotedName(user));
        }
    } catch (const Failure& f) {
        r.status = f.status;
        r.errorNumber = f.number;
        r.errorDescription = f.description;
    }
    return r;
}

QStringList LdapDirectory::domains() const {
    return {};
}

Listing LdapDirectory::listUsers(const QString&) const {
    Listing l;
    try {
        l.leftOut =
            search(config_, config_.filter.toUtf8(), config_.maxEntries + 1, [&](const Account& a) { l.accounts << a; });
        if (!l.leftOut.isEmpty())
            qWarning("LDAP directory %s: %d accounts left out for their names", qPrintable(config_.uri),
                     int(l.leftOut.size()));
    } catch (const Failure& f) {
        l.status = f.status;
        l.errorNumber = f.number;
        l.errorDescription = f.description;
        l.accounts.clear();
        l.leftOut.clear();
    }
    return l;
}

} // namespace mirl::directory
