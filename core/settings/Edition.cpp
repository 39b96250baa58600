/*
 * Keeps the running edition in one file-local variable, Full until setEdition is called, and
 * passes the matching title to the message-box style each time it is set.
 */
#include "core/settings/Edition.h"

#include "core/Rights.h"
#include "core/settings/AppSettings.h"
#include "platform/ui/BoxStyle.h"

namespace mirl::core {
namespace {
Edition g_edition = Edition::Full;
}

QString titleOf(Edition e) {
    return QString::fromLatin1(e == Edition::Viewer ? kViewerEditionTitle : kFullEditionTitle);
}

Edition edition() {
    return g_edition;
}

void setEdition(Edition e) {
    g_edition = e;
    ui::setProgramTitle(titleOf(e));
}

bool permitted(const Rights& rights, bool flag) {
    return isFull() && (rights.PermAdmin || flag);
}

} // namespace mirl::core
