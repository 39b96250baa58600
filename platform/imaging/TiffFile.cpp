/*
 * Keeps an editable list of pages, each pointing at a directory in some source: the file as read,
 * another file, or a freshly coded image. Edits such as insert, delete, move, rotate, flip,
 * burn-in and annotation changes only reshape that list, while each page remembers its origin in
 * the file as read. Saving writes every page through TiffWriter. When the file changed on disk
 * since it was read, page fingerprints plan a merge of our edits into what is there, and the save
 * retries a bounded number of times while the file keeps changing. The raw accessors hand out
 * stored G4, JPEG or deflate data without decoding it.
 */
#include "platform/imaging/TiffFile.h"

#include "platform/imaging/OutputFile.h"
#include "platform/imaging/PageMerge.h"
#include "platform/imaging/PageSamples.h"
#include "platform/imaging/TiffInternal.h"

#include "platform/base/FileLock.h"
#include "platform/base/FileModes.h"
#include "platform/base/MirlError.h"

#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mirl::imaging {

using namespace detail;

namespace {

// Copies the page info of that directory; origin keeps the PageEntry default until the caller sets
// it.
PageEntry entryFor(const std::shared_ptr<Source>& src, int dir) {
    PageEntry e;
    e.src = src;
    e.dir = dir;
    e.info = src->infos[dir];
    return e;
}

// Annotations set on the entry take precedence, and an empty set writes no tag. Otherwise the
// page's own stored tag bytes are used.
QByteArray annotationBytes(const PageEntry& page) {
    if (page.annotationsSet) return page.annotations.isEmpty() ? QByteArray() : page.annotations.serialize();
    return readAnnotationTag(page.src->at(page.dir));
}

// Compares absolute paths as text, with no lookup of links on disk.
bool samePath(const QString& a, const QString& b) {
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

// Merges with a file that changes under the save before it gives up.
constexpr int kMergeAttempts = 20;

// The file as it is now, read only as it may be (in a held folder: a plain
// file of one name). Something put in its place that may not be read (a
// link, a second name of another file) is told as the file replaced.
std::shared_ptr<Source> openCurrent(const FileAt& where) {
    // Only PermissionDenied inside a held folder is reworded as "replaced"; every other error
    // passes through unchanged.
    try {
        return openFileSource(where);
    } catch (const MirlError& e) {
        if (e.number() != mirl::err::PermissionDenied || !where.inHeldFolder()) throw;
        throw MirlError(mirl::err::PermissionDenied, kTiffInternalSource,
                        QStringLiteral("The file was replaced since it was read, so nothing was written: ") +
                            e.description());
    }
}

} // namespace

// ---- TiffFile ----

struct TiffFile::Impl {
    FileAt where; // where it is read from and saved to
    // Pages in order, where page n is pages[n-1].
    QList<PageEntry> pages;
    // Set by edits and cleared when a file is adopted.
    bool modified = false;
    std::shared_ptr<detail::Base> base; // the file as read; null for a new one
    // savedAt[k] is the 1-based position that our page k+1 took in the file written by the last
    // save.
    QList<int> savedAt;                 // where each page went in the last save

    // Pages are numbered from 1; anything outside 1 to pages.size() throws BadPage.
    const PageEntry& at(int page) const {
        fresh();
        if (page < 1 || page > pages.size())
            throw MirlError(
                err::BadPage, kTiffInternalSource,
                QStringLiteral("Page %1 does not exist (the file has %2)").arg(page).arg(pages.size()));
        return pages[page - 1];
    }
    // Shares the range check with the const version.
    PageEntry& at(int page) { return const_cast<PageEntry&>(std::as_const(*this).at(page)); }

    void load(const FileAt& file) { adopt(baseOf(openFileSource(file))); }

    // After a save: the file just put in place, read through the descriptor
    // it was written with (its name is not looked up again).
    void loadWritten(const FileAt& file, TiffWriter& out) {
        // A negative descriptor means none is available, so the file is opened again by name.
        const int fd = out.takeWritten();
        if (fd < 0) return load(file);
        try {
            // The descriptor is closed on both paths, whether the read succeeds or throws.
            adopt(baseOf(openFileSource(file, fd)));
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }

    // The pages of a file as it was read, to edit.
    void adopt(const std::shared_ptr<detail::Base>& b) {
        // Every page starts as its own directory, with origin set to its index in the file as
        // read.
        QList<PageEntry> list;
        for (int i = 0; i < b->pageCount(); ++i) {
            list.append(entryFor(b->src, i));
            list.last().origin = i;
        }
        pages = std::move(list);
        base = b;
        where = b->where;
        modified = false;
    }

    // New content for a page that stays the page it stood for.
    void replaceContent(int page, PageEntry fresh) {
        // The origin is carried over, so the merge still sees this as the same page with new
        // content.
        PageEntry& e = at(page);
        fresh.origin = e.origin;
        e = std::move(fresh);
        modified = true;
    }

    // A fingerprint of the page's data together with its canonical marks. A page still at its own
    // origin in the base uses the base's stored print; any other page gets a print of its own
    // data.
    QByteArray printOf(const PageEntry& e) const {
        const QByteArray marks = canonicalMarks(annotationBytes(e));
        if (base && e.src == base->src && e.dir == e.origin) {
            base->pagePrints();
            return pagePrint(base->data[e.origin], marks);
        }
        return pagePrint(dataPrint(*e.src, e.dir, e.info), marks);
    }

    // Writes each page in list order, with its annotation bytes.
    static void write(const QList<PageEntry>& list, TiffWriter& out) {
        for (const PageEntry& page : list)
            out.d->put(*page.src, page.dir, page.info, annotationBytes(page));
    }

    // Writes every page afresh, with the page total known in advance, then reloads from the
    // written file. After this, every page sits at its own number.
    void writeWhole(const FileAt& target) {
        if (pages.isEmpty())
            throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                            QStringLiteral("A page file needs at least one page: ") + target.path());
        TiffWriter out(target, int(pages.size()));
        write(pages, out);
        out.commit();
        // The count is taken before loadWritten, which replaces the page list.
        const int n = int(pages.size());
        loadWritten(target, out);
        savedAt.clear();
        for (int i = 1; i <= n; ++i)
            savedAt.append(i);
    }

    // Our edits onto the file as it is now (see save()).
    void saveMerged() {
        const QString path = where.path();
        if (pages.isEmpty())
            throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                            QStringLiteral("A page file needs at least one page: ") + path);
        // Held from the check through the rename: no other writer can save
        // the file between what we read here and what we put in place.
        const FileLock lock(where);
        // Each attempt takes a new stamp of the file on disk and starts again from our own page
        // list.
        for (int attempt = 0;; ++attempt) {
            const FileStamp now = FileStamp::opened(where);
            if (!now.exists)
                throw MirlError(
                    err::ChangedElsewhere, kTiffInternalSource,
                    QStringLiteral("%1 was removed since it was read; nothing was written.").arg(path));
            // By default our pages are written as they are, and our page i lands at position i.
            QList<PageEntry> list = pages;
            QList<int> at;
            for (int i = 0; i < pages.size(); ++i)
                at.append(i);
            FileStamp reference = base->stamp();
            // The disk differs from what was read. The current file is then read, and from here on
            // it is the file to replace.
            if (now != reference) {
                // Only as this file may be read (in a held folder: no link,
                // no second name): its pages go into ours.
                const std::shared_ptr<Source> current = openCurrent(where);
                reference = current->file->stamp;
                const QList<QByteArray> there = printsOf(*current);
                const QList<QByteArray>& was = base->pagePrints();
                // Only when page contents actually differ is a merge planned; matching prints keep
                // our list unchanged.
                if (there != was) {
                    QList<detail::OurPage> ours;
                    for (const PageEntry& e : pages)
                        ours.append(detail::OurPage{e.origin, printOf(e)});
                    const detail::MergePlan plan = detail::planMerge(was, ours, there);
                    if (!plan.conflict.isEmpty())
                        throw MirlError(err::ChangedElsewhere, kTiffInternalSource,
                                        QStringLiteral("%1 was changed elsewhere since it was read (%2); "
                                                       "nothing was written.")
                                            .arg(path, plan.conflict));
                    list.clear();
                    for (const detail::MergeStep& step : plan.pages)
                        list.append(step.ours ? pages[step.index] : entryFor(current, step.index));
                    at = plan.ourPageAt;
                }
            }
            // The page total is known in advance, since the list is complete.
            TiffWriter out(where, int(list.size()));
            write(list, out);
            // Checked again once the new file is on disk, right before it
            // goes in: saved meanwhile by a writer that does not lock, merge
            // again; removed meanwhile (its rows deleted while this save
            // held it past the deleter's wait), say so above. It goes in
            // only in place of the very file merged with (its device and
            // inode): whatever else was put under the name stays there.
            if (!out.commitReplacing(reference.device, reference.inode, [&] {
                    // The file must still exist. For the first five attempts (0 to 4) its stamp
                    // must also still match; from attempt 5 on, only a removed file stops the
                    // commit.
                    const FileStamp there = FileStamp::opened(where);
                    return there.exists && (attempt >= 5 || there == reference);
                })) {
                // attempt runs from 0, so the save tries 21 times before giving up.
                if (attempt >= kMergeAttempts)
                    throw MirlError(
                        err::ChangedElsewhere, kTiffInternalSource,
                        QStringLiteral("%1 kept changing while it was saved; nothing was written.")
                            .arg(path));
                continue;
            }
            // Reloads from what was written, then maps our pages to their new positions,
            // converting from 0-based to 1-based.
            loadWritten(where, out);
            savedAt.clear();
            for (int i : at)
                savedAt.append(i + 1);
            return;
        }
    }

    QList<PageEntry> range(int first, int count) const {
        fresh();
        // A negative count means "to the end"; for example, first 3 of 10 pages gives a count of
        // 8.
        if (count < 0) count = int(pages.size()) - first + 1;
        // A count of 0 yields an empty list, even with first at pages.size() + 1.
        if (first < 1 || count < 0 || first + count - 1 > pages.size())
            throw MirlError(err::BadPage, kTiffInternalSource,
                            QStringLiteral("Pages %1 to %2 do not exist (the file has %3)")
                                .arg(first)
                                .arg(first + count - 1)
                                .arg(pages.size()));
        return pages.mid(first - 1, count);
    }

    void checkInsertPosition(int before) const {
        // pages.size() + 1 is allowed and means append.
        if (before < 1 || before > pages.size() + 1)
            throw MirlError(err::BadPage, kTiffInternalSource,
                            QStringLiteral("Cannot insert before page %1 (the file has %2)")
                                .arg(before)
                                .arg(pages.size()));
    }

    PageEntry encoded(const QImage& image, const EncodeOptions& options) const {
        // The page is the first directory of the freshly encoded source.
        return entryFor(encode(image, options), 0);
    }
};

TiffFile::TiffFile() : d(std::make_unique<Impl>()) {}

TiffFile::TiffFile(const QString& path) : d(std::make_unique<Impl>()) {
    // Reads the file by name.
    d->load(FileAt(path));
}

TiffFile::TiffFile(const FileAt& at) : d(std::make_unique<Impl>()) {
    d->load(at);
}

// Reads through an already-open descriptor rather than by name.
TiffFile::TiffFile(const FileAt& at, int openedFd) : d(std::make_unique<Impl>()) {
    d->adopt(baseOf(openFileSource(at, openedFd)));
}

TiffFile::TiffFile(const TiffSnapshot& seen) : d(std::make_unique<Impl>()) {
    if (seen.isNull())
        throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                        QStringLiteral("No page file was read"));
    // Edits start from the snapshot's reading of the file.
    d->adopt(seen.d);
}

TiffSnapshot TiffFile::snapshot() const {
    TiffSnapshot s;
    // The snapshot shares the base; it is null for a file never read.
    s.d = d->base;
    return s;
}

bool TiffFile::changedOnDisk() const {
    return snapshot().changedOnDisk();
}

int TiffFile::pageAfterSave(int page) const {
    // Returns 0 for pages outside the last save, and for every page before any save.
    return d->savedAt.value(page - 1, 0);
}

TiffFile TiffFile::openOrNew(const QString& path) {
    const QFileInfo fi(path);
    // A missing or empty file gives a new TiffFile with no base, so save() writes it whole.
    if (fi.exists() && fi.size() > 0) return TiffFile(path);
    TiffFile f;
    f.d->where = FileAt(path);
    return f;
}

TiffFile::~TiffFile() = default;
TiffFile::TiffFile(TiffFile&&) noexcept = default;
TiffFile& TiffFile::operator=(TiffFile&&) noexcept = default;

QString TiffFile::path() const {
    return d->where.path();
}

FileAt TiffFile::at() const {
    return d->where;
}
int TiffFile::pageCount() const {
    return int(d->pages.size());
}

int TiffFile::pageCountOf(const QString& path) {
    try {
        // The count of directory offsets; any MirlError, such as an unreadable file, gives 0.
        return int(openFileSource(FileAt(path))->offsets.size());
    } catch (const MirlError&) {
        return 0;
    }
}

int TiffFile::pageCountOf(const FileAt& at, int fd) {
    try {
        return int(openFileSource(at, fd)->offsets.size());
    } catch (const MirlError&) {
        return 0;
    }
}

bool TiffFile::isTiff(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // The first four bytes: byte order II or MM, then 42 for classic TIFF or 43 for BigTIFF, in
    // that order's byte layout.
    const QByteArray head = f.read(4);
    return head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4) ||
           head == QByteArray("II+\0", 4) || head == QByteArray("MM\0+", 4);
}

PageInfo TiffFile::pageInfo(int page) const {
    return d->at(page).info;
}

QImage TiffFile::readPage(int page) const {
    const PageEntry& e = d->at(page);
    return decode(*e.src, e.dir, e.info);
}

std::optional<PlainSamples> TiffFile::readPlainSamples(int page) const {
    const PageEntry& e = d->at(page);
    const PageInfo& info = e.info;
    // Only 8-bit grey (min-is-black) or 3-sample RGB, and YCbCr only when it is JPEG-coded;
    // anything else gives nullopt.
    const bool grey = info.samplesPerPixel == 1 && info.photometric == PHOTOMETRIC_MINISBLACK;
    const bool colour = info.samplesPerPixel == 3 &&
                        (info.photometric == PHOTOMETRIC_RGB ||
                         (info.photometric == PHOTOMETRIC_YCBCR && info.compression == COMPRESSION_JPEG));
    if (info.bitsPerSample != 8 || !(grey || colour)) return std::nullopt;
    detail::Source::Own own;
    // Reads through its own libtiff handle for this directory.
    e.src->openOwn(own, e.dir);
    std::optional<detail::Samples> s = detail::readSamples(own.t, info, kMaxPageBytes);
    lastTiffError.clear();
    if (!s) return std::nullopt;
    return PlainSamples{s->width, s->height, info.samplesPerPixel, std::move(s->data)};
}

// A zlib stream header: method 8 (deflate), a window no larger than 32K, a 16-bit value that is a
// multiple of 31, and no preset dictionary. For example, 78 9C: 0x789C = 30876 = 31 × 996.
bool plainZlibHeader(uchar cmf, uchar flg) {
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && !(flg & 0x20);
}

std::optional<DeflateStrips> TiffFile::deflateStrips(int page) const {
    const PageEntry& e = d->at(page);
    const PageInfo& info = e.info;
    const bool grey = info.samplesPerPixel == 1 && info.photometric == PHOTOMETRIC_MINISBLACK;
    const bool colour = info.samplesPerPixel == 3 && info.photometric == PHOTOMETRIC_RGB;
    // Only 8-bit grey or RGB deflate strips, untiled, MSB-first, with a non-empty size under the
    // page byte limit qualify.
    if ((info.compression != COMPRESSION_ADOBE_DEFLATE && info.compression != COMPRESSION_DEFLATE) ||
        info.tiled || info.bitsPerSample != 8 || !(grey || colour) || info.fillOrder != FILLORDER_MSB2LSB ||
        info.width <= 0 || info.height <= 0 ||
        qint64(info.width) * info.samplesPerPixel * info.height > kMaxPageBytes)
        return std::nullopt;
    const auto t = e.src->at(e.dir);
    uint16_t planar = PLANARCONFIG_CONTIG, predictor = PREDICTOR_NONE, orientation = ORIENTATION_TOPLEFT;
    uint32_t rows = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
    // A RowsPerStrip larger than the height, as the default is, is cut to the height, giving one
    // strip.
    rows = std::min(rows, uint32_t(info.height));
    // The strip count must match the rows; for example, a height of 100 with 32 rows per strip
    // needs 4 strips.
    if ((planar != PLANARCONFIG_CONTIG && info.samplesPerPixel > 1) ||
        (predictor != PREDICTOR_NONE && predictor != PREDICTOR_HORIZONTAL) ||
        orientation != ORIENTATION_TOPLEFT || rows == 0 ||
        qint64(info.stripCount) != (qint64(info.height) + rows - 1) / rows)
        return std::nullopt;
    DeflateStrips s{
        info.width, info.height, info.samplesPerPixel, predictor == PREDICTOR_HORIZONTAL, int(rows), 0};
    // The total stored size of all strips, taken from their byte counts.
    for (int i = 0; i < info.stripCount; ++i)
        s.codedBytes += qint64(TIFFGetStrileByteCount(t, uint32_t(i)));
    return s;
}

// Passes the stored strips or tiles in order to take, reading through its own handle; take
// returning false stops early. A zero-size strip is passed as an empty buffer.
void TiffFile::readStrips(int page, const std::function<bool(const QByteArray&)>& take) const {
    const PageEntry& e = d->at(page);
    detail::Source::Own own;
    e.src->openOwn(own, e.dir);
    QByteArray buf;
    for (int i = 0; i < e.info.stripCount; ++i) {
        const qsizetype size = strileSize(own.t, uint32_t(i), e.src->name);
        buf.resize(size);
        const tmsize_t got = size == 0 ? 0
                             : e.info.tiled
                                 ? TIFFReadRawTile(own.t, uint32_t(i), buf.data(), tmsize_t(size))
                                 : TIFFReadRawStrip(own.t, uint32_t(i), buf.data(), tmsize_t(size));
        // A short read means the stored data is damaged.
        if (got != tmsize_t(size))
            fail(err::BadImageFile, QStringLiteral("Cannot read the data of ") + e.src->name);
        if (!take(buf)) return;
    }
}

int TiffFile::stripCount(int page) const {
    return d->at(page).info.stripCount;
}

QByteArray TiffFile::rawStrip(int page, int strip) const {
    const PageEntry& e = d->at(page);
    // Strips are numbered from 0 here, unlike pages.
    if (strip < 0 || strip >= e.info.stripCount)
        throw MirlError(err::BadPage, kTiffInternalSource,
                        QStringLiteral("Page %1 has no strip %2").arg(page).arg(strip));
    const auto t = e.src->at(e.dir);
    const qsizetype size = strileSize(t, uint32_t(strip), e.src->name);
    QByteArray buf(size, Qt::Uninitialized);
    // A zero-size strip is returned empty without reading.
    if (size == 0) return buf;
    const tmsize_t got = e.info.tiled ? TIFFReadRawTile(t, uint32_t(strip), buf.data(), tmsize_t(size))
                                      : TIFFReadRawStrip(t, uint32_t(strip), buf.data(), tmsize_t(size));
    if (got != tmsize_t(size))
        fail(err::BadImageFile, QStringLiteral("Cannot read the data of ") + e.src->name);
    return buf;
}

// Classifies a page for raw output and gives its stored size. A page that fits none of the kinds
// keeps RawPage's own default kind.
RawPage TiffFile::rawPageInfo(int page) const {
    const PageEntry& e = d->at(page);
    RawPage r;
    r.info = e.info;
    if (e.info.isSingleStripG4()) {
        r.kind = RawPage::Kind::G4;
        const detail::Source::OneStrip& one = e.src->oneStrip[e.dir];
        // With the single strip's offset known in a file, its size comes from that cached record,
        // checked against the file size.
        if (one.known && e.src->file) {
            if (one.size > uint64_t(e.src->file->size))
                fail(err::BadImageFile, QStringLiteral("Damaged page data in ") + e.src->name);
            r.size = qint64(one.size);
        } else {
            // Otherwise the size is taken through libtiff.
            r.size = strileSize(e.src->at(e.dir), 0, e.src->name);
        }
        // Set when black is stored as 1, that is, for min-is-black pages.
        r.blackIs1 = e.info.photometric == PHOTOMETRIC_MINISBLACK;
    } else if (e.info.isSingleStripJpeg() && e.info.bitsPerSample == 8) {
        r.kind = RawPage::Kind::Jpeg;
        r.size = -1; // known once the tables are merged in
    } else if (e.info.stripCount == 1 && deflateStrips(page)) {
        const qsizetype size = strileSize(e.src->at(e.dir), 0, e.src->name);
        uchar head[2] = {0, 0};
        const detail::Source::OneStrip& one = e.src->oneStrip[e.dir];
        // Under two bytes, head stays 0, 0, which fails plainZlibHeader because the method is 0.
        if (size < 2) {
        } else if (one.known && e.src->file) {
            // The two header bytes are read straight from the strip's cached offset.
            if (::pread(e.src->file->fd, head, 2, off_t(one.offset)) != 2)
                fail(err::BadImageFile, QStringLiteral("Cannot read the data of ") + e.src->name);
        } else {
            const QByteArray strip = rawStrip(page, 0);
            head[0] = uchar(strip[0]);
            head[1] = uchar(strip[1]);
        }
        if (plainZlibHeader(head[0], head[1])) {
            r.kind = RawPage::Kind::Deflate;
            r.size = size;
        }
    }
    return r;
}

RawPage TiffFile::rawPage(int page) const {
    const PageEntry& e = d->at(page);
    RawPage r = rawPageInfo(page);
    // Fax data goes out MSB-first: strips stored LSB-first have their bits reversed.
    if (r.kind == RawPage::Kind::G4) {
        r.data = rawStrip(page, 0);
        const auto t = e.src->at(e.dir);
        uint16_t fill = FILLORDER_MSB2LSB;
        TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill);
        if (fill == FILLORDER_LSB2MSB)
            TIFFReverseBits(reinterpret_cast<uint8_t*>(r.data.data()), tmsize_t(r.data.size()));
    } else if (r.kind == RawPage::Kind::Jpeg) {
        // The tables are merged in only when the strip begins with a start marker (FF D8) and the
        // tables are longer than 4 bytes.
        QByteArray strip = rawStrip(page, 0);
        const auto t = e.src->at(e.dir);
        uint32_t count = 0;
        void* tables = nullptr;
        // Abbreviated strips get the shared tables: tables without their end
        // marker, then the strip without its start marker.
        if (TIFFGetField(t, TIFFTAG_JPEGTABLES, &count, &tables) && tables && count > 4 && strip.size() > 2 &&
            uchar(strip[0]) == 0xFF && uchar(strip[1]) == 0xD8) {
            // Dropping the tables' last 2 bytes and the strip's first 2; for example, 100 bytes of
            // tables contribute 98.
            QByteArray merged(static_cast<const char*>(tables), qsizetype(count) - 2);
            merged += strip.mid(2);
            r.data = merged;
        } else {
            r.data = strip;
        }
    } else if (r.kind == RawPage::Kind::Deflate) {
        r.data = rawStrip(page, 0);
    }
    // The size is the length of the data actually handed out.
    r.size = r.data.size();
    return r;
}

void TiffFile::writeRawPage(int page, OutputFile& out) const {
    const PageEntry& e = d->at(page);
    const RawPage::Kind kind = rawPageInfo(page).kind;
    // G4 or deflate pages whose single strip sits at a known offset in a file, stored MSB-first,
    // are copied straight from the descriptor. Every other page goes through rawPage.
    if ((kind == RawPage::Kind::G4 || kind == RawPage::Kind::Deflate) && e.src->file &&
        e.src->oneStrip[e.dir].known) {
        const detail::Source::OneStrip& one = e.src->oneStrip[e.dir];
        const uint64_t offset = one.offset, size = one.size;
        if (!one.lsbFirst) {
            if (offset > uint64_t(e.src->file->size) || size > uint64_t(e.src->file->size) - offset)
                fail(err::BadImageFile, QStringLiteral("Damaged page data in ") + e.src->name);
            out.copyFrom(e.src->file->fd, qint64(offset), qint64(size));
            return;
        }
    }
    out.write(rawPage(page).data);
}

void TiffFile::appendPages(const TiffFile& source, int first, int count) {
    // Appending is inserting before the page after the last.
    insertPages(pageCount() + 1, source, first, count);
}

void TiffFile::insertPages(int before, const TiffFile& source, int first, int count) {
    d->checkInsertPosition(before);
    // The pages are copied from the source's list and keep pointing at its sources.
    const QList<PageEntry> added = source.d->range(first, count);
    for (int i = 0; i < added.size(); ++i) {
        d->pages.insert(before - 1 + i, added[i]);
        // Origin -1 marks a page that was not in the file as read, so the merge treats it as new.
        d->pages[before - 1 + i].origin = -1;
    }
    d->modified = d->modified || !added.isEmpty();
}

void TiffFile::appendImage(const QImage& image, const EncodeOptions& options) {
    // Appending is inserting before the page after the last.
    insertImage(pageCount() + 1, image, options);
}

void TiffFile::insertImage(int before, const QImage& image, const EncodeOptions& options) {
    d->checkInsertPosition(before);
    // The image is encoded right away; the new page has the default origin.
    d->pages.insert(before - 1, d->encoded(image, options));
    d->modified = true;
}

void TiffFile::deletePages(int page, int count) {
    // Called only to check that the pages exist; it throws before anything is removed.
    d->range(page, count);
    d->pages.remove(page - 1, count);
    d->modified = d->modified || count > 0;
}

void TiffFile::movePage(int from, int to) {
    // Both positions must be existing pages.
    d->at(from);
    d->at(to);
    d->pages.move(from - 1, to - 1);
    d->modified = d->modified || from != to;
}

void TiffFile::replacePage(int page, const TiffFile& source, int sourcePage) {
    // The whole entry is taken, including its annotation state, while the page's origin is kept.
    d->replaceContent(page, source.d->at(sourcePage));
}

void TiffFile::replacePage(int page, const QImage& image) {
    // Encoded with the options of the page it replaces.
    replacePage(page, image, EncodeOptions::like(d->at(page).info));
}

void TiffFile::replacePage(int page, const QImage& image, const EncodeOptions& options) {
    // The page's current annotations stay with the new content.
    PageAnnotations kept = annotations(page);
    PageEntry fresh = d->encoded(image, options);
    fresh.annotationsSet = true;
    fresh.annotations = kept;
    d->replaceContent(page, std::move(fresh));
}

void TiffFile::replacePage(int page, const EncodedPage& encoded) {
    if (encoded.isNull())
        throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                        QStringLiteral("No page to write"));
    PageAnnotations kept = annotations(page);
    PageEntry fresh = entryFor(encoded.src_, 0);
    fresh.annotationsSet = true;
    fresh.annotations = kept;
    d->replaceContent(page, std::move(fresh));
}

void TiffFile::rotatePage(int page, int degrees) {
    // Normalised to 0 to 359; for example, -90 becomes 270 and 450 becomes 90.
    degrees = ((degrees % 360) + 360) % 360;
    if (degrees % 90 != 0)
        throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                        QStringLiteral("Pages turn by 90, 180 or 270 degrees, not %1").arg(degrees));
    if (degrees == 0) return;
    const PageEntry& e = d->at(page);
    const PageInfo info = e.info;
    // A quarter turn swaps the width with the height.
    const bool quarter = degrees != 180;
    // A page stored transposed (orientation 5 to 8) is turned as it is
    // shown: the samples' own upright form is not always what the page
    // shows, so the shown page is turned and coded again.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(e.src->at(e.dir), TIFFTAG_ORIENTATION, &orientation);
    // Orientations 5 to 8 store the samples transposed.
    const bool transposed = orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT;
    const QImage shown = transposed ? readPage(page) : QImage();
    PageAnnotations marks = annotations(page);
    // The marks turn within the size the page shows: the decoded size for transposed pages, the
    // stored width and height otherwise.
    marks.rotate(degrees, transposed ? shown.size() : QSize(info.width, info.height));
    std::shared_ptr<Source> src;
    // When the samples can be turned in place, rewritten gives a new source. When it gives none,
    // the page is decoded, turned and encoded again.
    if (!transposed)
        src = rewritten(
            *e.src, e.dir, info,
            [degrees](detail::Samples& px, TIFF*) {
                px = detail::turnedSamples(px, degrees);
                return true;
            },
            quarter);
    PageEntry fresh;
    if (src) {
        fresh = entryFor(src, 0);
    } else {
        EncodeOptions opt = EncodeOptions::like(info);
        // A quarter turn swaps the horizontal and vertical resolutions.
        if (quarter) {
            std::swap(opt.xDpi, opt.yDpi);
            std::swap(opt.xResolution, opt.yResolution);
        }
        fresh = d->encoded(turned(transposed ? shown : readPage(page), degrees), opt);
    }
    fresh.annotationsSet = true;
    fresh.annotations = marks;
    d->replaceContent(page, std::move(fresh));
}

void TiffFile::flipPage(int page, Qt::Orientation direction) {
    const PageEntry& e = d->at(page);
    const PageInfo info = e.info;
    const bool leftRight = direction == Qt::Horizontal;
    PageAnnotations marks = annotations(page);
    marks.flip(direction, QSize(info.width, info.height));
    // Mirrors the samples directly; when rewritten gives no source, the decoded page is mirrored
    // and encoded.
    std::shared_ptr<Source> src = rewritten(
        *e.src, e.dir, info,
        [leftRight](detail::Samples& px, TIFF*) {
            px = detail::mirroredSamples(px, leftRight, !leftRight);
            return true;
        },
        false);
    PageEntry fresh =
        src ? entryFor(src, 0)
            : d->encoded(readPage(page).mirrored(leftRight, !leftRight), EncodeOptions::like(info));
    fresh.annotationsSet = true;
    fresh.annotations = marks;
    d->replaceContent(page, std::move(fresh));
}

PageAnnotations TiffFile::annotations(int page) const {
    const PageEntry& e = d->at(page);
    // Annotations set on the entry take precedence over the stored tag; a page with no tag has
    // none.
    if (e.annotationsSet) return e.annotations;
    const QByteArray raw = readAnnotationTag(e.src->at(e.dir));
    return raw.isEmpty() ? PageAnnotations() : PageAnnotations::deserialize(raw);
}

void TiffFile::setAnnotations(int page, const PageAnnotations& annotations) {
    // Replaces the page's annotations, even with an empty set.
    PageEntry& e = d->at(page);
    e.annotationsSet = true;
    e.annotations = annotations;
    d->modified = true;
}

void TiffFile::burnIn(int page, const QString& group) {
    PageAnnotations marks = annotations(page);
    QList<Mark> burned;
    // An empty group name burns all marks; an unknown group name changes nothing, since the
    // function returns before the annotations are touched.
    if (group.isEmpty()) {
        for (const auto& g : marks.groups)
            burned += g.marks;
        marks.groups.clear();
    } else {
        const int i = marks.indexOf(group);
        if (i < 0) return;
        burned = marks.groups[i].marks;
        marks.groups.removeAt(i);
    }
    if (!burned.isEmpty()) {
        const PageEntry& e = d->at(page);
        const PageInfo info = e.info;
        const QImage before = readPage(page);
        const QImage after = burnMarks(before, burned);
        // Only the pixels under the marks change; the rest keep their samples.
        std::shared_ptr<Source> src = rewritten(
            *e.src, e.dir, info,
            [&](detail::Samples& px, TIFF* in) {
                return detail::burnIntoSamples(px, in, info, before, after);
            },
            false);
        // Falls back to encoding the burned image when the samples cannot be rewritten.
        d->replaceContent(page, src ? entryFor(src, 0) : d->encoded(after, EncodeOptions::like(info)));
    }
    // The burned marks leave the annotations, even when none were burned.
    setAnnotations(page, marks);
}

void TiffFile::save() {
    if (d->where.isNull())
        throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                        QStringLiteral("The page file has no name"));
    // A file that was read is merged with what is on disk; a new one is written whole.
    if (d->base)
        d->saveMerged();
    else
        d->writeWhole(d->where);
}

void TiffFile::saveInto(const TiffSnapshot& stored) {
    if (stored.isNull())
        throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                        QStringLiteral("No stored file to save into"));
    // Put back as it was when the save fails, so a later save of this file
    // still goes where it read from.
    const auto base = d->base;
    const FileAt where = d->where;
    // The pages' origins are saved so they can be restored if the save fails.
    QList<int> origins;
    for (PageEntry& e : d->pages) {
        origins.append(e.origin);
        const int k = int(origins.size()) - 1;
        // Page k is taken as the stored file's page k when the stored file has one, and as new
        // otherwise. For example, 5 pages into a stored file of 3 pages get origins 0, 1, 2, -1,
        // -1.
        e.origin = k < stored.pageCount() ? k : -1;
    }
    d->base = stored.d;
    d->where = stored.at();
    try {
        d->saveMerged();
    } catch (...) {
        d->base = base;
        d->where = where;
        for (int i = 0; i < d->pages.size(); ++i)
            d->pages[i].origin = origins[i];
        throw;
    }
}

void TiffFile::saveAs(const QString& path) {
    // Only the very file that was read, outside a held folder, is merged; any other path is
    // written whole.
    if (d->base && !d->where.inHeldFolder() && samePath(path, d->where.name()))
        save();
    else
        d->writeWhole(FileAt(path));
}

void TiffFile::saveAs(const FileAt& file) {
    // Outside a held folder the target goes by name.
    if (!file.inHeldFolder()) return saveAs(file.name());
    if (d->base && d->where == file)
        save();
    else
        d->writeWhole(file);
}

void TiffFile::merge(const QStringList& sources, const QString& target) {
    QList<FileAt> from;
    for (const QString& s : sources)
        from << FileAt(s);
    merge(from, FileAt(target));
}

void TiffFile::merge(const QList<FileAt>& sources, const FileAt& target) {
    // One source open at a time, so long lists need few open files; the page
    // total is filled in at the end.
    TiffWriter out(target);
    for (const FileAt& s : sources) {
        auto src = openFileSource(s);
        // Every directory of each source is written in turn, with its own annotation bytes.
        for (int i = 0; i < src->offsets.size(); ++i)
            out.d->put(*src, i, src->infos[i], annotationBytes(entryFor(src, i)));
    }
    // Refuses to commit a file with no pages, such as when every source was empty.
    if (out.pageCount() == 0)
        throw MirlError(mirl::err::InvalidProcedureCall, kTiffInternalSource,
                        QStringLiteral("Nothing to merge into ") + target.path());
    out.commit();
}

QString TiffFile::uniqueNameCandidate(const QString& prefix, const QString& extension) {
    // Eight characters before the extension where the prefix allows, as
    // stored names are expected to be.
    const int length = std::max<int>(4, 8 - int(prefix.size()));
    return prefix + randomNamePart(length) + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
}

QString TiffFile::reserveUniqueName(const QString& folder, const QString& prefix, const QString& extension) {
    if (!QFileInfo(folder).isDir())
        throw MirlError(mirl::err::PathNotFound, kTiffInternalSource,
                        QStringLiteral("Path not found: ") + folder);
    return reserveUniqueName(FileAt(folder + QLatin1Char('/')), prefix, extension);
}

QString TiffFile::reserveUniqueName(const std::shared_ptr<const HeldFolder>& folder, const QString& prefix,
                                    const QString& extension) {
    return reserveUniqueName(FileAt(folder, QString()), prefix, extension);
}

QString TiffFile::reserveUniqueName(const FileAt& in, const QString& prefix, const QString& extension) {
    const QString folder = in.inHeldFolder() ? in.folder()->path() : QFileInfo(in.name()).path();
    // Each candidate is created exclusively; a name that already exists tries again, up to 1000
    // times, and any other error fails at once.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = uniqueNameCandidate(prefix, extension);
        const int fd = filemodes::createNew(in.sibling(name), O_WRONLY);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) failErrno(errno, QStringLiteral("Cannot create a file in ") + folder);
    }
    throw MirlError(mirl::err::FileAlreadyExists, kTiffInternalSource,
                    QStringLiteral("No free file name left in ") + folder);
}

qint64 TiffFile::writePageFile(int page, const QString& target) const {
    return writePageFile(page, FileAt(target));
}

qint64 TiffFile::writePageFile(int page, const FileAt& target) const {
    const PageEntry& e = d->at(page);
    if (!copiesRaw(e.info)) {
        // Old-style JPEG cannot be stored again as it is: the page is coded afresh.
        TiffFile coded;
        // The coded copy keeps the page's annotations as they stand.
        coded.d->pages.append(d->encoded(decode(*e.src, e.dir, e.info), EncodeOptions::like(e.info)));
        coded.d->pages.last().annotationsSet = true;
        coded.d->pages.last().annotations = PageAnnotations::deserialize(annotationBytes(e));
        return coded.writePageFile(1, target);
    }
    // Pages that copy as stored are written as they are.
    return writeSinglePage(e, page, target);
}

void TiffFile::setBeforeRenameHook(std::function<void(const QString&)> hook) {
    OutputFile::setBeforeRenameHook(std::move(hook));
}

// Needs the file's pages, so it lives here.
void TiffWriter::addPage(const TiffFile& source, int page) {
    const PageEntry& e = source.d->at(page);
    // Writes the page's stored strips, with its annotations as they stand.
    d->put(*e.src, e.dir, e.info, annotationBytes(e));
}

} // namespace mirl::imaging
