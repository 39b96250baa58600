#include "platform/directory/LdapReader.h"

#include "platform/base/PeerAction.h"
#include "platform/directory/AccountName.h"

#include <QDate>

#include <ldap.h>

#include <algorithm>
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

// The kinds of message a search is answered with.
bool knownAnswer(int type) {
    return type == LDAP_RES_SEARCH_ENTRY || type == LDAP_RES_SEARCH_RESULT ||
           type == LDAP_RES_SEARCH_REFERENCE || type == LDAP_RES_INTERMEDIATE;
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

std::optional<Account> accountOf(LDAP* ld, LDAPMessage* entry, const QString& nameAttribute,
                                 std::optional<LeftOut>* leftOut) {
    leftOut->reset();
    QByteArray raw = firstRaw(ld, entry, nameAttribute.toUtf8().constData());
    if (raw.isEmpty()) raw = firstRaw(ld, entry, "sAMAccountName");
    if (raw.isEmpty()) return std::nullopt;
    Account a;
    QString why;
    a.name = accountNameOf(raw, &why);
    if (a.name.isNull()) {
        // What the box shows of it: as much as a name may be, read as text
        // with every character kept.
        *leftOut = LeftOut{givenName(raw.left(qsizetype(kMaxAccountName) * 4)), why};
        return std::nullopt;
    }
    a.fullName = plainText(firstValue(ld, entry, "displayName"));
    if (a.fullName.isEmpty()) a.fullName = plainText(firstValue(ld, entry, "cn"));
    a.description = plainText(firstValue(ld, entry, "description"));
    a.disabled = disabled(ld, entry);
    return a;
}

qint64 sizeOf(const Account& a) {
    return keptSize(a);
}

LDAPMessage* readPage(LDAP* ld, int msgid, const QString& nameAttribute, const Bounds& bounds, PageResult& seen,
                      const std::function<void(const Account&)>& take) {
    const auto fail = [&](Lookup::Status status, long number, const QString& why) {
        ldap_abandon_ext(ld, msgid, nullptr, nullptr);
        throw Failure{status, number, why};
    };
    const qint64 silenceMs = qint64(bounds.timeoutSeconds) * 1000;
    QDeadlineTimer silence(silenceMs); // until the next message must have come
    while (true) {
        if (PeerAction::currentCancelled())
            fail(Lookup::Failed, LDAP_USER_CANCELLED, QStringLiteral("The listing was cancelled."));
        if (bounds.deadline.hasExpired())
            fail(Lookup::Failed, LDAP_TIMEOUT,
                 QStringLiteral("The directory did not finish its answer within %1 seconds.").arg(bounds.deadlineSeconds));
        // The directory was reached and answered: its silence is not a
        // missing network.
        if (silence.hasExpired())
            fail(
                Lookup::Failed, LDAP_TIMEOUT,
                QStringLiteral("The directory stopped answering for %1 seconds.").arg(bounds.timeoutSeconds));
        // A short wait at a time, so that a cancel is seen soon.
        qint64 waitMs = std::min<qint64>(kCancelLookMs, silence.remainingTime());
        if (!bounds.deadline.isForever()) waitMs = std::min(waitMs, bounds.deadline.remainingTime());
        waitMs = std::max<qint64>(waitMs, 1);
        timeval wait{time_t(waitMs / 1000), suseconds_t((waitMs % 1000) * 1000)};
        LDAPMessage* raw = nullptr;
        errno = 0;
        const int type = ldap_result(ld, msgid, LDAP_MSG_ONE, &wait, &raw);
        const int cause = errno;
        if (raw && !knownAnswer(type)) {
            // libldap hands over a message of any tag; a tag that is not
            // an answer to a search (0 or one read as negative among them)
            // is neither a timeout nor a broken connection.
            ldap_msgfree(raw);
            fail(Lookup::Failed, LDAP_DECODING_ERROR,
                 QStringLiteral("The directory's answer is malformed: a message of unknown kind (tag 0x%1).")
                     .arg(uint(type), 0, 16));
        }
        if (type == 0) continue; // the bounds above say whether to wait on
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
            if (rc == LDAP_SUCCESS) rc = LDAP_SERVER_DOWN; // no cause was set: the connection broke
            throw Failure{Lookup::Unreachable, rc, QString::fromUtf8(ldap_err2string(rc))};
        }
        silence = QDeadlineTimer(silenceMs);
        if (type == LDAP_RES_SEARCH_RESULT) return raw;
        if (type == LDAP_RES_SEARCH_ENTRY) {
            if (++seen.entries > bounds.maxEntries) {
                ldap_msgfree(raw);
                fail(Lookup::Failed, LDAP_SIZELIMIT_EXCEEDED,
                     QStringLiteral("The directory lists more than %1 accounts.").arg(bounds.maxEntries));
            }
            std::optional<LeftOut> leftOut;
            const std::optional<Account> a = accountOf(ld, raw, nameAttribute, &leftOut);
            ldap_msgfree(raw);
            seen.bytes += a ? sizeOf(*a) : leftOut ? keptSize(*leftOut) : 0;
            if (seen.bytes > bounds.maxBytes)
                fail(Lookup::Failed, LDAP_SIZELIMIT_EXCEEDED, listingTooLarge(bounds.maxBytes >> 20));
            if (leftOut) seen.leftOut << *leftOut;
            if (a) take(*a);
            continue;
        }
        // References and intermediate answers carry no account.
        ldap_msgfree(raw);
    }
}

} // namespace mirl::directory::ldapread
