// MirlMailRead: reads messages for the program, in a process whose address
// space is bounded, so that a message the MIME parser grows on without end
// ends this process, not the program. The program starts it
// (MessageReader, through HelperProcess) with its bounds, which it keeps
// itself as well (HelperSide.h).
//
//   MirlMailRead message <file> <folder>
//       reads the message in <file> whole: its texts and attachments into
//       <folder>, its frames (MessageWire.h) on standard output
//   MirlMailRead summaries
//       reads each file asked for on standard input ('q' frames, each with
//       the bounds for that file) as a list shows it
//
// An allocation that fails ends it with helperexit::OutOfMemory.

#include "platform/base/HelperContract.h"
#include "platform/base/HelperSide.h"
#include "platform/base/Sanitized.h"
#include "platform/mail/MessageWire.h"

#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

using namespace mirl;
using namespace mirl::mail;

MIRL_CRASHES_END_BY_THEIR_SIGNAL()

namespace {

// Its own bound when the program gave none: the reader's least.
constexpr qint64 kDefaultTimeMs = 30000;

[[noreturn]] void outOfMemory() {
    static const char said[] = "out of memory\n";
    [[maybe_unused]] const ssize_t n = ::write(2, said, sizeof said - 1);
    ::_exit(helperexit::OutOfMemory);
}

} // namespace

// Every allocation of this process, its libraries' among them, passes here
// on to the C library's: one that fails is the bound reached, and ends the
// process with the code that says so. (GLib, told of a failure, would
// allocate to say so, and crash.) Under AddressSanitizer its own allocator
// serves, and it reports a failed allocation itself.
#if !MIRL_ADDRESS_SANITIZED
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
#endif

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(bytes) == bytes.size();
}

[[noreturn]] void cannotWrite(const QString& path) {
    throw MirlError(mail::err::BadMessage, QStringLiteral("MimeMessage"),
                    QStringLiteral("Cannot write ") + path);
}

MimeMessage readWhole(const QString& path, const QString& folder) {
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
    return m;
}

// The frames of the message `read` gives, or of why it could not be read.
template <typename F> bool answer(F&& read, bool summary = false) {
    try {
        return summary ? wire::putSummary(read(), helperside::put)
                       : wire::putMessage(read(), helperside::put);
    } catch (const MirlError& e) {
        return helperside::put(wire::refusalFrame(e));
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

} // namespace

int main(int argc, char** argv) {
    helperside::begin(kDefaultTimeMs);
    const QByteArray mode = argc > 1 ? argv[1] : "";
    if (mode == "message" && argc == 4) {
        const QString path = QFile::decodeName(argv[2]);
        const QString folder = QFile::decodeName(argv[3]);
        return answer([&] { return readWhole(path, folder); }) ? 0 : 1;
    }
    if (mode == "summaries" && argc == 2) {
        helperwire::FrameReader requests(wire::kRequests);
        try {
            while (std::optional<helperwire::Frame> f = helperside::take(requests)) {
                const wire::Request r = wire::readRequest(*f);
                // Each file within its own bounds, not the largest one's.
                if (!helperside::boundMemory(r.memoryBytes)) {
                    std::fprintf(stderr, "cannot bound its memory\n");
                    return helperexit::CannotBound;
                }
                helperside::rearm(r.timeMs);
                if (!answer([&] { return MimeMessage::parseFile(r.path, ParseDepth::Summary); }, true))
                    return 1;
            }
        } catch (const helperwire::WireError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 2;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: MirlMailRead message <file> <folder> | summaries\n");
    return 2;
}
