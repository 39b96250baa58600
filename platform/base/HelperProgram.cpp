/*
 * Finds a helper program beside the library holding this code, locating that library by dladdr on
 * this very function.
 */
#include "platform/base/HelperProgram.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace mirl {

QString helperProgram(const QString& name) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&helperProgram), &info) == 0 || !info.dli_fname) return name;
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + QLatin1Char('/') + name;
}

} // namespace mirl
