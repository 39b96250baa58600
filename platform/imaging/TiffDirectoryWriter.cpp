// Our own directory writer: multi-page files written a page at a time, each
// page's strips copied as stored and its tags kept.

#include "platform/imaging/TiffInternal.h"

#include "platform/base/MirlError.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <vector>

namespace mirl::imaging {

using namespace detail;

// One directory being put together: entries with their values already in
// the file's byte order (little-endian).
class detail::Ifd {
public:
    // Type codes written into each entry's type field; each helper below packs its values to match
    // the type it sets.
    enum Type : uint16_t { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, Undefined = 7 };

    // Stores or replaces the entry for the tag. Because entries_ is a map keyed by tag, a second
    // call for the same tag overwrites the first, and write() emits the entries in ascending tag
    // order, as TIFF directories require.
    void set(uint16_t tag, Type type, uint32_t count, QByteArray value) {
        entries_[tag] = Entry{type, count, std::move(value)};
    }
    // Packs count 16-bit values at two bytes each, low byte first; for example, 0x0102 becomes the
    // bytes 02 01.
    void shorts(uint16_t tag, const uint16_t* values, uint32_t count) {
        QByteArray v(qsizetype(count) * 2, Qt::Uninitialized);
        for (uint32_t i = 0; i < count; ++i)
            putLe16(v.data() + 2 * i, values[i]);
        set(tag, Short, count, std::move(v));
    }
    // A single short takes two bytes, so write() keeps it inside the entry itself rather than
    // after the directory.
    void shortValue(uint16_t tag, uint16_t value) { shorts(tag, &value, 1); }
    // Packs count 32-bit values at four bytes each, low byte first.
    void longs(uint16_t tag, const uint32_t* values, uint32_t count) {
        QByteArray v(qsizetype(count) * 4, Qt::Uninitialized);
        for (uint32_t i = 0; i < count; ++i)
            putLe32(v.data() + 4 * i, values[i]);
        set(tag, Long, count, std::move(v));
    }
    // A single long is exactly four bytes, so it also stays inside its entry.
    void longValue(uint16_t tag, uint32_t value) { longs(tag, &value, 1); }
    // Each rational takes eight bytes: the numerator, then the denominator, each little-endian.
    // Because every value is longer than four bytes, rationals are written after the directory.
    void rationals(uint16_t tag, const float* values, uint32_t count) {
        QByteArray v(qsizetype(count) * 8, Qt::Uninitialized);
        for (uint32_t i = 0; i < count; ++i) {
            const auto [num, den] = toRational(values[i]);
            putLe32(v.data() + 8 * i, num);
            putLe32(v.data() + 8 * i + 4, den);
        }
        set(tag, Rational, count, std::move(v));
    }
    // The terminating NUL is part of both the value and the count, so "abc" is stored as four
    // bytes with a count of 4.
    void ascii(uint16_t tag, const char* text) {
        const QByteArray v(text, qsizetype(std::strlen(text)) + 1);
        set(tag, Ascii, uint32_t(v.size()), v);
    }
    // Copies count raw bytes; each Undefined element is one byte, so the count is the length in
    // bytes.
    void undefined(uint16_t tag, const void* data, uint32_t count) {
        set(tag, Undefined, count, QByteArray(static_cast<const char*>(data), qsizetype(count)));
    }

    // Writes the directory at the current (word-aligned) position; returns
    // that position. `valueAt` receives the file position of a tag's value.
    qint64 write(OutputFile& out, std::function<void(uint16_t tag, qint64 at)> valueAt = {}) const {
        // A directory must start on an even offset, so the alignment has to happen before the
        // position is taken as the directory's address.
        out.alignToWord();
        const qint64 at = out.pos();
        // The layout is a 2-byte entry count, 12 bytes per entry, then the 4-byte offset of the
        // next directory. For example, 10 entries at position 1000 end at 1000 + 2 + 120 + 4 =
        // 1126, and values too large for an entry begin there.
        const qint64 entriesEnd = at + 2 + 12 * qint64(entries_.size()) + 4;
        // The buffer is zero-filled, so the next-directory link at its end reads 0 (no further
        // directory) until putDirectory patches it for the next page.
        QByteArray dir(qsizetype(entriesEnd - at), '\0');
        // Gathers the out-of-line values in entry order; they are written right after the
        // directory, starting at entriesEnd.
        QByteArray outside;
        putLe16(dir.data(), uint16_t(entries_.size()));
        char* e = dir.data() + 2;
        for (const auto& [tag, entry] : entries_) {
            putLe16(e, tag);
            putLe16(e + 2, entry.type);
            putLe32(e + 4, entry.count);
            qint64 valuePos = 0;
            // A value of four bytes or less sits left-justified in the entry's value field; any
            // unused bytes stay zero from the buffer fill.
            if (entry.value.size() <= 4) {
                std::memcpy(e + 8, entry.value.constData(), size_t(entry.value.size()));
                // The file position of the inline value itself, reported to valueAt so callers can
                // patch it later.
                valuePos = at + (e + 8 - dir.constData());
            } else {
                // Pads to an even length so each out-of-line value starts on a word boundary.
                // entriesEnd is already even, because `at` is aligned and 2 + 12n + 4 is even.
                if (outside.size() & 1) outside.append('\0');
                valuePos = entriesEnd + outside.size();
                // The entry holds the file offset of its value, cut to the 32 bits a classic TIFF
                // offset has.
                putLe32(e + 8, uint32_t(valuePos));
                outside.append(entry.value);
            }
            // Reports where each tag's value lands; putDirectory uses this to find the page-number
            // value.
            if (valueAt) valueAt(tag, valuePos);
            e += 12;
        }
        // The directory and its out-of-line values go out back to back. The returned position is
        // what the previous link must point to.
        out.write(dir);
        out.write(outside);
        return at;
    }

    // The number of distinct tags, which putDirectory needs to work out where this directory's
    // next-link field sits.
    int size() const { return int(entries_.size()); }

    // Little-endian: low byte first.
    static void putLe16(char* p, uint16_t v) {
        p[0] = char(v & 0xFF);
        p[1] = char(v >> 8);
    }
    // Little-endian: byte i holds bits 8i to 8i+7.
    static void putLe32(char* p, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[i] = char((v >> (8 * i)) & 0xFF);
    }

private:
    // One entry: its type code, its element count (not its byte count), and its bytes already
    // packed.
    struct Entry {
        Type type = Byte;
        uint32_t count = 0;
        QByteArray value;
    };

    // Turns a float into an unsigned rational. Zero, negatives and NaN give 0/1, since !(v > 0)
    // holds for NaN. Whole numbers below 2^32-1 give v/1; for example, 300.0 becomes 300/1.
    static std::pair<uint32_t, uint32_t> toRational(float f) {
        const double v = f;
        if (!(v > 0)) return {0, 1};
        if (v == std::floor(v) && v < 4294967295.0) return {uint32_t(v), 1};
        // The nearest fraction with a denominator up to 10^6 that fits.
        uint32_t den = 1000000;
        // Divides the denominator by ten until the scaled numerator fits in 32 bits. For 72.5, den
        // stays 10^6 and num is 72500000.
        while (den > 1 && v * den > 4294967295.0)
            den /= 10;
        uint32_t num = uint32_t(std::llround(v * den));
        // Reduces to lowest terms: 72500000/1000000 has a gcd of 500000, giving 145/2; 0.3 gives
        // 300000/1000000, which becomes 3/10.
        const uint32_t g = std::gcd(num, den);
        return {num / std::max<uint32_t>(g, 1), den / std::max<uint32_t>(g, 1)};
    }

    // Keyed by tag, so each tag appears at most once and the entries come out sorted.
    std::map<uint16_t, Entry> entries_;
};

namespace {

// Wraps TIFFGetField for tags read through a single pointer. It is true only when libtiff returns
// 1, meaning the tag is present.
template <class T> bool getField(TIFF* in, ttag_t tag, T* v) {
    return TIFFGetField(in, tag, v) == 1;
}

// The tags a page keeps when it is written again (the strip tags and the
// page number are added by the writer).
void collectTags(TIFF* in, const PageInfo& info, Ifd& ifd) {
    uint32_t u32 = 0;
    uint16_t u16 = 0;
    float f = 0;
    // At least 1, so the per-sample arrays below are never empty even when info reports no
    // samples.
    const uint16_t spp = uint16_t(std::max(1, info.samplesPerPixel));
    if (getField(in, TIFFTAG_SUBFILETYPE, &u32)) ifd.longValue(TIFFTAG_SUBFILETYPE, u32);
    if (getField(in, TIFFTAG_IMAGEWIDTH, &u32)) ifd.longValue(TIFFTAG_IMAGEWIDTH, u32);
    if (getField(in, TIFFTAG_IMAGELENGTH, &u32)) ifd.longValue(TIFFTAG_IMAGELENGTH, u32);
    for (ttag_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLEFORMAT})
        if (getField(in, tag, &u16)) {
            // libtiff hands back one value for these tags; it is repeated once per sample, so 8
            // bits with 3 samples is written as {8, 8, 8}.
            const std::vector<uint16_t> perSample(spp, u16);
            ifd.shorts(uint16_t(tag), perSample.data(), spp);
        }
    if (getField(in, TIFFTAG_SAMPLESPERPIXEL, &u16)) ifd.shortValue(TIFFTAG_SAMPLESPERPIXEL, u16);
    // Compression and photometric come from info rather than from the tags, so they are written
    // even when the source lacked them.
    ifd.shortValue(TIFFTAG_COMPRESSION, uint16_t(info.compression));
    ifd.shortValue(TIFFTAG_PHOTOMETRIC, uint16_t(info.photometric));
    for (ttag_t tag : {TIFFTAG_PLANARCONFIG, TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION, TIFFTAG_THRESHHOLDING,
                       TIFFTAG_INKSET, TIFFTAG_RESOLUTIONUNIT})
        if (getField(in, tag, &u16)) ifd.shortValue(uint16_t(tag), u16);
    // libtiff returns these as floats; they are stored as rationals through toRational.
    for (ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_XPOSITION, TIFFTAG_YPOSITION})
        if (getField(in, tag, &f)) ifd.rationals(uint16_t(tag), &f, 1);
    // Tiled pages keep their tile size. Strip pages keep their rows per strip.
    if (info.tiled) {
        if (getField(in, TIFFTAG_TILEWIDTH, &u32)) ifd.longValue(TIFFTAG_TILEWIDTH, u32);
        if (getField(in, TIFFTAG_TILELENGTH, &u32)) ifd.longValue(TIFFTAG_TILELENGTH, u32);
    } else {
        uint32_t rows = 0;
        // TIFFGetFieldDefaulted fills in libtiff's default when the tag is absent, so a strip
        // page's directory states RowsPerStrip in every case.
        TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &rows);
        ifd.longValue(TIFFTAG_ROWSPERSTRIP, rows);
    }
    // Tags that belong to a codec are kept only when the page uses that codec.
    switch (info.compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
        if (getField(in, TIFFTAG_PREDICTOR, &u16)) ifd.shortValue(TIFFTAG_PREDICTOR, u16);
        break;
    case COMPRESSION_CCITTFAX3:
        if (getField(in, TIFFTAG_GROUP3OPTIONS, &u32)) ifd.longValue(TIFFTAG_GROUP3OPTIONS, u32);
        break;
    case COMPRESSION_CCITTFAX4:
        if (getField(in, TIFFTAG_GROUP4OPTIONS, &u32)) ifd.longValue(TIFFTAG_GROUP4OPTIONS, u32);
        break;
    case COMPRESSION_JPEG: {
        uint32_t count = 0;
        void* tables = nullptr;
        // This tag yields a byte count and a pointer; the tables are copied only when both are
        // present and non-zero.
        if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &count, &tables) && count && tables)
            ifd.undefined(TIFFTAG_JPEGTABLES, tables, count);
        break;
    }
    default:
        break;
    }
    {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        // Palette pages with at most 16 bits get a colormap of three arrays, each 2^bits entries
        // long, written red then green then blue. For example, 8 bits gives 256 entries per
        // channel and 768 shorts in all.
        if (info.photometric == PHOTOMETRIC_PALETTE && info.bitsPerSample <= 16 &&
            TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) {
            const uint32_t n = 1u << info.bitsPerSample;
            std::vector<uint16_t> map;
            map.reserve(3 * n);
            map.insert(map.end(), r, r + n);
            map.insert(map.end(), g, g + n);
            map.insert(map.end(), b, b + n);
            ifd.shorts(TIFFTAG_COLORMAP, map.data(), uint32_t(map.size()));
        }
    }
    {
        uint16_t count = 0;
        uint16_t* types = nullptr;
        // ExtraSamples arrives as a count plus an array of sample types, and is kept only when the
        // count is non-zero.
        if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &count, &types) && count)
            ifd.shorts(TIFFTAG_EXTRASAMPLES, types, count);
    }
    if (info.photometric == PHOTOMETRIC_YCBCR) {
        // Prefilled with 2, 2 before the call, so those are the values left in place when libtiff
        // supplies none.
        uint16_t sub[2] = {2, 2};
        if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &sub[0], &sub[1]))
            ifd.shorts(TIFFTAG_YCBCRSUBSAMPLING, sub, 2);
        if (getField(in, TIFFTAG_YCBCRPOSITIONING, &u16)) ifd.shortValue(TIFFTAG_YCBCRPOSITIONING, u16);
        float* ref = nullptr;
        // ReferenceBlackWhite is six floats, stored as six rationals.
        if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &ref) && ref)
            ifd.rationals(TIFFTAG_REFERENCEBLACKWHITE, ref, 6);
    }
    {
        uint32_t count = 0;
        void* profile = nullptr;
        // The ICC profile is copied as raw bytes, and only when both its count and its pointer are
        // set.
        if (TIFFGetField(in, TIFFTAG_ICCPROFILE, &count, &profile) && count && profile)
            ifd.undefined(TIFFTAG_ICCPROFILE, profile, count);
    }
    // Text tags are copied with their NUL through Ifd::ascii; a tag returning no pointer is
    // skipped.
    for (ttag_t tag :
         {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_SOFTWARE,
          TIFFTAG_DATETIME, TIFFTAG_ARTIST, TIFFTAG_HOSTCOMPUTER, TIFFTAG_PAGENAME, TIFFTAG_COPYRIGHT}) {
        char* v = nullptr;
        if (TIFFGetField(in, tag, &v) && v) ifd.ascii(uint16_t(tag), v);
    }
}

} // namespace

// ---- TiffWriter ----

TiffWriter::Impl::Impl(const FileAt& target, int total)
    : lock(target), out(target, OutputFile::Durability::Synced), total(total) {
    initLibTiff();
    // Little-endian classic TIFF; the first directory's offset follows.
    out.write("II*\0\0\0\0\0", 8);
}

// Copies a page's stored strips unchanged into the output, then writes a directory for them. Pages
// that copiesRaw rejects are decoded, encoded again, and put from the first directory of the fresh
// source instead.
void TiffWriter::Impl::put(const Source& src, int dir, const PageInfo& info, const QByteArray& annotations) {
    if (!copiesRaw(info)) {
        // Old-style JPEG cannot be written back as stored; it is coded again.
        auto fresh = encode(decode(src, dir, info), EncodeOptions::like(info));
        put(*fresh, 0, fresh->infos[0], annotations);
        return;
    }
    Ifd ifd;
    // One offset and one count slot per strip or tile; a negative strip count becomes no slots.
    std::vector<uint32_t> offsets(size_t(std::max(0, info.stripCount)), 0);
    std::vector<uint32_t> counts(offsets.size(), 0);
    {
        const auto t = src.at(dir);
        collectTags(t, info, ifd);
        // The source's size, in bytes of the file or of the in-memory copy, bounds every strip
        // before it is read.
        const qint64 size = src.file ? src.file->size : src.bytes.size();
        // Strips that follow each other in the source are copied in one go.
        qint64 runStart = -1, runEnd = -1;
        // Copies the current run of contiguous source bytes, from the file descriptor or from
        // memory, and then clears the run.
        auto flushRun = [&] {
            if (runStart < 0) return;
            if (src.file)
                out.copyFrom(src.file->fd, runStart, runEnd - runStart);
            else
                out.write(src.bytes.constData() + runStart, runEnd - runStart);
            runStart = runEnd = -1;
        };
        for (uint32_t i = 0; i < offsets.size(); ++i) {
            const uint64_t off = TIFFGetStrileOffset(t, i);
            const uint64_t len = TIFFGetStrileByteCount(t, i);
            // Empty strips are not copied and keep an offset and a count of 0.
            if (len == 0) continue;
            // Written as len > size - off rather than off + len > size, so a huge offset or length
            // cannot wrap around and pass the check.
            if (off > uint64_t(size) || len > uint64_t(size) - off)
                fail(err::BadImageFile, QStringLiteral("Damaged page data in ") + src.name);
            // A strip that does not begin where the run ended starts a new run. For example,
            // strips at 100 (length 50) and 150 (length 20) form one run, 100 to 170, copied in
            // one call.
            if (qint64(off) != runEnd) {
                flushRun();
                runStart = qint64(off);
                runEnd = runStart;
            }
            // This strip's output position is the current output end plus the bytes of the run not
            // yet flushed, since a run is written only when it is flushed.
            const qint64 at = out.pos() + (runEnd - runStart);
            // Classic TIFF offsets are 32-bit, so a strip that would end past 4 GB cannot be
            // recorded.
            if (at + qint64(len) > 0xFFFFFFFFLL)
                throw MirlError(err::WriteFailed, kTiffInternalSource,
                                QStringLiteral("The file would grow past 4 GB: ") + out.target());
            offsets[i] = uint32_t(at);
            counts[i] = uint32_t(len);
            runEnd += qint64(len);
        }
        // Copies the last run, which the loop leaves pending.
        flushRun();
    }
    // The directory goes after the page's strips and is linked from the previous one.
    putDirectory(ifd, info, offsets, counts, annotations);
}

// Encodes an image through libtiff, with its output going into this writer's file from the current
// position. Instead of libtiff's directory, our own is written from what libtiff recorded. It
// returns false only when keepGoing stopped the coding.
bool TiffWriter::Impl::putCoded(QImage image, const EncodeOptions& options,
                                const std::function<bool()>& keepGoing) {
    TailStream tail;
    tail.out = &out;
    tail.start = out.pos();
    bool stopped = false;
    // Once keepGoing returns false, `stopped` stays true and every later call reports stop.
    const auto going = [&] {
        stopped = stopped || (keepGoing && !keepGoing());
        return !stopped;
    };
    TIFF* t = tailOpen(&tail);
    if (!t) fail(err::WriteFailed, QStringLiteral("Cannot start a page"));
    // libtiff's end, however this one ends: what it writes then goes nowhere.
    const auto close = qScopeGuard([&] {
        tail.done = true;
        TIFFClose(t);
    });
    bool whole = false;
    try {
        // The page counts as whole only if the coding succeeded and libtiff then flushed its data.
        whole = codePage(t, std::move(image), options, true, going) && TIFFFlushData(t);
    } catch (...) {
        // On an exception, whatever of this page reached the file is cut off before the exception
        // goes on.
        out.truncate(tail.start);
        throw;
    }
    if (!whole) {
        // The file could not take it: the writer is done for.
        if (tail.error) std::rethrow_exception(tail.error);
        // Nothing of a page that did not come whole stays in the file.
        out.truncate(tail.start);
        // Stopped by the caller: nothing of the page is left, and false is reported rather than an
        // error.
        if (stopped) return false;
        fail(err::WriteFailed, QStringLiteral("Cannot encode a page for ") + out.target());
    }
    // The page's tags and where its strips went, from libtiff's own
    // directory before it would write it.
    const PageInfo info = readInfo(t);
    Ifd ifd;
    collectTags(t, info, ifd);
    // The strip offsets and counts are taken as libtiff recorded them for the tail stream.
    std::vector<uint32_t> offsets(size_t(std::max(0, info.stripCount)), 0);
    std::vector<uint32_t> counts(offsets.size(), 0);
    for (uint32_t i = 0; i < offsets.size(); ++i) {
        offsets[i] = uint32_t(TIFFGetStrileOffset(t, i));
        counts[i] = uint32_t(TIFFGetStrileByteCount(t, i));
    }
    // A freshly coded image carries no annotations.
    putDirectory(ifd, info, offsets, counts, {});
    return true;
}

// The directory of a page whose strips are written (at `offsets`), linked
// after the one before.
void TiffWriter::Impl::putDirectory(Ifd& ifd, const PageInfo& info, const std::vector<uint32_t>& offsets,
                                    const std::vector<uint32_t>& counts, const QByteArray& annotations) {
    const uint32_t n = uint32_t(offsets.size());
    // The same arrays go under the tile tags for tiled pages and under the strip tags otherwise.
    ifd.longs(uint16_t(info.tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS), offsets.data(), n);
    ifd.longs(uint16_t(info.tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS), counts.data(), n);
    // The page number is this page's 0-based index and the total given to the constructor. For
    // example, the third page of 5 is {2, 5}; finishPages corrects the total when the count turns
    // out different.
    const uint16_t number[2] = {uint16_t(written), uint16_t(total)};
    ifd.shorts(TIFFTAG_PAGENUMBER, number, 2);
    // The private annotation tag is written only when there are annotations.
    if (!annotations.isEmpty())
        ifd.undefined(uint16_t(kAnnotationTag), annotations.constData(), uint32_t(annotations.size()));
    qint64 numberAt = 0;
    // The page-number value is four bytes, so it sits inside its entry; its position is kept so
    // the total at +2 can be patched later.
    const qint64 at = ifd.write(out, [&](uint16_t tag, qint64 pos) {
        if (tag == TIFFTAG_PAGENUMBER) numberAt = pos;
    });
    // The directory's own offset must fit the 32-bit link that points to it.
    if (at > 0xFFFFFFFFLL)
        throw MirlError(err::WriteFailed, kTiffInternalSource,
                        QStringLiteral("The file would grow past 4 GB: ") + out.target());
    char link[4];
    Ifd::putLe32(link, uint32_t(at));
    // nextLinkAt is the link field waiting for this directory: either the header's or the previous
    // directory's.
    out.patch(nextLinkAt, link, 4);
    // This directory's next link sits right after its entries: at + 2 + 12 × entries.
    nextLinkAt = at + 2 + 12 * qint64(ifd.size());
    // One position per written page, in page order, for finishPages.
    pageNumberAt.append(numberAt);
    ++written;
}

TiffWriter::TiffWriter(const QString& target, int totalPages) : TiffWriter(FileAt(target), totalPages) {}

// The comma operator runs fresh() before the Impl is made; a negative page total becomes 0.
TiffWriter::TiffWriter(const FileAt& target, int totalPages)
    : d((fresh(), std::make_unique<Impl>(target, std::max(0, totalPages)))) {}

TiffWriter::~TiffWriter() = default;

// Writes an already-encoded page from its source's first directory. Empty annotations produce no
// tag.
void TiffWriter::addPage(const EncodedPage& page, const PageAnnotations& annotations) {
    if (!page.src_)
        throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                        QStringLiteral("No page to write"));
    d->put(*page.src_, 0, page.src_->infos[0], annotations.isEmpty() ? QByteArray() : annotations.serialize());
}

bool TiffWriter::addImage(QImage&& image, const EncodeOptions& options,
                          const std::function<bool()>& keepGoing) {
    fresh();
    if (image.isNull())
        throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                        QStringLiteral("No image to write"));
    // std::exchange moves the image out and leaves the caller's QImage null.
    return d->putCoded(std::exchange(image, QImage()), options, keepGoing);
}

int TiffWriter::pageCount() const {
    // The number of pages written so far, which is also the next page's index.
    return d->written;
}

void TiffWriter::commit() {
    // Commits with no condition to check.
    commitIf({});
}

// The page totals are set right before the file is committed; stillSo is passed on to the output.
bool TiffWriter::commitIf(const std::function<bool()>& stillSo) {
    finishPages();
    return d->out.commitIf(stillSo);
}

// Like commitIf, but the commit is tied to the given device and inode.
bool TiffWriter::commitReplacing(dev_t device, ino_t inode, const std::function<bool()>& stillSo) {
    finishPages();
    return d->out.commitReplacing(device, inode, stillSo);
}

// Refuses a file with no pages. When the total given at construction differs from the pages
// written, the second short of every page-number value is rewritten. For example, a total of 0
// with 3 pages written becomes {i, 3} on each page.
void TiffWriter::finishPages() {
    if (d->written == 0)
        throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                        QStringLiteral("A page file needs at least one page: ") + d->out.target());
    if (d->total != d->written) {
        char total[2];
        Ifd::putLe16(total, uint16_t(d->written));
        for (qint64 at : d->pageNumberAt)
            d->out.patch(at + 2, total, 2);
    }
}

int TiffWriter::takeWritten() {
    // Passes through the output's descriptor for the written file.
    return d->out.takeWritten();
}

} // namespace mirl::imaging
