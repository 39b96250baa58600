/*
 * Implements two GMime stream types for the mail layer. A message stream reads a logical message
 * laid out by Source::lay as segments that come from an array or a file, or from inserted texts.
 * Only the parser's top stream holds a PartBudget: messageRead pays header charges before handing
 * out bytes, and once the budget is spent it returns the four bytes of a blank line and then
 * reports end of stream. Substreams, which GMime makes for parts, share the same Source through a
 * shared_ptr and carry no budget. The sink appends every write to an array it owns, and windowOf
 * maps a window back to offsets in the original array.
 */
#include "platform/mail/BufferStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using mirl::mail::PartBudget;
using mirl::mail::Splice;

// What a message stream and its substreams read: the source, and the
// message as stretches of it and of the texts put in.
struct Source {
    QByteArray data;
    int fd = -1; // a file instead of `data`, closed with the last stream
    struct Segment {
        qint64 at = 0;     // where it starts in the stream
        qint64 source = 0; // where it starts in the source; -1: in `put`
        qint64 length = 0;
        qsizetype put = -1; // the text, by index
    };
    // Sorted by `at` and contiguous, with every segment longer than zero, so together they cover
    // [0, length).
    std::vector<Segment> segments;
    QList<QByteArray> put;
    // The stream's total length, the sum of all segment lengths.
    qint64 length = 0;

    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        if (fd >= 0) ::close(fd);
    }

    // Example: sourceSize 100 and one splice from 10 to 20 putting 4 bytes give segments (at 0,
    // source 0, length 10), (at 10, put 0, length 4), (at 14, source 20, length 80), for a length
    // of 94.
    void lay(qint64 sourceSize, const QList<Splice>& splices) {
        qint64 from = 0;
        const auto add = [this](qint64 source, qint64 length, qsizetype text) {
            // Empty stretches are dropped, so no two segments share an `at`.
            if (length <= 0) return;
            segments.push_back({this->length, source, length, text});
            this->length += length;
        };
        for (const Splice& s : splices) {
            // A splice that starts before the previous one ended is moved to that end, and one
            // past the source is moved to its end.
            const qint64 start = std::clamp<qint64>(s.from, from, sourceSize);
            add(from, start - from, -1);
            if (!s.put.isEmpty()) {
                put << s.put;
                add(-1, s.put.size(), put.size() - 1);
            }
            // `to` is clamped to at least `start`, so a splice whose `to` lies before its `from`
            // removes nothing.
            from = std::clamp<qint64>(s.to, start, sourceSize);
        }
        add(from, sourceSize - from, -1);
    }

    // The segment that holds stream position `at` (< length).
    const Segment& segmentAt(qint64 at) const {
        // upper_bound finds the first segment that starts after `at`, and the one before it holds
        // `at`. This needs 0 <= at < length; for example, at 12 gives the put segment at 10 in the
        // example above.
        const auto it = std::upper_bound(segments.begin(), segments.end(), at,
                                         [](qint64 p, const Segment& s) { return p < s.at; });
        return *(it - 1);
    }

    // Reads at most `len` bytes at stream position `at`, within one segment.
    ssize_t read(qint64 at, char* buf, size_t len) const {
        const Segment& s = segmentAt(at);
        // The read is bounded by the segment's end, so it never crosses into the next segment;
        // messageRead loops for more.
        const qint64 n = std::min<qint64>(s.at + s.length - at, qint64(len));
        const qint64 offset = at - s.at;
        if (s.put >= 0) {
            std::memcpy(buf, put[s.put].constData() + offset, size_t(n));
            return ssize_t(n);
        }
        if (fd < 0) {
            std::memcpy(buf, data.constData() + s.source + offset, size_t(n));
            return ssize_t(n);
        }
        // Retries only on EINTR; any other failure returns -1 with errno set by pread.
        while (true) {
            const ssize_t got = ::pread(fd, buf, size_t(n), off_t(s.source + offset));
            if (got >= 0 || errno != EINTR) return got;
        }
    }
};

struct MirlMessageStream {
    GMimeStream parent;
    // GObject allocates the struct without running C++ constructors, so the shared_ptr lives on
    // the heap: made in init and deleted in finalize.
    std::shared_ptr<const Source>* source; // shared with the substreams
    PartBudget* budget;                    // the parser's stream only; substreams have none
};

struct MirlMessageStreamClass {
    GMimeStreamClass parent_class;
};

G_DEFINE_TYPE(MirlMessageStream, mirl_message_stream, GMIME_TYPE_STREAM)

MirlMessageStream* self(GMimeStream* stream) {
    return reinterpret_cast<MirlMessageStream*>(stream);
}

const Source& sourceOf(GMimeStream* stream) {
    return **self(stream)->source;
}

// Where the stream's window ends: its bound, never past the bytes there are.
gint64 endOf(GMimeStream* stream) {
    // A bound_end of -1 means the window is unbounded and ends at the stream's length.
    const gint64 size = sourceOf(stream).length;
    return stream->bound_end < 0 ? size : std::min(stream->bound_end, size);
}

bool cut(GMimeStream* stream) {
    // Only a stream with a budget can be cut, and only after the budget is spent.
    return self(stream)->budget && self(stream)->budget->spent;
}

ssize_t messageRead(GMimeStream* stream, char* buf, size_t len) {
    gint64 end = endOf(stream);
    bool ended = cut(stream);
    if (PartBudget* b = self(stream)->budget; b && !ended) {
        // The header lines a block holds are paid for before it is read,
        // and it stops before the line that spends the budget; else it is
        // read whole, so that GMime's buffers lie where the cutter expects.
        end = b->payUpTo(std::min<gint64>(end, stream->position + gint64(len)));
        // The stream ends only when nothing is left to read before the cut; otherwise this call
        // returns the bytes up to the cut, and the next call finds cut() true.
        ended = b->spent && end <= stream->position;
    }
    if (ended) {
        PartBudget* b = self(stream)->budget;
        static const char blank[] = "\r\n\r\n";
        size_t n = 0;
        // `closing` counts the blank-line bytes already handed out across calls, so a 1-byte
        // buffer gets them one per call, and the fifth call returns 0.
        while (n < len && b->closing < 4)
            buf[n++] = blank[b->closing++];
        return ssize_t(n);
    }
    size_t done = 0;
    while (done < len && stream->position < end) {
        const size_t want = size_t(std::min<gint64>(end - stream->position, gint64(len - done)));
        const ssize_t got = sourceOf(stream).read(stream->position, buf + done, want);
        // After a partial read, the bytes already copied are returned instead of the error; -1 is
        // returned only when nothing was read.
        if (got < 0) return done > 0 ? ssize_t(done) : -1;
        // A file shorter than its stated size ends the read here.
        if (got == 0) break;
        stream->position += got;
        done += size_t(got);
    }
    return ssize_t(done);
}

// The stream is read-only: every write fails with EBADF.
ssize_t messageWrite(GMimeStream*, const char*, size_t) {
    errno = EBADF;
    return -1;
}

int messageFlush(GMimeStream*) {
    return 0;
}

int messageClose(GMimeStream*) {
    return 0;
}

gboolean messageEos(GMimeStream* stream) {
    // Once cut, end of stream comes only after all four blank-line bytes are read.
    if (cut(stream)) return self(stream)->budget->closing >= 4;
    return stream->position >= endOf(stream);
}

int messageReset(GMimeStream* stream) {
    // Resets to the window's start, not to 0.
    stream->position = stream->bound_start;
    return 0;
}

gint64 messageSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence) {
    gint64 real = offset;
    if (whence == GMIME_STREAM_SEEK_CUR) real = stream->position + offset;
    else if (whence == GMIME_STREAM_SEEK_END) real = endOf(stream) + offset;
    // Allowed positions run from bound_start to the window end inclusive; for a window of
    // 100..200, SEEK_END with offset -10 gives 190.
    if (real < stream->bound_start || real > endOf(stream)) {
        errno = EINVAL;
        return -1;
    }
    stream->position = real;
    return real;
}

gint64 messageTell(GMimeStream* stream) {
    return stream->position;
}

gint64 messageLength(GMimeStream* stream) {
    return endOf(stream) - stream->bound_start;
}

// g_object_new runs init, which allocates the empty shared_ptr that the next line fills;
// g_mime_stream_construct sets the window bounds.
GMimeStream* newMessageStream(std::shared_ptr<const Source> source, PartBudget* budget, gint64 start, gint64 end) {
    auto* s = static_cast<MirlMessageStream*>(g_object_new(mirl_message_stream_get_type(), nullptr));
    *s->source = std::move(source);
    s->budget = budget;
    g_mime_stream_construct(&s->parent, start, end);
    return &s->parent;
}

GMimeStream* messageSubstream(GMimeStream* stream, gint64 start, gint64 end) {
    // The parser makes one for each part.
    if (PartBudget* budget = self(stream)->budget) {
        // Each part costs kPartCost and is counted even after the budget is spent, since take
        // keeps subtracting.
        ++budget->parts;
        budget->take(mirl::mail::kPartCost);
    }
    // The substream shares the Source but gets no budget, so reading inside a part pays no header
    // charges.
    return newMessageStream(*self(stream)->source, nullptr, start, end);
}

void messageFinalize(GObject* object) {
    // Deleting the shared_ptr frees the Source, closing its fd, only when this was the last stream
    // holding it.
    delete reinterpret_cast<MirlMessageStream*>(object)->source;
    G_OBJECT_CLASS(mirl_message_stream_parent_class)->finalize(object);
}

void mirl_message_stream_init(MirlMessageStream* s) {
    s->source = new std::shared_ptr<const Source>;
    s->budget = nullptr;
}

void mirl_message_stream_class_init(MirlMessageStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = messageFinalize;
    GMimeStreamClass* c = GMIME_STREAM_CLASS(klass);
    c->read = messageRead;
    c->write = messageWrite;
    c->flush = messageFlush;
    c->close = messageClose;
    c->eos = messageEos;
    c->reset = messageReset;
    c->seek = messageSeek;
    c->tell = messageTell;
    c->length = messageLength;
    c->substream = messageSubstream;
}

// A stream that only takes what is written, into an array.
struct MirlSinkStream {
    GMimeStream parent;
    // Heap array owned by the stream, freed in sinkFinalize.
    QByteArray* data;
};

struct MirlSinkStreamClass {
    GMimeStreamClass parent_class;
};

G_DEFINE_TYPE(MirlSinkStream, mirl_sink_stream, GMIME_TYPE_STREAM)

MirlSinkStream* sink(GMimeStream* stream) {
    return reinterpret_cast<MirlSinkStream*>(stream);
}

ssize_t sinkRead(GMimeStream*, char*, size_t) {
    errno = EBADF;
    return -1;
}

// Writes are always taken whole, never short.
ssize_t sinkWrite(GMimeStream* stream, const char* buf, size_t len) {
    sink(stream)->data->append(buf, qsizetype(len));
    stream->position += gint64(len);
    return ssize_t(len);
}

int sinkFlush(GMimeStream*) {
    return 0;
}

int sinkClose(GMimeStream*) {
    return 0;
}

// There is never anything to read.
gboolean sinkEos(GMimeStream*) {
    return TRUE;
}

int sinkReset(GMimeStream*) {
    errno = EINVAL;
    return -1;
}

gint64 sinkSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence) {
    // Only where it stands: writing only appends.
    const gint64 real = whence == GMIME_STREAM_SEEK_CUR ? stream->position + offset : offset;
    if (whence == GMIME_STREAM_SEEK_END || real != stream->position) {
        errno = EINVAL;
        return -1;
    }
    return real;
}

gint64 sinkTell(GMimeStream* stream) {
    return stream->position;
}

gint64 sinkLength(GMimeStream* stream) {
    // The length is the number of bytes written so far.
    return stream->position;
}

GMimeStream* sinkSubstream(GMimeStream*, gint64, gint64) {
    return nullptr;
}

void sinkFinalize(GObject* object) {
    MirlSinkStream* s = reinterpret_cast<MirlSinkStream*>(object);
    delete s->data;
    G_OBJECT_CLASS(mirl_sink_stream_parent_class)->finalize(object);
}

void mirl_sink_stream_init(MirlSinkStream* s) {
    s->data = new QByteArray;
}

void mirl_sink_stream_class_init(MirlSinkStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = sinkFinalize;
    GMimeStreamClass* c = GMIME_STREAM_CLASS(klass);
    c->read = sinkRead;
    c->write = sinkWrite;
    c->flush = sinkFlush;
    c->close = sinkClose;
    c->eos = sinkEos;
    c->reset = sinkReset;
    c->seek = sinkSeek;
    c->tell = sinkTell;
    c->length = sinkLength;
    c->substream = sinkSubstream;
}

} // namespace

namespace mirl::mail {

GMimeStream* bufferStreamFor(const QByteArray& data, PartBudget* budget, QList<Splice> splices) {
    auto source = std::make_shared<Source>();
    // windowOf later compares this array's data pointer and size, so only the same buffer it
    // shares is matched.
    source->data = data;
    source->lay(data.size(), splices);
    // Bounds 0 and -1 give a window over the whole laid-out message.
    return newMessageStream(std::move(source), budget, 0, -1);
}

GMimeStream* fileStreamFor(int fd, qint64 size, PartBudget* budget, QList<Splice> splices) {
    auto source = std::make_shared<Source>();
    // The Source now owns the fd and closes it in its destructor.
    source->fd = fd;
    source->lay(size, splices);
    return newMessageStream(std::move(source), budget, 0, -1);
}

GMimeStream* bufferSink(qsizetype expected) {
    auto* s = static_cast<MirlSinkStream*>(g_object_new(mirl_sink_stream_get_type(), nullptr));
    if (expected > 0) s->data->reserve(expected);
    g_mime_stream_construct(&s->parent, 0, -1);
    return &s->parent;
}

QByteArray bufferOf(GMimeStream* stream) {
    // This casts without a type check, so the stream must come from bufferSink; the returned array
    // is the stream's contents.
    return *sink(stream)->data;
}

bool windowOf(GMimeStream* stream, const QByteArray& data, qsizetype* start, qsizetype* length) {
    if (!G_TYPE_CHECK_INSTANCE_TYPE(stream, mirl_message_stream_get_type())) return false;
    const Source& s = sourceOf(stream);
    // File-backed streams, and streams over a different array or size, are rejected.
    if (s.fd >= 0 || s.data.constData() != data.constData() || s.data.size() != data.size()) return false;
    const gint64 from = std::clamp<gint64>(stream->bound_start, 0, s.length);
    const gint64 to = std::max(endOf(stream), from);
    // An empty window is reported as start 0 and length 0.
    if (to == from) {
        *start = 0;
        *length = 0;
        return true;
    }
    // Within one stretch of the source.
    const Source::Segment& seg = s.segmentAt(from);
    // With the example segments, a window of 15..50 lies in the segment (at 14, source 20), giving
    // start 21 and length 35; a window of 12..13 falls in a put text, so it fails.
    if (seg.put >= 0 || to > seg.at + seg.length) return false;
    *start = qsizetype(seg.source + (from - seg.at));
    *length = qsizetype(to - from);
    return true;
}

} // namespace mirl::mail
