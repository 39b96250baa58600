/*
 * Holds one unowned, process-wide directory pointer; lookups go to it when set, else to an NSS
 * directory built on first use.
 */
#include "platform/directory/Directory.h"

#include "platform/directory/NssDirectory.h"

namespace mirl::directory {
namespace {
const Directory* g_installed = nullptr;
} // namespace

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
