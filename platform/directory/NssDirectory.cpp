/*
 * Reads accounts from the system name service through the reentrant passwd calls and turns each
 * entry into an Account. findUser tries qualified names through lookOne, which grows its buffer on
 * ERANGE and accepts an entry only when its name matches the one asked for. listUsers walks the
 * whole passwd enumeration and keeps the user numbers in the range read from login.defs. It counts
 * the size of what it keeps against the megabyte limit. failure turns error codes from the calls
 * into Failed or Unreachable results.
 */
#include "platform/directory/NssDirectory.h"

#include "platform/base/MirlError.h"
#include "platform/directory/AccountName.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace mirl::directory {
namespace {

// The account of an entry; its name is null, and *why says so, when the
// rule of account names does not take the name exactly as the system holds
// it (a decoder would drop a leading U+FEFF and name another account).
Account accountOf(const passwd& pw, QString* why) {
    Account a;
    a.name = accountNameOf(QByteArray(pw.pw_name), why);
    // A null GECOS pointer reads as empty. For "Jo Smith,Room 4,,555-1234" the full name is "Jo
    // Smith" and the description is "Room 4, 555-1234", because empty fields are dropped.
    const QStringList gecos = QString::fromUtf8(pw.pw_gecos ? pw.pw_gecos : "").split(QLatin1Char(','));
    a.fullName = plainText(gecos.value(0).trimmed());
    QStringList rest;
    for (int i = 1; i < gecos.size(); ++i)
        if (!gecos[i].trimmed().isEmpty()) rest << gecos[i].trimmed();
    a.description = plainText(rest.join(QStringLiteral(", ")));
    const QString shell = QFile::decodeName(pw.pw_shell ? pw.pw_shell : "");
    // Only the end of the path is tested, so "/usr/sbin/nologin" and "/bin/false" both mark the
    // account as disabled.
    a.disabled = shell.endsWith(QLatin1String("/nologin")) || shell.endsWith(QLatin1String("/false"));
    return a;
}

Lookup failure(int rc) {
    Lookup r;
    // Errors of the network kind become Unreachable and every other code becomes Failed. Both keep
    // the number and the system's text for it.
    if (rc == EHOSTUNREACH || rc == ENETUNREACH || rc == ECONNREFUSED || rc == ETIMEDOUT || rc == ENETDOWN)
        r.status = Lookup::Unreachable;
    else
        r.status = Lookup::Failed;
    r.errorNumber = rc;
    r.errorDescription = QString::fromLocal8Bit(std::strerror(rc));
    return r;
}

std::vector<char> buffer() {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system sets no bound, and that case gives a 4096-byte buffer.
    return std::vector<char>(size > 0 ? size_t(size) : 4096);
}

Lookup lookOne(const QString& name) {
    const QByteArray n = name.toUtf8();
    std::vector<char> buf = buffer();
    passwd pw{};
    passwd* found = nullptr;
    int rc = 0;
    // Each ERANGE doubles the buffer up to 1 MiB. An entry that is still too large leaves found
    // null with rc set to ERANGE, which falls through to failure.
    while ((rc = ::getpwnam_r(n.constData(), &pw, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (found) {
        Lookup r;
        QString why;
        r.account = accountOf(pw, &why);
        // An entry whose name is not the one asked for, byte for byte, is no
        // account of that name.
        if (r.account.name.isNull() || r.account.name.toUtf8() != n) return Lookup{};
        r.status = Lookup::Found;
        return r;
    }
    // getpwnam_r names several codes for "no such user".
    if (rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) return Lookup{};
    return failure(rc);
}

// UID_MIN and UID_MAX of login.defs.
std::pair<uid_t, uid_t> personRange() {
    // These defaults stay when the file is missing or names neither key.
    uid_t low = 1000, high = 60000;
    QFile defs(QStringLiteral("/etc/login.defs"));
    if (defs.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&defs);
        while (!in.atEnd()) {
            // "UID_MIN   1000" simplifies to two words. A commented "#UID_MIN 500" has "#UID_MIN"
            // as its first word and is ignored. A value that is not a decimal number is skipped,
            // and a later line overrides an earlier one.
            const QStringList words = in.readLine().simplified().split(QLatin1Char(' '));
            bool ok = false;
            if (words.size() < 2) continue;
            const uint value = words[1].toUInt(&ok);
            if (!ok) continue;
            if (words[0] == QLatin1String("UID_MIN")) low = value;
            if (words[0] == QLatin1String("UID_MAX")) high = value;
        }
    }
    return {low, high};
}

} // namespace

Lookup NssDirectory::findUser(const QString& domain, const QString& user) const {
    QStringList names;
    const QString d = domain.trimmed();
    // For domain "CORP" and user "jo" the names tried are "jo@CORP", then "CORP\jo", then "jo".
    if (!d.isEmpty()) names << user + QLatin1Char('@') + d << d + QLatin1Char('\\') + user;
    names << user;
    Lookup last;
    for (const QString& n : names) {
        last = lookOne(n);
        // Any answer other than NotFound ends the search, failures included. An unreachable
        // directory on a qualified form therefore stops the search before the plain name is tried.
        if (last.status != Lookup::NotFound) return last;
    }
    return last;
}

QStringList NssDirectory::domains() const {
    return {};
}

Listing NssDirectory::listUsers(const QString&) const {
    Listing l;
    try {
        // A MirlError thrown here yields a Failed listing with its number and text, before any
        // entry is read.
        requireNameRule();
    } catch (const MirlError& e) {
        l.status = Lookup::Failed;
        l.errorNumber = e.number();
        l.errorDescription = e.description();
        return l;
    }
    const auto [low, high] = personRange();
    std::vector<char> buf = buffer();
    // This is the limit in bytes: 2 megabytes give 2097152.
    const qint64 maxBytes = qint64(maxMegabytes_) << 20;
    qint64 kept = 0;
    ::setpwent();
    // The loop reads the process-wide enumeration that setpwent has just rewound. endpwent after
    // the loop releases it on every way out.
    for (;;) {
        passwd pw{};
        passwd* got = nullptr;
        const int rc = ::getpwent_r(&pw, buf.data(), buf.size(), &got);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // The end of the list shows either as ENOENT or as success with no entry.
        if (rc == ENOENT || (rc == 0 && !got)) break;
        if (rc != 0) {
            const Lookup f = failure(rc);
            l.status = f.status;
            l.errorNumber = f.errorNumber;
            l.errorDescription = f.errorDescription;
            break;
        }
        // Numbers outside the range, such as 0 for root, are skipped and do not count toward the
        // limit.
        if (pw.pw_uid < low || pw.pw_uid > high) continue;
        QString why;
        // A refused name is reported cut to kMaxAccountName * 4 bytes, the most that many
        // characters take in UTF-8.
        const Account a = accountOf(pw, &why);
        // A name that is not an account name is left out, and told.
        const LeftOut out{why.isEmpty() ? QString() : givenName(QByteArray(pw.pw_name).left(kMaxAccountName * 4)),
                          why};
        // Kept accounts and left-out names both count toward the limit. The first entry that
        // passes it stops the listing with EFBIG.
        kept += why.isEmpty() ? keptSize(a) : keptSize(out);
        if (kept > maxBytes) {
            l.status = Lookup::Failed;
            l.errorNumber = EFBIG;
            l.errorDescription = listingTooLarge(maxMegabytes_);
            break;
        }
        if (why.isEmpty())
            l.accounts << a;
        else
            l.leftOut << out;
    }
    ::endpwent();
    // Any status other than Found empties both lists, so a failed listing never carries the
    // entries read before the failure.
    if (l.status != Lookup::Found) {
        l.accounts.clear();
        l.leftOut.clear();
    }
    return l;
}

} // namespace mirl::directory
