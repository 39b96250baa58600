#pragma once
// Deflate without matches: each block of bytes coded by a Huffman code made
// from its own counts (a block stored as it is where that is smaller), as
// a zlib stream. Scanned paper is grain, whose bytes repeat too little for
// matches to pay: so coded it comes within a few hundredths of a search for
// matches, in a fraction of the time.

#include <QByteArray>

namespace mirl::pdf {

QByteArray huffmanOnly(const unsigned char* data, qsizetype n);

} // namespace mirl::pdf
