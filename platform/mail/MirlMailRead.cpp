// MirlMailRead: reads messages for the program, in a process whose address
// space is bounded, so that a message the MIME parser grows on without end
// ends this process, not the program. The program starts it (MessageReader)
// and kills it when its time is up.
//
//   MirlMailRead <bytes> message <file> <folder>
//       reads the message in <file> whole: its texts and attachments into
//       <folder>, one frame (MessageWire.h) on standard output
//   MirlMailRead <bytes> summaries
//       reads each file named on standard input (each ended by a zero byte) as a list
//       shows it, one frame per file
//
// <bytes> is how far its address space may grow above where it started.
// An allocation that fails ends it with wire::kOutOfMemory.

#include "platform/mail/MessageWire.h"

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

using namespace mirl;
using namespace mirl::mail;

namespace {

// The address space in use now, from /proc/self/statm (pages).
qint64 addressSpace() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.readLine().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

[[noreturn]] void outOfMemory() {
    static const char said[] = "MirlMailRead: out of memory\n";
    [[maybe_unused]] const ssize_t n = ::write(2, said, sizeof said - 1);
    ::_exit(wire::kOutOfMemory);
}

} // namespace

// Every allocation of this process, its libraries' among them, passes here
// on to the C library's: one that fails is the bound reached, and ends the
// process with the code that says so. (GLib, told of a failure, would
// allocate to say so, and crash.)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    if (!p && size) outOfMemory();
    return p;
}
void* calloc(size_t count, size_t size) {
    void* p = __libc_calloc(count, size);
    if (!p && count && size) outOfMemory();
    return p;
}
void* realloc(void* old, size_t size) {
    void* p = __libc_realloc(old, size);
    if (!p && size) outOfMemory();
    return p;
}
void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    if (!p && size) outOfMemory();
    return p;
}
void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    *out = memalign(alignment, size);
    return 0;
}
}

namespace {

bool put(const QByteArray& frame) {
    return std::fwrite(frame.constData(), 1, size_t(frame.size()), stdout) == size_t(frame.size()) &&
           std::fflush(stdout) == 0;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(bytes) == bytes.size();
}

[[noreturn]] void cannotWrite(const QString& path) {
    throw MirlError(mail::err::BadMessage, QStringLiteral("MimeMessage"), QStringLiteral("Cannot write ") + path);
}

QByteArray readWhole(const QString& path, const QString& folder) {
    qsizetype n = 0;
    MimeMessage m = MimeMessage::parseFile(path, ParseDepth::Whole, [&](MimeAttachment& a) {
        a.file = wire::attachmentFile(folder, n++);
        if (!writeFile(a.file, a.data)) cannotWrite(a.file);
        a.fileSize = a.data.size();
        a.data = QByteArray();
    });
    if (!m.htmlPart.isNull() && !writeFile(wire::htmlFile(folder), m.htmlPart.bytes()))
        cannotWrite(wire::htmlFile(folder));
    if (!m.textPart.isNull() && !writeFile(wire::textFile(folder), m.textPart.bytes()))
        cannotWrite(wire::textFile(folder));
    return wire::messageFrame(m);
}

template <typename F>
QByteArray frameOf(F&& read) {
    try {
        return read();
    } catch (const MirlError& e) {
        return wire::refusalFrame(e);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: MirlMailRead <bytes> message <file> <folder> | <bytes> summaries\n");
        return 2;
    }
    const qint64 allowed = QByteArray(argv[1]).toLongLong();
    const rlim_t top = rlim_t(addressSpace() + allowed);
    const rlimit bound{top, top};
    const rlimit noCore{0, 0};
    if (allowed <= 0 || ::setrlimit(RLIMIT_AS, &bound) != 0 || ::setrlimit(RLIMIT_CORE, &noCore) != 0) {
        std::fprintf(stderr, "MirlMailRead: cannot bound its memory\n");
        return 2;
    }
    const QByteArray mode = argv[2];
    if (mode == "message" && argc == 5) {
        const QString path = QFile::decodeName(argv[3]);
        const QString folder = QFile::decodeName(argv[4]);
        return put(frameOf([&] { return readWhole(path, folder); })) ? 0 : 1;
    }
    if (mode == "summaries" && argc == 3) {
        // The files' names, each ended by a zero byte.
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) return 1;
        const QList<QByteArray> names = in.readAll().split('\0');
        for (qsizetype i = 0; i + 1 < names.size(); ++i) {
            const QString path = QFile::decodeName(names[i]);
            if (!put(frameOf([&] { return wire::messageFrame(MimeMessage::parseFile(path, ParseDepth::Summary)); })))
                return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "MirlMailRead: unknown mode\n");
    return 2;
}
