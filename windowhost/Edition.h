#pragma once
// The two editions of the main program are one code base that differs only
// in the program title. Every edition test asks edition(), never the title.

#include <QString>

namespace mirl::shell {

enum class Edition { Full, Viewer };

// "Mirl 2004" or "Mirl 2004 Viewer".
QString titleOf(Edition e);

// The edition of the running program (the full one until set).
Edition edition();
// Sets the edition and the title every message box carries.
void setEdition(Edition e);

inline bool isViewer() {
    return edition() == Edition::Viewer;
}
inline bool isFull() {
    return edition() == Edition::Full;
}

// The running program's version, as the splash and about windows show it.
struct Version {
    int major = 0;
    int minor = 0;
    int revision = 0;
};
Version programVersion();
// "major.minor.revision", decimal, no padding.
QString versionText();

} // namespace mirl::shell
