#pragma once
// The one wire the program and its helper processes speak (HelperProcess.h):
// frames of a version byte, a tag byte, a 32-bit length (high byte first)
// and a QDataStream payload of at most the wire's maximum. Every read of a
// payload checks the stream; a count is checked against the bytes left and a
// number against the range it may take, so a frame that is short, long,
// over-long, of another version or tag, or holds what no helper sends, is a
// WireError in words naming the helper, never an empty or partial value.
//
//   QByteArray f = helperwire::frame(kWire, 'p', [&](QDataStream& out) { out << page; });
//   ...
//   helperwire::Frame in = *reader.next();
//   const qint32 page = in.number<qint32>(1, INT_MAX);
//   in.end();

#include <QByteArray>
#include <QDataStream>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mirl::helperwire {

struct Wire {
    const char* helper; // the helper's program name, for the words of a failure
    quint8 version;
    const char* tags; // the tags it speaks, a character each
    quint32 maxPayload;
};

inline constexpr int kHeader = 6;
// Payloads are written and read with this stream version on both sides.
inline constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;

// A frame that cannot be read (or written): text() names the helper and why.
class WireError : public std::exception {
public:
    WireError(const Wire& wire, QString why);
    const QString& why() const noexcept { return why_; }
    // "The answer of MirlScanDevice cannot be read: it is cut short."
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString why_;
    QString text_;
    QByteArray what_;
};

// A frame whose payload `fill` writes. Throws WireError for a tag the wire
// does not speak or a payload past its maximum (nothing is written then).
QByteArray frame(const Wire& wire, char tag, const std::function<void(QDataStream&)>& fill = {});
// The head of a frame whose payload is what `fill` writes and then `tail`
// bytes the writer sends after it as they lie (a scanned page's rows, read
// in place where they are sent from). Throws as frame() does.
QByteArray frameHead(const Wire& wire, char tag, qint64 tail, const std::function<void(QDataStream&)>& fill);

// A whole frame, read from its payload's start.
class Frame {
public:
    Frame(const Wire& wire, QByteArray bytes);

    char tag() const { return bytes_.at(1); }
    const Wire& wire() const { return *wire_; }
    // Bytes of the payload not read yet.
    qint64 left() const;

    // A value as QDataStream reads it; a stream that failed is a WireError.
    template <typename T> T take() {
        T v{};
        *in_ >> v;
        check();
        return v;
    }
    // A number from `min` to `max`.
    template <typename T> T number(T min, T max) {
        const T v = take<T>();
        if (v < min || v > max) outOfRange(qint64(v), qint64(min), qint64(max));
        return v;
    }
    // A text of at most `max` characters, or bytes.
    QString text(qsizetype max);
    QByteArray bytes(qsizetype max);
    // Bytes as bytes() reads them, left where they lie: their place in the
    // frame's bytes, which release() hands on.
    struct Span {
        qsizetype at = 0;
        qsizetype size = 0;
    };
    Span bytesInPlace(qsizetype max);
    // A count of items, each at least `itemBytes` long: no more than `most`
    // and than the bytes left can hold.
    qint64 count(qint64 itemBytes, qint64 most);
    // The payload is read whole: bytes past what was read are a WireError.
    void end();
    [[noreturn]] void refuse(const QString& why) const;
    // The frame's bytes, header included, given up once it is read: held
    // by nothing else, so what lies in them is taken without a copy. The
    // frame is not read after.
    QByteArray release();

private:
    void check();
    [[noreturn]] void outOfRange(qint64 v, qint64 min, qint64 max) const;
    const Wire* wire_;
    QByteArray bytes_;
    std::unique_ptr<QDataStream> in_;
};

// Large frames' bytes handed back once they are used, for the next large
// frame to be read into: memory the program already has, not made present
// (and cleared) again a page at a time. Kept by whoever reads a run of such
// frames (a scan's pages), given back from any thread; it holds two at most,
// and never memory beside a frame's new room: what cannot hold the frame
// being read is let go before that room is made.
class FrameStash {
public:
    void giveBack(QByteArray bytes);
    // Bytes that hold `size` without growing, empty; none when it has none
    // (and then it keeps none).
    QByteArray take(qint64 size);
    // Where the memory it keeps lies, a buffer each.
    std::vector<const char*> held() const;

private:
    mutable std::mutex m_;
    std::vector<QByteArray> kept_;
};

// Cuts what a helper writes into frames, a frame's bytes kept once. A header
// out of bounds (version, tag, length) is a WireError as soon as it is whole.
class FrameReader {
public:
    explicit FrameReader(const Wire& wire) : wire_(&wire) {}
    const Wire& wire() const { return *wire_; }
    // Where large frames' room is taken from first.
    void useStash(std::shared_ptr<FrameStash> stash) { stash_ = std::move(stash); }

    void add(const char* data, qint64 n);
    // Reads what `fd` has (up to the end of the frame under way, at most
    // `most` bytes): what read() returned (0 at its end, -1 with errno).
    qint64 readFrom(int fd, qint64 most = 1 << 20);
    // The next whole frame; none when it is not all there.
    std::optional<Frame> next();
    bool ready() const { return !ready_.empty(); }
    // Bytes of a frame not yet whole are held: at the helper's end, a frame
    // cut short.
    bool midFrame() const { return have_ > 0; }

private:
    void room(qint64 n, bool wholeAtOnce);
    void took(qint64 n);
    void headerDone();
    void frameDone();
    const Wire* wire_;
    QByteArray cur_;
    qint64 have_ = 0;
    qint64 need_ = kHeader;
    std::deque<QByteArray> ready_;
    std::shared_ptr<FrameStash> stash_;
    // Bytes of the room at `presentIn_` known to be present (prefault()).
    const char* presentIn_ = nullptr;
    qint64 present_ = 0;
};

// Every frame of `bytes` as `take` reads them; what is left of the last one
// unread is "cut short". For tests and fuzz targets: how the program reads a
// helper's whole answer.
void readAll(const Wire& wire, const QByteArray& bytes, const std::function<void(Frame&)>& take);

} // namespace mirl::helperwire
