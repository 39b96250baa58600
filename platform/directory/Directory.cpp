#include "platform/directory/Directory.h"

#include "platform/directory/NssDirectory.h"

namespace mirl::directory {
namespace {
const Directory* g_installed = nullptr;
} // namespace

qint64 keptSize(const Account& a) {
    return qint64(sizeof(Account)) + 2 * (a.name.size() + a.fullName.size() + a.description.size());
}

QString listingTooLarge(qint64 megabytes) {
    return QStringLiteral("The directory's accounts come to more than %1 MB; the listing stops there.")
        .arg(megabytes);
}

const Directory& directory() {
    static const NssDirectory nss;
    return g_installed ? *g_installed : nss;
}

const Directory* installedDirectory() {
    return g_installed;
}

const Directory* setDirectory(const Directory* d) {
    const Directory* old = g_installed;
    g_installed = d;
    return old;
}

} // namespace mirl::directory
