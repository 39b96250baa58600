#include "platform/base/Account.h"

#include <QByteArray>
#include <QStringDecoder>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace mirl::account {

QByteArray currentRaw() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? size_t(size) : 4096);
    passwd pw{};
    passwd* found = nullptr;
    while (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    return found ? QByteArray(pw.pw_name) : QByteArray();
}

QString current() {
    // Every character the system holds, a leading U+FEFF too (a decoder
    // that drops it would name another account).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(currentRaw());
}

} // namespace mirl::account
