#include "platform/base/Account.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace mirl::account {

QString current() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? size_t(size) : 4096);
    passwd pw{};
    passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    return found ? QFile::decodeName(pw.pw_name) : QString();
}

} // namespace mirl::account
