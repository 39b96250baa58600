#include "windowhost/Edition.h"

#include "core/settings/AppSettings.h"
#include "platform/ui/Prompt.h"

namespace mirl::shell {
namespace {
Edition g_edition = Edition::Full;
}

QString titleOf(Edition e) {
    return QString::fromLatin1(e == Edition::Viewer ? core::kViewerEditionTitle : core::kFullEditionTitle);
}

Edition edition() {
    return g_edition;
}

void setEdition(Edition e) {
    g_edition = e;
    ui::setProgramTitle(titleOf(e));
}

Version programVersion() {
    return {MIRL_VERSION_MAJOR, MIRL_VERSION_MINOR, MIRL_VERSION_PATCH};
}

QString versionText() {
    const Version v = programVersion();
    return QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.revision);
}

} // namespace mirl::shell
