/*
 * Replaces global new and delete so that, while a watch is active, freed blocks are filled with a
 * pattern and held in a fixed array instead of being released; stop() turns watching off, checks
 * each held block for a changed byte, releases them all and describes what it found. keep() and
 * stop() share the array, count and overflow flag under one mutex, and the atomic flag lets delete
 * skip the lock when no watch runs.
 */
#include "tests/support/FreedMemoryWatch.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define MIRL_FREED_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRL_FREED_UNDER_ASAN 1
#endif
#endif

namespace mirl::test {
namespace {

constexpr unsigned char kFreedByte = 0xA7;
// Far more than a window and all it holds free as it goes; past it the watch
// says it overflowed rather than look at part.
constexpr std::size_t kMostKept = std::size_t(1) << 18;

std::atomic<bool> g_watching{false};
// delete runs on every thread; nothing here allocates.
std::mutex g_keptLock;
// A static array, so keeping a block inside delete never allocates.
void* g_kept[kMostKept];
std::size_t g_keptCount = 0;
bool g_overflowed = false;

[[maybe_unused]] bool keep(void* p) {
    if (!p || !g_watching.load(std::memory_order_acquire)) return false;
    const std::lock_guard lock(g_keptLock);
    // Checked again under the lock: stop() may have ended the watch between the first check and
    // taking the lock, and a block kept then would never be looked at or freed.
    if (!g_watching.load(std::memory_order_relaxed)) return false;
    if (g_keptCount == kMostKept) {
        g_overflowed = true;
        return false;
    }
    // Fills the whole usable size, which may exceed what was asked for; stop() checks the same
    // span.
    std::memset(p, kFreedByte, malloc_usable_size(p));
    g_kept[g_keptCount++] = p;
    return true;
}

} // namespace

#ifdef MIRL_FREED_UNDER_ASAN
const bool FreedMemoryWatch::kKeeps = false;
#else
const bool FreedMemoryWatch::kKeeps = true;
#endif

FreedMemoryWatch::FreedMemoryWatch() {
    const std::lock_guard lock(g_keptLock);
    g_keptCount = 0;
    g_overflowed = false;
    g_watching.store(kKeeps, std::memory_order_release);
}

FreedMemoryWatch::~FreedMemoryWatch() {
    if (!stopped_) stop();
}

FreedMemoryWatch::Seen FreedMemoryWatch::stop() {
    stopped_ = true;
    Seen seen;
    std::size_t count = 0;
    {
        const std::lock_guard lock(g_keptLock);
        g_watching.store(false, std::memory_order_release);
        count = g_keptCount;
        g_keptCount = 0;
    }
    std::size_t written = 0;
    std::string first;
    for (std::size_t i = 0; i < count; ++i) {
        auto* bytes = static_cast<unsigned char*>(g_kept[i]);
        const std::size_t size = malloc_usable_size(bytes);
        for (std::size_t at = 0; at < size; ++at)
            if (bytes[at] != kFreedByte) {
                if (written++ == 0)
                    first = "a block of " + std::to_string(size) + " bytes, at byte " + std::to_string(at);
                break;
            }
        // Released with free directly, since new took it from malloc.
        std::free(bytes);
    }
    seen.kept = count;
    if (written > 0)
        seen.written = std::to_string(written) + " of " + std::to_string(count) +
                       " blocks freed while watched were written after their free, first " + first;
    if (g_overflowed)
        seen.written +=
            (seen.written.empty() ? "" : "; ") + std::string("more blocks were freed than the watch keeps");
    return seen;
}

} // namespace mirl::test

#ifndef MIRL_FREED_UNDER_ASAN
// The program's own new and delete, so that delete can keep a block back.
void* operator new(std::size_t size) {
    // Zero becomes one so that a zero-byte new still asks malloc for a real block that delete can
    // keep.
    if (size == 0) size = 1;
    for (;;) {
        if (void* p = std::malloc(size)) return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* p) noexcept {
    if (!mirl::test::keep(p)) std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
#endif
