#include "platform/mail/BufferStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

struct MirlBufferStream {
    GMimeStream parent;
    QByteArray* data;               // shared with the caller's array and with substreams
    mirl::mail::PartBudget* budget; // the parser's stream only; substreams have none
};

struct MirlBufferStreamClass {
    GMimeStreamClass parent_class;
};

G_DEFINE_TYPE(MirlBufferStream, mirl_buffer_stream, GMIME_TYPE_STREAM)

MirlBufferStream* self(GMimeStream* stream) {
    return reinterpret_cast<MirlBufferStream*>(stream);
}

// Where the stream's window ends: its bound, never past the bytes there are.
gint64 endOf(GMimeStream* stream) {
    const gint64 size = self(stream)->data->size();
    return stream->bound_end < 0 ? size : std::min(stream->bound_end, size);
}

bool cut(GMimeStream* stream) {
    return self(stream)->budget && self(stream)->budget->spent;
}

ssize_t streamRead(GMimeStream* stream, char* buf, size_t len) {
    if (cut(stream)) return 0;
    const gint64 n = std::min<gint64>(endOf(stream) - stream->position, gint64(len));
    if (n <= 0) return 0;
    std::memcpy(buf, self(stream)->data->constData() + stream->position, size_t(n));
    stream->position += n;
    return ssize_t(n);
}

ssize_t streamWrite(GMimeStream* stream, const char* buf, size_t len) {
    // Writing only appends: the stream is a sink.
    QByteArray& d = *self(stream)->data;
    if (stream->bound_end >= 0 || stream->position != d.size()) {
        errno = EINVAL;
        return -1;
    }
    d.append(buf, qsizetype(len));
    stream->position += gint64(len);
    return ssize_t(len);
}

int streamFlush(GMimeStream*) {
    return 0;
}

int streamClose(GMimeStream*) {
    return 0;
}

gboolean streamEos(GMimeStream* stream) {
    return cut(stream) || stream->position >= endOf(stream);
}

int streamReset(GMimeStream* stream) {
    stream->position = stream->bound_start;
    return 0;
}

gint64 streamSeek(GMimeStream* stream, gint64 offset, GMimeSeekWhence whence) {
    gint64 real = offset;
    if (whence == GMIME_STREAM_SEEK_CUR) real = stream->position + offset;
    else if (whence == GMIME_STREAM_SEEK_END) real = endOf(stream) + offset;
    if (real < stream->bound_start || real > endOf(stream)) {
        errno = EINVAL;
        return -1;
    }
    stream->position = real;
    return real;
}

gint64 streamTell(GMimeStream* stream) {
    return stream->position;
}

gint64 streamLength(GMimeStream* stream) {
    return endOf(stream) - stream->bound_start;
}

GMimeStream* streamSubstream(GMimeStream* stream, gint64 start, gint64 end) {
    if (self(stream)->budget) self(stream)->budget->take(); // the parser makes one for each part
    auto* sub = static_cast<MirlBufferStream*>(g_object_new(mirl_buffer_stream_get_type(), nullptr));
    *sub->data = *self(stream)->data;
    g_mime_stream_construct(&sub->parent, start, end);
    return &sub->parent;
}

void streamFinalize(GObject* object) {
    delete reinterpret_cast<MirlBufferStream*>(object)->data;
    G_OBJECT_CLASS(mirl_buffer_stream_parent_class)->finalize(object);
}

void mirl_buffer_stream_init(MirlBufferStream* s) {
    s->data = new QByteArray;
    s->budget = nullptr;
}

void mirl_buffer_stream_class_init(MirlBufferStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = streamFinalize;
    GMimeStreamClass* c = GMIME_STREAM_CLASS(klass);
    c->read = streamRead;
    c->write = streamWrite;
    c->flush = streamFlush;
    c->close = streamClose;
    c->eos = streamEos;
    c->reset = streamReset;
    c->seek = streamSeek;
    c->tell = streamTell;
    c->length = streamLength;
    c->substream = streamSubstream;
}

// A file stream that counts the parts made from it and reads as ended once
// its budget is spent.
struct MirlCountedFs {
    GMimeStreamFs parent;
    mirl::mail::PartBudget* budget;
};

struct MirlCountedFsClass {
    GMimeStreamFsClass parent_class;
};

G_DEFINE_TYPE(MirlCountedFs, mirl_counted_fs, GMIME_TYPE_STREAM_FS)

mirl::mail::PartBudget* budgetOf(GMimeStream* stream) {
    return reinterpret_cast<MirlCountedFs*>(stream)->budget;
}

GMimeStreamClass* fsClass() {
    return GMIME_STREAM_CLASS(mirl_counted_fs_parent_class);
}

ssize_t countedRead(GMimeStream* stream, char* buf, size_t len) {
    if (budgetOf(stream)->spent) return 0;
    return fsClass()->read(stream, buf, len);
}

gboolean countedEos(GMimeStream* stream) {
    return budgetOf(stream)->spent || fsClass()->eos(stream);
}

GMimeStream* countedSubstream(GMimeStream* stream, gint64 start, gint64 end) {
    budgetOf(stream)->take();
    return fsClass()->substream(stream, start, end); // a plain file stream, counting nothing
}

void mirl_counted_fs_init(MirlCountedFs* s) {
    s->budget = nullptr;
}

void mirl_counted_fs_class_init(MirlCountedFsClass* klass) {
    GMimeStreamClass* c = GMIME_STREAM_CLASS(klass);
    c->read = countedRead;
    c->eos = countedEos;
    c->substream = countedSubstream;
}

} // namespace

namespace mirl::mail {

GMimeStream* bufferStreamFor(const QByteArray& data, PartBudget* budget) {
    auto* s = static_cast<MirlBufferStream*>(g_object_new(mirl_buffer_stream_get_type(), nullptr));
    *s->data = data;
    s->budget = budget;
    g_mime_stream_construct(&s->parent, 0, -1);
    return &s->parent;
}

GMimeStream* bufferSink(qsizetype expected) {
    auto* s = static_cast<MirlBufferStream*>(g_object_new(mirl_buffer_stream_get_type(), nullptr));
    if (expected > 0) s->data->reserve(expected);
    g_mime_stream_construct(&s->parent, 0, -1);
    return &s->parent;
}

GMimeStream* countedFileStream(int fd, PartBudget* budget) {
    auto* s = static_cast<MirlCountedFs*>(g_object_new(mirl_counted_fs_get_type(), nullptr));
    g_mime_stream_construct(GMIME_STREAM(s), 0, -1);
    s->parent.owner = TRUE;
    s->parent.eos = FALSE;
    s->parent.fd = fd;
    s->budget = budget;
    return GMIME_STREAM(s);
}

QByteArray bufferOf(GMimeStream* stream) {
    return *self(stream)->data;
}

bool windowOf(GMimeStream* stream, const QByteArray& data, qsizetype* start, qsizetype* length) {
    if (!G_TYPE_CHECK_INSTANCE_TYPE(stream, mirl_buffer_stream_get_type())) return false;
    const QByteArray& mine = *self(stream)->data;
    if (mine.constData() != data.constData() || mine.size() != data.size()) return false;
    const gint64 from = std::clamp<gint64>(stream->bound_start, 0, data.size());
    *start = qsizetype(from);
    *length = qsizetype(std::max<gint64>(endOf(stream) - from, 0));
    return true;
}

} // namespace mirl::mail
