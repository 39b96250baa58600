#pragma once
// One reading of the system's error numbers (errno) for every layer that
// touches files, so a refusal means the same wherever it happens:
//   70 (permission denied): no permission (EACCES, EPERM) or a read-only
//      file system (EROFS);
//   76 (path not found): a folder of the path is missing or is no folder
//      (ENOENT, ENOTDIR); a caller that names a file it expected may call a
//      missing file 53 (file not found) instead;
//   58 (file already exists): EEXIST;
//   75 (path/file access error): anything else.
// The description is "<what>: <the system's text>".

#include "platform/base/MirlError.h"

#include <QString>

namespace mirl {

enum class Missing {
    Path, // 76
    File, // 53
};

long systemErrorNumber(int e, Missing missing = Missing::Path);
MirlError systemError(int e, const QString& source, const QString& what, Missing missing = Missing::Path);
[[noreturn]] void throwSystemError(int e, const QString& source, const QString& what,
                                   Missing missing = Missing::Path);

// The system's text for `e`, in the locale's encoding.
QString systemErrorText(int e);

} // namespace mirl
