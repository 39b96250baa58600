// The streams libtiff reads and writes through: files read with pread (no
// memory mapping, so a file truncated by someone else cannot crash us), pages
// we encode in memory, and page files put together in memory.

#include "platform/imaging/TiffInternal.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace mirl::imaging::detail {

namespace {

tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemStream*>(h);
    const qint64 avail = m->data.size() - m->pos;
    if (n <= 0 || avail <= 0) return 0;
    if (n > avail) n = tmsize_t(avail);
    std::memcpy(buf, m->data.constData() + m->pos, size_t(n));
    m->pos += n;
    return n;
}

tmsize_t memWrite(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemStream*>(h);
    if (n <= 0) return 0;
    const qint64 end = m->pos + n;
    if (end > m->data.size()) {
        const qint64 old = m->data.size();
        if (end > m->data.capacity()) m->data.reserve(std::max(end, 2 * m->data.capacity()));
        m->data.resize(end);
        if (m->pos > old) std::memset(m->data.data() + old, 0, size_t(m->pos - old));
    }
    std::memcpy(m->data.data() + m->pos, buf, size_t(n));
    m->pos = end;
    return n;
}

// Where a seek lands, from the stream's position and size; -1 before the start.
qint64 seekTarget(qint64 pos, qint64 size, toff_t off, int whence) {
    const qint64 base = whence == SEEK_CUR ? pos : whence == SEEK_END ? size : 0;
    const qint64 target = base + qint64(off);
    return target < 0 ? -1 : target;
}

toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemStream*>(h);
    const qint64 target = seekTarget(m->pos, m->data.size(), off, whence);
    if (target < 0) return toff_t(-1);
    m->pos = target;
    return toff_t(target);
}

int memClose(thandle_t h) {
    auto* m = static_cast<MemStream*>(h);
    if (m->owned) delete m;
    return 0;
}
toff_t memSize(thandle_t h) {
    return toff_t(static_cast<MemStream*>(h)->data.size());
}
int noMap(thandle_t, void**, toff_t*) {
    return 0;
}
void noUnmap(thandle_t, void*, toff_t) {}

// Reads through pread with a small cache, so the many little reads of a
// directory cost one call; large reads (strips) go straight to the caller.
struct FdStream {
    std::shared_ptr<FileHandle> file;
    qint64 pos = 0;
    qint64 cacheAt = 0;
    qint64 cacheLen = 0;
    char cache[16384];
};

tmsize_t fdRead(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<FdStream*>(h);
    if (n <= 0) return 0;
    if (n >= tmsize_t(sizeof s->cache)) {
        const qint64 got = preadFull(s->file->fd, static_cast<char*>(buf), n, s->pos);
        if (got > 0) s->pos += got;
        return tmsize_t(got);
    }
    if (s->pos < s->cacheAt || s->pos + n > s->cacheAt + s->cacheLen) {
        const qint64 got = preadFull(s->file->fd, s->cache, qint64(sizeof s->cache), s->pos);
        if (got < 0) return -1;
        s->cacheAt = s->pos;
        s->cacheLen = got;
    }
    const qint64 avail = std::min<qint64>(n, s->cacheAt + s->cacheLen - s->pos);
    if (avail <= 0) return 0;
    std::memcpy(buf, s->cache + (s->pos - s->cacheAt), size_t(avail));
    s->pos += avail;
    return tmsize_t(avail);
}

tmsize_t fdWrite(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t fdSeek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<FdStream*>(h);
    const qint64 target = seekTarget(s->pos, s->file->size, off, whence);
    if (target < 0) return toff_t(-1);
    s->pos = target;
    return toff_t(target);
}

int fdClose(thandle_t h) {
    delete static_cast<FdStream*>(h);
    return 0;
}

toff_t fdSize(thandle_t h) {
    return toff_t(static_cast<FdStream*>(h)->file->size);
}

// A page file put together in memory: strips are written where they were read.
tmsize_t bufRead(thandle_t h, void* out, tmsize_t n) {
    auto* b = static_cast<PageBuffer*>(h);
    if (n <= 0 || b->pos >= b->size) return 0;
    const size_t take = std::min(size_t(n), b->size - b->pos);
    std::memcpy(out, b->data.data() + b->pos, take);
    b->pos += take;
    return tmsize_t(take);
}

tmsize_t bufWrite(thandle_t h, void* in, tmsize_t n) {
    auto* b = static_cast<PageBuffer*>(h);
    if (n <= 0) return 0;
    const size_t end = b->pos + size_t(n);
    // Strip data is read straight into its place in the buffer (copyStriles),
    // so the data may already lie where it is written.
    const char* src = static_cast<const char*>(in);
    const bool inside = src >= b->data.data() && src < b->data.data() + b->data.size();
    const size_t at = inside ? size_t(src - b->data.data()) : 0;
    if (end > b->data.size()) b->data.resize(std::max(end, 2 * b->data.size()));
    if (inside) src = b->data.data() + at;
    if (b->pos > b->size) std::memset(b->data.data() + b->size, 0, b->pos - b->size);
    if (src != b->data.data() + b->pos) std::memmove(b->data.data() + b->pos, src, size_t(n));
    b->pos = end;
    b->size = std::max(b->size, end);
    return n;
}

toff_t bufSeek(thandle_t h, toff_t off, int whence) {
    auto* b = static_cast<PageBuffer*>(h);
    const qint64 target = seekTarget(qint64(b->pos), qint64(b->size), off, whence);
    if (target < 0) return toff_t(-1);
    b->pos = size_t(target);
    return toff_t(target);
}

int bufClose(thandle_t) {
    return 0;
}

toff_t bufSize(thandle_t h) {
    return toff_t(static_cast<PageBuffer*>(h)->size);
}

// A page coded straight into a file (TailStream).
tmsize_t tailRead(thandle_t, void*, tmsize_t) {
    return 0;
}

tmsize_t tailWrite(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<TailStream*>(h);
    if (n <= 0) return 0;
    if (s->done || s->pos + n <= s->start) {
        s->pos += n;
        s->far = std::max(s->far, s->pos);
        return n;
    }
    // Strips go front to back where the file ends; anything else (libtiff
    // writing over a strip) has no place in a file written once.
    if (s->pos != s->out->pos()) return -1;
    try {
        s->out->write(static_cast<const char*>(buf), qint64(n));
    } catch (...) {
        // Not through libtiff's C frames.
        s->error = std::current_exception();
        return -1;
    }
    s->pos += n;
    return n;
}

toff_t tailSize(thandle_t h) {
    const auto* s = static_cast<const TailStream*>(h);
    return toff_t(std::max(s->out->pos(), s->far));
}

toff_t tailSeek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<TailStream*>(h);
    const qint64 target = seekTarget(s->pos, qint64(tailSize(h)), off, whence);
    if (target < 0) return toff_t(-1);
    s->pos = target;
    return toff_t(target);
}

int tailClose(thandle_t) {
    return 0;
}

} // namespace

TIFF* tailOpen(TailStream* s) {
    s->pos = 0;
    return TIFFClientOpen("page", "w", s, tailRead, tailWrite, tailSeek, tailClose, tailSize, noMap, noUnmap);
}

TIFF* memOpen(MemStream* m, const char* mode) {
    m->pos = 0;
    return TIFFClientOpen("memory", mode, m, memRead, memWrite, memSeek, memClose, memSize, noMap, noUnmap);
}

qint64 preadFull(int fd, char* buf, qint64 n, qint64 at) {
    qint64 done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, buf + done, size_t(n - done), off_t(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return done > 0 ? done : -1;
        if (r == 0) break;
        done += r;
    }
    return done;
}

TIFF* pageBufferOpen(PageBuffer* b, const char* mode) {
    return TIFFClientOpen("page", mode, b, bufRead, bufWrite, bufSeek, bufClose, bufSize, noMap, noUnmap);
}

TIFF* Source::open(bool headerOnly) const {
    const char* mode = headerOnly ? "rh" : "r";
    const QByteArray label = QFile::encodeName(name);
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxPageBytes);
    if (file) {
        auto* s = new FdStream;
        s->file = file;
        TIFF* t = TIFFClientOpenExt(label.constData(), mode, s, fdRead, fdWrite, fdSeek, fdClose, fdSize,
                                    noMap, noUnmap, options.get());
        // libtiff calls the close procedure only from TIFFClose, never
        // when opening fails: the stream (and the file it holds) is ours.
        if (!t) delete s;
        return t;
    }
    auto* m = new MemStream;
    m->data = bytes;
    m->owned = true;
    TIFF* t = TIFFClientOpenExt(label.constData(), mode, m, memRead, memWrite, memSeek, memClose, memSize, noMap,
                                noUnmap, options.get());
    if (!t) delete m;
    return t;
}

} // namespace mirl::imaging::detail
