#pragma once
// Which edition of the main program runs: the full one or the viewer, one
// code base that differs in the program title. The rules of logic (which
// commands a user may run, who may rewrite a page) ask it here; the program
// sets it once at start.

#include <QString>

namespace mirl::core {

struct Rights;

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

// Whether a command that needs right `flag` (PermAdd, PermDel, PermEdit ...)
// may run or be enabled: the administrator flag or that flag, and never in
// the viewer edition, which stays read-only.
bool permitted(const Rights& rights, bool flag);

} // namespace mirl::core
