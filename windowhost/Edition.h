#pragma once
// The two editions of the main program are one code base that differs only
// in the program title. Every edition test asks edition(), never the title.
// The edition is core's (core/settings/Edition.h), so that logic asks it
// without a window; the windows name it here as ever.

#include "core/settings/Edition.h"

#include <QString>

namespace mirl::windowhost {

using Edition = core::Edition;
using core::edition;
using core::isFull;
using core::isViewer;
using core::setEdition;
using core::titleOf;

// The running program's version, as the splash and about windows show it.
struct Version {
    int major = 0;
    int minor = 0;
    int revision = 0;
};
Version programVersion();
// "major.minor.revision", decimal, no padding.
QString versionText();

} // namespace mirl::windowhost
