#include "platform/directory/LdapDirectory.h"

#include <QDate>
#include <QDeadlineTimer>

#include <ldap.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace mirl::directory {
namespace {

struct Failure {
    Lookup::Status status;
    long number;
    QString description;
};

Failure failureOf(int rc) {
    const bool unreachable = rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT ||
                             rc == LDAP_UNAVAILABLE || rc == LDAP_BUSY;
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

// Opens and binds; throws a Failure.
LdapHandle connect(const LdapConfig& c) {
    LDAP* raw = nullptr;
    int rc = ldap_initialize(&raw, c.uri.toUtf8().constData());
    if (rc != LDAP_SUCCESS) throw failureOf(rc);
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
    if (rc != LDAP_SUCCESS) throw failureOf(rc);
    // One message (an entry) from the server is held to a size no account needs.
    Sockbuf* sb = nullptr;
    ber_len_t maxIncoming = 4 << 20;
    if (ldap_get_option(raw, LDAP_OPT_SOCKBUF, &sb) == LDAP_OPT_SUCCESS && sb)
        ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_MAX_INCOMING, &maxIncoming);
    return ld;
}

QString firstValue(LDAP* ld, LDAPMessage* entry, const char* attribute) {
    berval** values = ldap_get_values_len(ld, entry, attribute);
    if (!values) return {};
    QString out;
    if (values[0]) out = QString::fromUtf8(values[0]->bv_val, int(values[0]->bv_len));
    ldap_value_free_len(values);
    return out;
}

bool disabled(LDAP* ld, LDAPMessage* entry) {
    bool ok = false;
    const qlonglong control = firstValue(ld, entry, "userAccountControl").toLongLong(&ok);
    if (ok && (control & 0x2)) return true;
    if (!firstValue(ld, entry, "pwdAccountLockedTime").isEmpty()) return true;
    const qlonglong expire = firstValue(ld, entry, "shadowExpire").toLongLong(&ok);
    const qlonglong today = QDate(1970, 1, 1).daysTo(QDate::currentDate());
    return ok && expire > 0 && expire <= today;
}

Account accountOf(LDAP* ld, LDAPMessage* entry, const LdapConfig& c) {
    Account a;
    a.name = firstValue(ld, entry, c.nameAttribute.toUtf8().constData());
    if (a.name.isEmpty()) a.name = firstValue(ld, entry, "sAMAccountName");
    a.fullName = firstValue(ld, entry, "displayName");
    if (a.fullName.isEmpty()) a.fullName = firstValue(ld, entry, "cn");
    a.description = firstValue(ld, entry, "description");
    a.disabled = disabled(ld, entry);
    return a;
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
void search(const LdapConfig& c, const QByteArray& filter, int sizeLimit,
            const std::function<void(const Account&)>& take) {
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
    timeval timeout{c.timeoutSeconds, 0};
    QDeadlineTimer deadline(qint64(c.deadlineSeconds) * 1000);
    int entries = 0;
    const auto tooMuch = [&](const QString& what) {
        if (cookie.bv_val) ber_memfree(cookie.bv_val);
        throw Failure{Lookup::Failed, LDAP_SIZELIMIT_EXCEEDED, what};
    };
    for (int pages = 0;; ++pages) {
        if (pages >= c.maxPages)
            tooMuch(QStringLiteral("The directory answers with more than %1 pages.").arg(c.maxPages));
        if (deadline.hasExpired())
            tooMuch(QStringLiteral("The directory did not finish its answer within %1 seconds.").arg(c.deadlineSeconds));
        timeout.tv_sec = std::max<long>(1, std::min<long>(c.timeoutSeconds, deadline.remainingTime() / 1000 + 1));
        LDAPControl* page = nullptr;
        int rc = ldap_create_page_control(ld.get(), c.pageSize, &cookie, 0, &page);
        if (rc != LDAP_SUCCESS) throw failureOf(rc);
        LDAPControl* controls[] = {page, nullptr};
        LDAPMessage* rawResult = nullptr;
        rc = ldap_search_ext_s(ld.get(), base.constData(), LDAP_SCOPE_SUBTREE, filter.constData(), attrs.data(), 0,
                               controls, nullptr, &timeout, sizeLimit, &rawResult);
        ldap_control_free(page);
        Message result(rawResult);
        if (rc != LDAP_SUCCESS && rc != LDAP_SIZELIMIT_EXCEEDED) {
            if (cookie.bv_val) ber_memfree(cookie.bv_val);
            throw failureOf(rc);
        }
        for (LDAPMessage* e = ldap_first_entry(ld.get(), result.get()); e; e = ldap_next_entry(ld.get(), e)) {
            if (++entries > c.maxEntries)
                tooMuch(QStringLiteral("The directory lists more than %1 accounts.").arg(c.maxEntries));
            const Account a = accountOf(ld.get(), e, c);
            if (!a.name.isEmpty()) take(a);
        }
        if (cookie.bv_val) {
            ber_memfree(cookie.bv_val);
            cookie = {0, nullptr};
        }
        LDAPControl** returned = nullptr;
        int err = LDAP_SUCCESS;
        if (ldap_parse_result(ld.get(), result.get(), &err, nullptr, nullptr, nullptr, &returned, 0) !=
            LDAP_SUCCESS)
            break;
        LDAPControl* response = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr);
        ber_int_t estimate = 0;
        if (response) ldap_parse_pageresponse_control(ld.get(), response, &estimate, &cookie);
        ldap_controls_free(returned);
        if (!cookie.bv_val || cookie.bv_len == 0) break;
    }
}

} // namespace

LdapDirectory::LdapDirectory(LdapConfig config) : config_(std::move(config)) {}

Lookup LdapDirectory::findUser(const QString&, const QString& user) const {
    Lookup r;
    try {
        const QByteArray filter = "(&" + config_.filter.toUtf8() + "(" + config_.nameAttribute.toUtf8() + "=" +
                                  escaped(user) + "))";
        search(config_, filter, 2, [&](const Account& a) {
            if (r.status != Lookup::Found && a.name == user) {
                r.status = Lookup::Found;
                r.account = a;
            }
        });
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
        search(config_, config_.filter.toUtf8(), config_.maxEntries + 1, [&](const Account& a) { l.accounts << a; });
    } catch (const Failure& f) {
        l.status = f.status;
        l.errorNumber = f.number;
        l.errorDescription = f.description;
        l.accounts.clear();
    }
    return l;
}

} // namespace mirl::directory
