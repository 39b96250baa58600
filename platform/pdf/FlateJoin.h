#pragma once
// Zlib streams joined into one without coding them again, for a page whose
// strips are Deflate each on its own to become one Flate image: each
// stream's deflate data is kept as it is coded, its last block made not the
// last, and the stream brought to a whole byte by an empty stored block;
// the checksum is the streams' own, combined. Every stream is inflated once
// on the way (its blocks found, its length and checksum checked), so what
// is joined inflates to the streams' bytes one after the other.

#include <QByteArray>

#include <memory>

namespace mirl::pdf {

class FlateJoin {
public:
    // `expected`: about how many bytes the streams come to.
    explicit FlateJoin(qsizetype expected = 0);
    ~FlateJoin();
    FlateJoin(const FlateJoin&) = delete;
    FlateJoin& operator=(const FlateJoin&) = delete;

    // Adds a zlib stream that must inflate to exactly `size` bytes; false,
    // with nothing added, when it is not one (damaged, cut short, another
    // length, a preset dictionary, a wrong checksum).
    bool add(const char* data, qsizetype n, qint64 size);
    // The joined bytes so far, which no later add changes, handed over: the
    // join goes on after them (a stream written out as it is joined).
    QByteArray take();
    // The joined zlib stream, or what is left of it after take() (one that
    // inflates to nothing when none was added); the join starts empty again.
    QByteArray finish();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace mirl::pdf
