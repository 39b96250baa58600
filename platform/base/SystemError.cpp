/*
 * Maps errno values onto the shared error numbers and builds or throws the matching MirlError.
 */
#include "platform/base/SystemError.h"

#include <cerrno>
#include <cstring>

namespace mirl {

long systemErrorNumber(int e, Missing missing) {
    switch (e) {
    case EACCES:
    case EPERM:
    case EROFS:
        return err::PermissionDenied;
    case ENOENT:
    case ENOTDIR:
        // For example, ENOENT gives 76 by default and 53 when the caller passes Missing::File.
        return missing == Missing::File ? err::FileNotFound : err::PathNotFound;
    case EEXIST:
        return err::FileAlreadyExists;
    default:
        return err::PathFileAccess;
    }
}

QString systemErrorText(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
}

MirlError systemError(int e, const QString& source, const QString& what, Missing missing) {
    // The caller's text and the system's are joined; e.g. "Opening x" with EEXIST gives number 58
    // and "Opening x: " followed by strerror's text.
    return MirlError(systemErrorNumber(e, missing), source, what + QStringLiteral(": ") + systemErrorText(e));
}

void throwSystemError(int e, const QString& source, const QString& what, Missing missing) {
    throw systemError(e, source, what, missing);
}

} // namespace mirl
