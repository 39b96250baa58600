#include "platform/directory/LdapReader.h"

#include "platform/directory/AccountName.h"

#include <QDate>

#include <ldap.h>

#include <cerrno>

namespace mirl::directory::ldapread {

namespace {

QByteArray firstRaw(LDAP* ld, LDAPMessage* entry, const char* attribute) {
    berval** values = ldap_get_values_len(ld, entry, attribute);
    if (!values) return {};
    QByteArray out;
    if (values[0]) out = QByteArray(values[0]->bv_val, qsizetype(values[0]->bv_len));
    ldap_value_free_len(values);
    return out;
}

QString firstValue(LDAP* ld, LDAPMessage* entry, const char* attribute) {
    return QString::fromUtf8(firstRaw(ld, entry, attribute));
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

} // namespace

std::optional<Account> accountOf(LDAP* ld, LDAPMessage* entry, const QString& nameAttribute, bool* badName) {
    *badName = false;
    QByteArray raw = firstRaw(ld, entry, nameAttribute.toUtf8().constData());
    if (raw.isEmpty()) raw = firstRaw(ld, entry, "sAMAccountName");
    if (raw.isEmpty()) return std::nullopt;
    Account a;
    a.name = accountNameOf(raw);
    if (a.name.isNull()) {
        *badName = true;
        return std::nullopt;
    }
    a.fullName = firstValue(ld, entry, "displayName");
    if (a.fullName.isEmpty()) a.fullName = firstValue(ld, entry, "cn");
    a.description = firstValue(ld, entry, "description");
    a.disabled = disabled(ld, entry);
    return a;
}

LDAPMessage* readPage(LDAP* ld, int msgid, const QString& nameAttribute, const Bounds& bounds, PageResult& seen,
                      const std::function<void(const Account&)>& take) {
    const auto fail = [&](Lookup::Status status, long number, const QString& why) {
        ldap_abandon_ext(ld, msgid, nullptr, nullptr);
        throw Failure{status, number, why};
    };
    while (true) {
        if (bounds.deadline.hasExpired())
            fail(Lookup::Failed, LDAP_TIMEOUT,
                 QStringLiteral("The directory did not finish its answer within %1 seconds.").arg(bounds.deadlineSeconds));
        const qint64 left = bounds.deadline.remainingTime();
        const qint64 waitMs = left < 0 ? qint64(bounds.timeoutSeconds) * 1000
                                       : std::min<qint64>(qint64(bounds.timeoutSeconds) * 1000, left);
        timeval wait{time_t(waitMs / 1000), suseconds_t((waitMs % 1000) * 1000)};
        LDAPMessage* raw = nullptr;
        errno = 0;
        const int type = ldap_result(ld, msgid, LDAP_MSG_ONE, &wait, &raw);
        const int cause = errno;
        if (type == 0 && raw) {
            // A message whose type is no type at all (tag 0), not a timeout.
            ldap_msgfree(raw);
            fail(Lookup::Failed, LDAP_DECODING_ERROR, QStringLiteral("The directory's answer is malformed."));
        }
        if (type == 0) {
            if (bounds.deadline.hasExpired()) continue; // said above
            fail(Lookup::Unreachable, LDAP_TIMEOUT,
                 QStringLiteral("The directory stopped answering for %1 seconds.").arg(bounds.timeoutSeconds));
        }
        if (type < 0) {
            int rc = LDAP_SERVER_DOWN;
            ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &rc);
            ldap_abandon_ext(ld, msgid, nullptr, nullptr);
            // liblber refuses a message past the limit with ERANGE and the
            // connection is then dropped: "Can't contact LDAP server" says
            // nothing of what happened.
            if (cause == ERANGE)
                throw Failure{Lookup::Failed, rc,
                              QStringLiteral("The directory sent an entry larger than %1 MB; the listing stops there.")
                                  .arg(kMaxMessage >> 20)};
            throw Failure{Lookup::Unreachable, rc, QString::fromUtf8(ldap_err2string(rc))};
        }
        if (type == LDAP_RES_SEARCH_RESULT) return raw;
        if (type == LDAP_RES_SEARCH_ENTRY) {
            if (++seen.entries > bounds.maxEntries) {
                ldap_msgfree(raw);
                fail(Lookup::Failed, LDAP_SIZELIMIT_EXCEEDED,
                     QStringLiteral("The directory lists more than %1 accounts.").arg(bounds.maxEntries));
            }
            bool badName = false;
            const std::optional<Account> a = accountOf(ld, raw, nameAttribute, &badName);
            if (badName) ++seen.refused;
            if (a) take(*a);
        }
        // References and intermediate answers carry no account.
        ldap_msgfree(raw);
    }
}

} // namespace mirl::directory::ldapread
