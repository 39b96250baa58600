/*
 * Builds the program version from the MIRL_VERSION_ build values and formats it without padding,
 * for example 2.10.3.
 */
#include "windowhost/Edition.h"

namespace mirl::windowhost {

Version programVersion() {
    return {MIRL_VERSION_MAJOR, MIRL_VERSION_MINOR, MIRL_VERSION_PATCH};
}

QString versionText() {
    const Version v = programVersion();
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.revision);
}

} // namespace mirl::windowhost
