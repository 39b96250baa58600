#pragma once
// Where large HTML is cut so that each piece, made plain text on its own,
// reads as it does in the whole: before the start tag of a block that stands
// outside any pre, table or list, never inside a comment, a script or a
// style. A document's layout takes some fifty times its size, so a large
// one is laid out a piece at a time. HTML that holds no such place is cut
// before any tag, and, failing that, after a whole character, so that no
// piece is longer than eight times the size asked for (and a character).
// Window-free.

#include <QByteArray>
#include <QByteArrayView>

namespace mirl::workflow {

class HtmlPieces {
public:
    explicit HtmlPieces(QByteArrayView html, qsizetype piece = 256 << 10) : h_(html), piece_(piece) {}

    // The end of the piece that starts at `start` (the end of the last
    // piece, 0 at first); the HTML's size for the last one.
    qsizetype next(qsizetype start);

private:
    qsizetype cutAt(qsizetype at);
    QByteArrayView h_;
    qsizetype piece_;
    qsizetype pos_ = 0; // scanned up to here
    int pre_ = 0, table_ = 0, list_ = 0;
};

} // namespace mirl::workflow
