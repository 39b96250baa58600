#include "platform/directory/NssDirectory.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace mirl::directory {
namespace {

Lookup lookOne(const QString& name) {
    Lookup r;
    const QByteArray n = QFile::encodeName(name);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? size_t(size) : 4096);
    passwd pw{};
    passwd* found = nullptr;
    int rc = 0;
    while ((rc = ::getpwnam_r(n.constData(), &pw, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    if (found) {
        r.status = Lookup::Found;
        r.account.name = QFile::decodeName(pw.pw_name);
        r.account.fullName =
            QString::fromUtf8(pw.pw_gecos ? pw.pw_gecos : "").section(QLatin1Char(','), 0, 0);
        return r;
    }
    // getpwnam_r names several codes for "no such user".
    if (rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) {
        r.status = Lookup::NotFound;
        return r;
    }
    if (rc == EHOSTUNREACH || rc == ENETUNREACH || rc == ECONNREFUSED || rc == ETIMEDOUT || rc == ENETDOWN)
        r.status = Lookup::Unreachable;
    else
        r.status = Lookup::Failed;
    r.errorNumber = rc;
    r.errorDescription = QString::fromLocal8Bit(std::strerror(rc));
    return r;
}

} // namespace

Lookup NssDirectory::findUser(const QString& domain, const QString& user) const {
    QStringList names;
    const QString d = domain.trimmed();
    if (!d.isEmpty()) names << user + QLatin1Char('@') + d << d + QLatin1Char('\\') + user;
    names << user;
    Lookup last;
    for (const QString& n : names) {
        last = lookOne(n);
        if (last.status != Lookup::NotFound) return last;
    }
    return last;
}

} // namespace mirl::directory
