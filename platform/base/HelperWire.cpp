#include "platform/base/HelperWire.h"

#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace mirl::helperwire {

namespace {

// Makes the pages a read is about to fill present in one call, not a fault
// each: a large answer (a scanned page) would take one every 4 KB. Only what
// this read may fill, so a length alone still costs nothing; the contents
// are not touched. Where the kernel cannot, the faults serve.
void prefault(char* at, qint64 n) {
#ifdef MADV_POPULATE_WRITE
    constexpr qint64 kWorthIt = 64 << 10;
    if (n < kWorthIt) return;
    static const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = uintptr_t(at) & ~(page - 1);
    const uintptr_t to = (uintptr_t(at) + uintptr_t(n) + page - 1) & ~(page - 1);
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)at;
    (void)n;
#endif
}

constexpr qint64 kRoomAtOnce = 64 << 20;
// The least frame a stash serves, and what its room has over.
constexpr qint64 kStashedFrame = 1 << 20;
constexpr qint64 kStashSlack = 4096;

QString tagText(char t) {
    const auto c = quint8(t);
    return c >= 0x21 && c < 0x7F ? QStringLiteral("\"%1\"").arg(QChar(c))
                                 : QStringLiteral("0x%1").arg(c, 2, 16, QChar(u'0'));
}

bool speaks(const Wire& w, char t) {
    return t != '\0' && std::strchr(w.tags, t) != nullptr;
}

} // namespace

WireError::WireError(const Wire& wire, QString why)
    : why_(std::move(why)),
      text_(
          QStringLiteral("The answer of %1 cannot be read: %2.").arg(QString::fromLatin1(wire.helper), why_)),
      what_(text_.toUtf8()) {}

QByteArray frame(const Wire& wire, char tag, const std::function<void(QDataStream&)>& fill) {
    return frameHead(wire, tag, 0, fill);
}

QByteArray frameHead(const Wire& wire, char tag, qint64 tail, const std::function<void(QDataStream&)>& fill) {
    if (!speaks(wire, tag))
        throw WireError(wire, QStringLiteral("the tag %1 is none of its frames").arg(tagText(tag)));
    QByteArray f(kHeader, '\0');
    if (fill) {
        QDataStream out(&f, QIODevice::WriteOnly | QIODevice::Append);
        out.setVersion(kStreamVersion);
        fill(out);
    }
    const qint64 n = f.size() - kHeader + tail;
    if (tail < 0 || n > qint64(wire.maxPayload))
        throw WireError(wire, QStringLiteral("a frame of %L1 bytes is longer than any it sends (%L2 at most)")
                                  .arg(n)
                                  .arg(wire.maxPayload));
    f[0] = char(wire.version);
    f[1] = tag;
    for (int i = 0; i < 4; ++i)
        f[2 + i] = char((quint32(n) >> (24 - 8 * i)) & 0xFF);
    return f;
}

Frame::Frame(const Wire& wire, QByteArray bytes)
    : wire_(&wire), bytes_(std::move(bytes)), in_(std::make_unique<QDataStream>(bytes_)) {
    in_->setVersion(kStreamVersion);
    in_->skipRawData(kHeader);
}

qint64 Frame::left() const {
    return in_->device()->size() - in_->device()->pos();
}

void Frame::check() {
    switch (in_->status()) {
    case QDataStream::Ok:
        return;
    case QDataStream::ReadPastEnd:
        refuse(QStringLiteral("it is cut short"));
    default:
        refuse(QStringLiteral("it holds a value that cannot be read"));
    }
}

void Frame::outOfRange(qint64 v, qint64 min, qint64 max) const {
    refuse(QStringLiteral("it holds %1 where only a number from %2 to %3 belongs").arg(v).arg(min).arg(max));
}

QString Frame::text(qsizetype max) {
    QString s = take<QString>();
    if (s.size() > max)
        refuse(QStringLiteral("it holds a text of %L1 characters, longer than any it sends (%L2)")
                   .arg(s.size())
                   .arg(max));
    return s;
}

QByteArray Frame::bytes(qsizetype max) {
    QByteArray b = take<QByteArray>();
    if (b.size() > max)
        refuse(QStringLiteral("it holds %L1 bytes where at most %L2 belong").arg(b.size()).arg(max));
    return b;
}

Frame::Span Frame::bytesInPlace(qsizetype max) {
    const auto n = take<quint32>();
    Span s{qsizetype(in_->device()->pos()), 0};
    // QDataStream's null array.
    if (n == 0xFFFFFFFF) return s;
    if (qint64(n) > left()) refuse(QStringLiteral("it is cut short"));
    if (qint64(n) > max)
        refuse(QStringLiteral("it holds %L1 bytes where at most %L2 belong").arg(n).arg(max));
    s.size = qsizetype(n);
    in_->skipRawData(n);
    return s;
}

qint64 Frame::count(qint64 itemBytes, qint64 most) {
    const auto n = qint64(take<quint32>());
    if (n > most || n * std::max<qint64>(itemBytes, 1) > left())
        refuse(QStringLiteral("it counts %L1 items where at most %L2 fit")
                   .arg(n)
                   .arg(std::min(most, left() / std::max<qint64>(itemBytes, 1))));
    return n;
}

void Frame::end() {
    check();
    if (left() > 0) refuse(QStringLiteral("it holds %L1 bytes past its end").arg(left()));
}

void Frame::refuse(const QString& why) const {
    throw WireError(*wire_, why);
}

QByteArray Frame::release() {
    // The stream shares the bytes: gone, they are held here alone.
    in_.reset();
    return std::exchange(bytes_, QByteArray());
}

void FrameReader::add(const char* data, qint64 n) {
    while (n > 0) {
        const qint64 part = std::min(n, need_ - have_);
        room(part, false);
        std::memcpy(cur_.data() + have_, data, size_t(part));
        took(part);
        data += part;
        n -= part;
    }
}

qint64 FrameReader::readFrom(int fd, qint64 most) {
    const qint64 want = std::min(need_ - have_, most);
    room(want, true);
    // What a read fills is made present once; a stashed frame's room is.
    if (cur_.constData() != presentIn_) {
        presentIn_ = cur_.constData();
        present_ = 0;
    }
    if (have_ + want > present_) {
        const qint64 from = std::max(have_, present_);
        prefault(cur_.data() + from, have_ + want - from);
        present_ = have_ + want;
    }
    const ssize_t got = ::read(fd, cur_.data() + have_, size_t(want));
    took(got > 0 ? got : 0);
    return got;
}

void FrameReader::room(qint64 n, bool wholeAtOnce) {
    // The frame's bytes grow as they come (doubling, up to its length), so
    // a length alone costs nothing. Read from a helper, they are read where
    // they stay (Frame::release()): room for a frame of up to kRoomAtOnce is
    // made at once so that they are not moved as they come, room that a
    // length alone never touches.
    if (cur_.capacity() >= have_ + n) {
        cur_.resize(have_ + n);
        return;
    }
    const qint64 atOnce = wholeAtOnce ? std::min(need_, kRoomAtOnce) : 0;
    const qint64 want = std::min(need_, std::max({have_ + n, 2 * have_, atOnce}));
    // A large frame goes whole into memory given back, from its first
    // bytes: a part of it in new memory beside what the stash holds would
    // hold both.
    const bool large = stash_ && wholeAtOnce && need_ >= kStashedFrame;
    if (QByteArray kept = large ? stash_->take(need_) : QByteArray(); !kept.isNull()) {
        kept.append(cur_.constData(), have_);
        cur_ = std::move(kept);
        presentIn_ = cur_.constData();
        present_ = cur_.capacity();
    } else {
        // With a little over, so that the bytes given back from it (less a
        // head before them) still hold the next frame of its size.
        cur_.reserve(large && want == need_ ? want + kStashSlack : want);
    }
    cur_.resize(have_ + n);
}

void FrameStash::giveBack(QByteArray bytes) {
    if (bytes.isDetached() && bytes.capacity() >= kStashedFrame) {
        std::lock_guard lock(m_);
        if (kept_.size() < 2) kept_.push_back(std::move(bytes));
    }
}

QByteArray FrameStash::take(qint64 size) {
    std::lock_guard lock(m_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        it->resize(0);
        if (it->capacity() < size) continue;
        QByteArray b = std::move(*it);
        kept_.erase(it);
        return b;
    }
    // A frame larger than all it keeps: their memory goes before the
    // frame's own is made, not beside it.
    kept_.clear();
    return {};
}

std::vector<const char*> FrameStash::held() const {
    std::lock_guard lock(m_);
    std::vector<const char*> at;
    for (const QByteArray& b : kept_)
        at.push_back(b.constData());
    return at;
}

void FrameReader::took(qint64 n) {
    // (Shrinking writes a terminating zero past what came: never before it.)
    have_ += n;
    cur_.resize(have_);
    if (have_ < need_) return;
    if (need_ == kHeader) headerDone();
    if (have_ == need_) frameDone();
}

void FrameReader::headerDone() {
    const auto version = quint8(cur_[0]);
    const char tag = cur_[1];
    quint32 n = 0;
    for (int i = 2; i < kHeader; ++i)
        n = (n << 8) | quint8(cur_[i]);
    if (version != wire_->version)
        throw WireError(*wire_, QStringLiteral("it is of version %1, where this program reads version %2")
                                    .arg(version)
                                    .arg(wire_->version));
    if (!speaks(*wire_, tag))
        throw WireError(*wire_,
                        QStringLiteral("it is tagged %1, which is none of its frames").arg(tagText(tag)));
    if (n > wire_->maxPayload)
        throw WireError(*wire_, QStringLiteral("it is %L1 bytes long, longer than any it sends (%L2 at most)")
                                    .arg(n)
                                    .arg(wire_->maxPayload));
    need_ = kHeader + qint64(n);
}

void FrameReader::frameDone() {
    ready_.push_back(std::move(cur_));
    cur_ = QByteArray();
    have_ = 0;
    need_ = kHeader;
}

std::optional<Frame> FrameReader::next() {
    if (ready_.empty()) return std::nullopt;
    Frame f(*wire_, std::move(ready_.front()));
    ready_.pop_front();
    return f;
}

void readAll(const Wire& wire, const QByteArray& bytes, const std::function<void(Frame&)>& take) {
    FrameReader reader(wire);
    reader.add(bytes.constData(), bytes.size());
    while (std::optional<Frame> f = reader.next())
        take(*f);
    if (reader.midFrame()) throw WireError(wire, QStringLiteral("its last frame is cut short"));
}

} // namespace mirl::helperwire
